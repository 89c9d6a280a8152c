/*
 * Test doubles for the sprite tests. A scene object is placed as a cube of half-size h around a
 * point, which sets its world matrix, its relative position and its bounds together. A perspective
 * camera has z as up. A vertex effect counts its calls and rewrites each vertex's u.
 */
#include "Render/Scene/SceneFakes.h"

#include "Platform/Math/D3DXMath.h"
#include "support/Cameras.h"

namespace scenetest {

// Tests read this count before and after making and dropping effects, so only its change matters,
// not its starting value.
int FakeVertexEffect::live = 0;

// Example: p = (5, 1, 2) with h = 1 gives bounds (4, 0, 1) to (6, 2, 3). The relative position is
// the world one, as for a root; tests that give the object a parent overwrite it afterwards.
void SceneObject::Place(const D3DXVECTOR3& p, float h) {
    D3DXMatrixTranslation(&world, p.x, p.y, p.z);
    relative = p;
    bounds.minimum = p - D3DXVECTOR3(h, h, h);
    bounds.maximum = p + D3DXVECTOR3(h, h, h);
    // The centre is updated only after both corners are set, so it matches the new box.
    bounds.UpdateCentre();
}

// Returns a fresh object that is already placed, so a test never sees one with unset bounds.
CPSmartPtr<SceneObject> MakeSceneObject(const D3DXVECTOR3& p, float h) {
    CPSmartPtr<SceneObject> object(new SceneObject());
    object->Place(p, h);
    return object;
}

// Up is +z, so a camera looking along +x has +y as its right and +z as its up. The quad tests rely
// on this.
CPSmartPtr<CPPerspectiveCamera> MakeCamera(const D3DXVECTOR3& eye, const D3DXVECTOR3& target) {
    CPSmartPtr<CPPerspectiveCamera> camera = kxtest::MakeCamera({.eye = eye,
                                                                 .target = target,
                                                                 .up = D3DXVECTOR3(0.0f, 0.0f, 1.0f),
                                                                 .fieldOfView = 1.0f,
                                                                 .nearDistance = 1.0f,
                                                                 .farDistance = 1000.0f});
    return camera;
}

// Records the call and its count, then copies each vertex whole before replacing u.
void FakeVertexEffect::Apply(SPVertex* destination, const SPVertex* source, int count) {
    ++applied;
    lastCount = count;
    for (int i = 0; i < count; ++i) {
        destination[i] = source[i];
        // Example: add 1 and scale 10 turn u = 1 into (1 + 1) * 10 = 20.
        destination[i].tu = (source[i].tu + add) * scale;
    }
}

} // namespace scenetest
