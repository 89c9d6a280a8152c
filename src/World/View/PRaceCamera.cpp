/*
 * Drives the chase camera. CPCamera owns a main view whose far plane is g_distance and a far view
 * at kFarViewDistance. Update counts down the shake and takedown timers, runs Follow while active,
 * then writes either its own or the external eye, target and up into both views. Setters such as
 * SetDistance and SetFOV only set targets, which Follow eases toward. CPLevel::FeedRaceCamera and
 * ChooseCameraView feed the camera from the human racer (pitch, speed, distance, target point,
 * yaw) and place the audio listener. A takedown slows game time and sound to a quarter of normal
 * speed until its timer runs out.
 */
#include "World/View/PRaceCamera.h"

#include <cmath>
#include <cstdlib>

#include "Framework/CommandRouter.h"
#include "Framework/PApplication.h"
#include "Framework/PGlobalTimer.h"
#include "Framework/PSettings.h"
#include "Platform/Math/D3DXMath.h"
#include "Platform/System/Random.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"
#include "World/Car/PCar.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PPlayer.h"
#include "World/Route/PLevelBranch.h"

namespace {

CPSmartPtr<CPPerspectiveCamera> MakeView(float farDistance) {
    CPSmartPtr<CPPerspectiveCamera> view(new CPPerspectiveCamera());
    // The field of view stays 0 until SetFOV. The dirty flags make the first Update rebuild both
    // matrices.
    view->fieldOfView = 0.0f;
    view->nearDistance = 1.0f;
    view->farDistance = farDistance;
    view->up = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    view->projectionDirty = true;
    view->viewDirty = true;
    return view;
}

} // namespace

CPCamera::CPCamera() {
    mainView = MakeView(static_cast<float>(g_distance));
    farView = MakeView(kFarViewDistance);
    // The main view becomes the global current view. The destructor clears that global only if it
    // still points at this camera.
    g_currentViewCamera = mainView.Get();
}

CPCamera::~CPCamera() {
    if (g_currentViewCamera == mainView.Get()) g_currentViewCamera = nullptr;
}

D3DXVECTOR3 CPCamera::GetEye() const { return mainView->eye; }

void CPCamera::BindMainCamera(int renderKey) {
    if (CPRender* render = GetRender()) render->SetGroupCamera(renderKey, CPSmartPtr<CPBaseCamera>(mainView.Get()));
}

void CPCamera::BindFarCamera(int renderKey) {
    if (CPRender* render = GetRender()) render->SetGroupCamera(renderKey, CPSmartPtr<CPBaseCamera>(farView.Get()));
}

// A pitch outside ±kPitchLimit counts as level (0), not as the limit.
void CPCamera::SetCarPitch(float pitch) { carPitch = (pitch >= -kPitchLimit && pitch <= kPitchLimit) ? pitch : 0.0f; }

bool CPCamera::HumanCrashed() {
    CPLevel* level = CPLevel::GetInstance();
    if (!level || !level->Racers().humanRacer) return false;
    const CPCar* car = level->Racers().humanRacer->GetCar();
    return car && car->IsCrashed();
}

void CPCamera::SetDistance(float value) {
    // A level car (pitch exactly 0) pulls the camera back to 1.5 times the value, and a crash
    // overrides this with the level's cameraDistance. HumanCrashed is true only when a level
    // exists, so GetInstance is not null on the next line.
    targetDistance = carPitch == 0.0f ? value * 1.5f : value;
    if (HumanCrashed()) targetDistance = CPLevel::GetInstance()->Cameras().cameraDistance;
    // The first call, while distance is still 0, snaps the distance instead of easing it up from
    // zero.
    if (distance == 0.0f) distance = value;
}

void CPCamera::SetFOV(float degrees) {
    targetFov = degrees > kMaxFov ? kMaxFov : degrees;
    if (HumanCrashed()) targetFov = kCrashedFov;
    // The first call, while fov is still 0, sets fov and both views at once from the given
    // degrees.
    if (fov == 0.0f) {
        fov = degrees;
        mainView->fieldOfView = degrees * kDegrees;
        farView->fieldOfView = degrees * kDegrees;
        mainView->projectionDirty = true;
        farView->projectionDirty = true;
    }
}

