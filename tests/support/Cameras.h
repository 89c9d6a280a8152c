#pragma once
// A perspective camera aimed as a whole: eye, target, up and lens set together and its matrices
// brought up to date, as the race camera does each frame.

#include "Framework/PMMObject.h"
#include "Platform/Math/D3DXMath.h"
#include "Render/PPerspectiveCamera.h"

namespace kxtest {

struct CameraPose {
    D3DXVECTOR3 eye{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 target{1.0f, 0.0f, 0.0f};
    D3DXVECTOR3 up{0.0f, 0.0f, 1.0f};
    float fieldOfView = 1.0f;
    float nearDistance = 1.0f;
    float farDistance = 1000.0f;
};

inline void Aim(CPPerspectiveCamera& camera, const CameraPose& pose) {
    camera.eye = pose.eye;
    camera.target = pose.target;
    camera.up = pose.up;
    camera.fieldOfView = pose.fieldOfView;
    camera.nearDistance = pose.nearDistance;
    camera.farDistance = pose.farDistance;
    camera.viewDirty = camera.projectionDirty = true;
    camera.Update();
}

inline CPSmartPtr<CPPerspectiveCamera> MakeCamera(const CameraPose& pose) {
    CPSmartPtr<CPPerspectiveCamera> camera(new CPPerspectiveCamera());
    Aim(*camera, pose);
    return camera;
}

} // namespace kxtest