void CPCamera::SetExternalVectors(const D3DXVECTOR3& eyePoint, const D3DXVECTOR3& lookAtPoint,
                                  const D3DXVECTOR3& upVector) {
    externalEye = eyePoint;
    externalLookAt = lookAtPoint;
    externalUp = upVector;
}

void CPCamera::SetLevelTree(const CPSmartPtr<CPLevelBranch>& tree) { levelTree = tree; }

void CPCamera::StartShake() {
    CPLevel* level = CPLevel::GetInstance();
    // A shake is ignored once the race is over. Otherwise it lasts half a second, counted by
    // Update from g_deltaTime.
    if (level && level->Clock().raceOver) return;
    shakeOn = true;
    shakeTime = 0.5f;
}

void CPCamera::StartTakedownView() {
    takedownOn = true;
    shakeOn = false;
    shakeTime = 0.0f;
    CPLevel* level = CPLevel::GetInstance();
    const int nearby = level ? level->Racers().nearbyOpponents : 0;
    const int n = takedownCount;
    // The first takedown lasts 1 s, or 0.75 s with two or more nearby opponents. Later ones last 1
    // - 0.1 * min(n, 5) seconds, so the fourth (n = 3) lasts 0.7 s, and two or more nearby
    // opponents force 0.5 s.
    if (n == 0) {
        takedownTime = nearby < 2 ? 1.0f : 0.75f;
    } else {
        takedownTime = 1.0f - 0.1f * static_cast<float>(n < 5 ? n : 5);
        if (nearby >= 2) takedownTime = 0.5f;
    }
    // A takedown on the player always lasts 1 s and does not add to the count.
    if (level && takedownTarget && takedownTarget == level->Racers().player)
        takedownTime = 1.0f;
    else
        takedownCount = n + 1;
    // Update restores the time scale and sound frequency to 1 when takedownTime runs out.
    g_timeScale = 0.25f;
    CNSound::SetGlobalFrequencyFactor(0.25f);
}

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// A term divided by a camera divider; a divider of 0 switches the term off instead of making
// the view infinite.
float Divided(float value, float divider) { return divider != 0.0f ? value / divider : 0.0f; }

float ClampedAcos(float value) { return std::acos(std::fmax(-1.0f, std::fmin(1.0f, value))); }

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

D3DXVECTOR3 Transformed(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}

// The screen-space layer's projection, moved by the shake offset.
void SetScreenCameraOffset(const D3DXVECTOR3& offset) {
    CPRender* render = GetRender();
    if (!render) return;
    CPSmartPtr<CPBaseCamera> screen = render->GetScreenCamera();
    if (!screen) return;
    // The offset becomes pixels through a factor of 750 times the interface scale. Passing bottom
    // before top keeps y growing downwards.
    const float left = offset.x * 750.0f * g_interfaceScale;
    const float top = offset.y * 750.0f * g_interfaceScale;
    D3DXMATRIX ortho;
    D3DXMatrixOrthoOffCenterLH(&ortho, left, static_cast<float>(g_screenWidth) + left,
                               static_cast<float>(g_screenHeight) + top, top, 0.0f, 1.0f);
    screen->SetMatrix(ortho);
}

void UpdateView(CPPerspectiveCamera& view, const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up,
                float fieldOfView) {
    view.eye = eye;
    view.target = lookAt;
    view.up = up;
    view.fieldOfView = fieldOfView;
    view.viewDirty = true;
    view.projectionDirty = true;
    view.Update();
}

} // namespace

void CPCamera::Update() {
    const float dt = g_deltaTime;
    // Easing uses dt capped at 0.1 so a long frame cannot overshoot a target, while the timers
    // count down the raw dt.
    const float t = dt < 0.1f ? dt : 0.1f;
    CPLevel* level = CPLevel::GetInstance();
    const bool crashed = HumanCrashed();

    if (shakeOn) {
        shakeTime -= dt;
        if (shakeTime <= 0.0f) shakeOn = false;
    }
    if (takedownOn) {
        takedownTime -= dt;
        if (takedownTime <= 0.0f) {
            takedownOn = false;
            takedownTarget = nullptr;
            g_timeScale = 1.0f;
            CNSound::SetGlobalFrequencyFactor(1.0f);
            if (IPCommandRouter* router = GetCommandRouter()) router->SendCommandByName("stripes_new", "close", "");
        }
    }

    if (active) Follow(level, t, crashed);

    const bool external = externalView;
    const D3DXVECTOR3& viewEye = external ? externalEye : eye;
    const D3DXVECTOR3& viewLookAt = external ? externalLookAt : lookAt;
    const D3DXVECTOR3& viewUp = external ? externalUp : up;
    // An external view uses targetFov as it stands, without the easing that Follow gives fov.
    const float viewFov = (external ? targetFov : fov) * kDegrees;
    UpdateView(*mainView, viewEye, viewLookAt, viewUp, viewFov);
    UpdateView(*farView, viewEye, viewLookAt, viewUp, viewFov);
}

void CPCamera::Follow(CPLevel* level, float t, bool crashed) {
    // Elevation offset from the car's pitch and speed.
    if (!crashed)
        pitchOffset += (carPitch - std::fmax(Divided(speed, angleDiv) * 5.0f, -0.08726647f) - pitchOffset) * t * 2.5f;

    // The yaw follows the car's heading, the short way round.
    if (level) {
        const D3DXVECTOR3 h =
            Normalised(D3DXVECTOR3(level->Racers().playerHeading.x, level->Racers().playerHeading.y, 0.0f));
        if (h.x != 0.0f || h.y != 0.0f) {
            // The heading is the acos of x, signed by y and moved into 0..2π. For example, heading
            // (0,-1) gives -π/2, which is stored as 3π/2.
            float heading = ClampedAcos(h.x);
            if (h.y < 0.0f) heading = -heading;
            if (heading < 0.0f) heading += kTwoPi;
            targetYaw = heading;
        }
        // After the race or in a crash, the target yaw is the route's angle at the player turned
        // half way round.
        if (level->Clock().raceOver || crashed) targetYaw = level->Route().pathAngleAtPlayer + kPi;
    }
    // Shifting yaw by a full turn keeps the gap within ±π. For example, a target of 0.1 with yaw
    // 6.2 gives a gap of -6.1, so yaw becomes about -0.083 and then eases up by about 0.183.
    if (targetYaw - yaw > kPi)
        yaw += kTwoPi;
    else if (targetYaw - yaw < -kPi)
        yaw -= kTwoPi;
    // The easing factor is capped at 1, so yaw never passes the target. A crash freezes the yaw.
    if (!crashed) yaw += (targetYaw - yaw) * std::fmin(4.0f * t, 1.0f);

    if (shakeOn) {
        if (speed > impact) {
            // A sudden change of speed feeds the shake; a steady one lets it die away.
            if (t > 0.0f && std::fabs(speed - lastSpeed) / t > 3.0f)
                impact += (speed - impact) * t;
            else
                impact -= impact * t;
        } else {
            // Once speed is at or below impact, the shake strength drops to 0 at once.
            impact = 0.0f;
        }
        smoothedImpact += (impact - smoothedImpact) * t;
        lastSpeed = speed;
        // The offset walks toward shakeTarget by t * impact per frame, scaled by 1.8. When that
        // step would reach the target, the step is cut to the remaining gap and a new random
        // target is drawn, each axis within ±impact * 0.0005.
        D3DXVECTOR3 d = shakeTarget - shakeOffset;
        const float length = D3DXVec3Length(&d);
        d = Normalised(d);
        float step = t * impact;
        if (step > length) {
            step = length;
            // The engine's generator: its range is the one the formula assumes, and a seeded race
            // shakes the same way every time.
            const float r1 = static_cast<float>(Platform::EngineRand()) / 32767.0f * 2.0f - 1.0f;
            const float r2 = static_cast<float>(Platform::EngineRand()) / 32767.0f * 2.0f - 1.0f;
            const float r3 = static_cast<float>(Platform::EngineRand()) / 32767.0f * 2.0f - 1.0f;
            shakeTarget = D3DXVECTOR3(r1, r2, r3) * (impact * 0.0005f);
        }
        shakeOffset += d * (step * 1.8f);
    } else {
        shakeOffset = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    }
    SetScreenCameraOffset(shakeOffset);

    // While paused the view sways slowly around the car.
    const float sway = g_timeScale == 0.0f ? 0.1f * std::sin(level ? level->Cameras().showcaseTime : 0.0f) : 0.0f;
    D3DXMATRIX pitchRotation;
    // Turning (0,0,1) by r gives the direction from the target to the eye. With tilt, impact and
    // pitchOffset all 0, the -π/2 pitch lays it along -x, and the yaw then puts the eye behind the
    // yaw direction. A positive tilt raises the eye.
    D3DXMatrixRotationY(&pitchRotation, tilt - kHalfPi + Divided(smoothedImpact, angleDiv) + pitchOffset);
    D3DXMATRIX yawRotation;
    D3DXMatrixRotationZ(&yawRotation, yaw + sway);
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, &pitchRotation, &yawRotation);

    // x is the eased distance, pulled in by speed / distanceDiv and pushed out by smoothedImpact /
    // distanceDiv. d floors it at half the distance. For example, distance 10, speed 80,
    // distanceDiv 8 and no impact give x = 0 and d = 5.
    const float x = distance - Divided(speed, distanceDiv) + Divided(smoothedImpact, distanceDiv);
    const float d = std::fmax(0.5f * distance, x);
    smoothedDistance += (d - smoothedDistance) * t * 10.0f;
    D3DXVECTOR3 v = Transformed(D3DXVECTOR3(0.0f, 0.0f, 1.0f), r) * smoothedDistance;
    // The gap between x and the lagging smoothed length is added to the eye's height.
    if (smoothedDistance != x) v.z += x - smoothedDistance;

    lookAt = targetPoint + shakeOffset;
    eye = targetPoint + v;

    // w is the rig's turned x axis, and sideAxis is perpendicular to both w and the line of sight.
    // Turning w and f by -pitchOffset about sideAxis aims the view by the car's pitch, and the
    // target is then put one unit ahead of the eye.
    D3DXVECTOR3 w = Normalised(Transformed(D3DXVECTOR3(1.0f, 0.0f, 0.0f), r));
    D3DXVECTOR3 f = Normalised(lookAt - eye);
    D3DXVec3Cross(&sideAxis, &f, &w);
    D3DXMATRIX q;
    D3DXMatrixRotationAxis(&q, &sideAxis, -pitchOffset);
    w = Transformed(w, q);
    f = Transformed(f, q);
    lookAt = eye + f + shakeOffset;

    float sideTilt = 0.0f;
    if (level && level->Racers().humanRacer)
        if (const CPCar* car = level->Racers().humanRacer->GetCar()) sideTilt = car->GetSmoothedTilt();
    D3DXMATRIX roll;
    // The up vector rolls about the view direction by half the car's smoothed tilt, in the
    // opposite sense.
    D3DXMatrixRotationAxis(&roll, &f, -0.5f * sideTilt);
    up = Transformed(w, roll);

    // fov and distance are eased after this frame's use, so the change shows from the next frame
    // on.
    fov += (targetFov - fov) * t * 2.0f;
    distance += (targetDistance - distance) * t;

    if (takedownOn && takedownTarget) {
        lookAt = takedownTarget->GetPosition();
        // A takedown aims at the target and puts the eye 8 units from it, on the line from a point
        // 3 units above the previous eye.
        eye = lookAt - Normalised(lookAt - eye - D3DXVECTOR3(0.0f, 0.0f, 3.0f)) * 8.0f;
    }
}

namespace {

// The human car's forward direction and its rotation matrix.
D3DXVECTOR3 HumanForward(const CPPlayer& human, D3DXMATRIX& rotation) {
    const D3DXQUATERNION q = human.GetRotationQuaternion();
    D3DXMatrixRotationQuaternion(&rotation, &q);
    // The car's local -y axis is taken as its forward direction.
    return Transformed(D3DXVECTOR3(0.0f, -1.0f, 0.0f), rotation);
}

float YawOf(const D3DXVECTOR3& forward) {
    const float yaw = ClampedAcos(forward.x);
    // The yaw is the acos of x, signed by y, so it lies in -π..π.
    return forward.y < 0.0f ? -yaw : yaw;
}

} // namespace

void CPLevel::FeedRaceCamera(float dt) {
    // The zoom eases at rate dt toward max(1, speed * 0.2), so a speed of 30 gives 6. This runs
    // even without a human racer or camera.
    m_map.mapZoom += (std::fmax(1.0f, m_racers.playerSpeed * 0.2f) - m_map.mapZoom) * dt;
    if (!m_racers.humanRacer || !m_cameras.camera) return;
    D3DXMATRIX m;
    const D3DXVECTOR3 f = HumanForward(*m_racers.humanRacer, m);
    const D3DXVECTOR3 p = m_racers.humanRacer->GetPosition();
    const CPCar* car = m_racers.humanRacer->GetCar();
    const bool crashed = car && car->IsCrashed();

    m_cameras.camera->angleDiv = m_cameras.cameraAngleDiv;
    // acos(f.z) - π/2 is 0 for a level car and negative when the nose points up.
    m_cameras.camera->SetCarPitch(std::fabs(ClampedAcos(f.z)) - kHalfPi);
    m_cameras.camera->SetTilt(m_cameras.cameraAngle);
    if (m_cameras.showcaseCamera == 1) {
        // In showcase mode, the distance grows by speed / cameraDistance, with the divider 1.5
        // times larger when crashed. The target sits two thirds of cameraHeight above the car. Of
        // the other modes, only modes 0 and 1 set distance and target.
        m_cameras.camera->SetDistance(
            m_cameras.cameraDistance +
            Divided(m_racers.playerSpeed, m_cameras.cameraDistance * (crashed ? 1.5f : 1.0f)));
        m_cameras.camera->SetTargetPoint(p + D3DXVECTOR3(0.0f, 0.0f, m_cameras.cameraHeight * 0.6666667f));
    } else if (m_cameras.cameraMode == 0 || m_cameras.cameraMode == 1) {
        m_cameras.camera->distanceDiv = m_cameras.cameraDistanceDiv;
        m_cameras.camera->SetDistance(m_cameras.cameraDistance);
        m_cameras.camera->SetTargetPoint(p + D3DXVECTOR3(0.0f, 0.0f, m_cameras.cameraHeight));
    }
    m_cameras.camera->speed = m_racers.playerSpeed;
    m_cameras.humanCarYaw = YawOf(f);

    if (CNAudio* audio = CNAudio::GetInstance()) {
        const D3DXVECTOR3 eyePoint = m_cameras.camera->GetEye();
        const D3DXVECTOR3 front = Normalised(p - eyePoint);
        // The listener sits at the camera eye, faces the car with z up and moves with the human
        // car's velocity. Only the first three of the four velocity floats are used.
        audio->SetListenerOrientation(D3DXVECTOR3(0.0f, 0.0f, 1.0f), front);
        float velocity[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        m_racers.humanRacer->GetVelocity(velocity);
        audio->SetListenerPosition(eyePoint, D3DXVECTOR3(velocity[0], velocity[1], velocity[2]));
    }
}

void CPLevel::ChooseCameraView() {
    if (!m_racers.humanRacer || !m_cameras.camera) return;
    D3DXMATRIX m;
    const D3DXVECTOR3 f = HumanForward(*m_racers.humanRacer, m);
    m_cameras.humanCarYaw = YawOf(f);
    if (m_cameras.cameraMode == 2) {
        const D3DXVECTOR3 u = Transformed(D3DXVECTOR3(0.0f, 0.0f, 1.0f), m);
        // Mode 2 mounts the eye on the car, camera3Height along its up axis and camera3Distance
        // along its forward axis, looking forward.
        const D3DXVECTOR3 e =
            m_racers.humanRacer->GetPosition() + u * m_cameras.camera3Height + f * m_cameras.camera3Distance;
        m_cameras.camera->SetExternalVectors(e, e + f, u);
        m_cameras.camera->SetTargetYaw(m_cameras.humanCarYaw);
    } else if (m_cameras.showcaseCamera == 1) {
        // Showcase mode turns the target yaw steadily with showcaseTime, and showcaseDirection
        // sets the sense of the turn.
        m_cameras.camera->SetTargetYaw(m_cameras.showcaseDirection * m_cameras.showcaseTime * 0.3f);
    }
    m_cameras.trackYaw = m_cameras.humanCarYaw;
}
