/*
 * Carries one racer's driving input and its operations on the car, each reaching the car through
 * GetCar, which is null when the object's car is not a CPCar. The locked flag gates the input:
 * SetCarParams, SetBrake and SetNitro change nothing while it is set, except that nitro is forced
 * off. Throttle blocking keeps the stored throttle at zero until SetCarParams next runs with the
 * block cleared.
 */
#include "World/Racers/PPlayer.h"

#include "Sound/NSound.h"
#include "World/Binding/PPhysicData.h"
#include "World/Car/PCar.h"

// Room for 100 flamethrower hits is reserved up front.
CPPlayer::CPPlayer() : CPGameObject("PLAYER") { m_weapons.hitObjects.reserve(100); }

CPPlayer::~CPPlayer() = default;

CPCar* CPPlayer::GetCar() const { return dynamic_cast<CPCar*>(CPGameObject::GetCar().Get()); }

void CPPlayer::SetCarParams(float newThrottle, float newSteering) {
    if (m_driving.locked) return;
    m_driving.steering = newSteering;
    // Steering is stored even while the throttle is blocked.
    m_driving.throttle = m_driving.throttleBlocked ? 0.0f : newThrottle;
}

void CPPlayer::SetBrake(bool on) {
    if (m_driving.locked) return;
    if (CPCar* car = GetCar()) car->SetBrake(on);
}

void CPPlayer::SetLocked(bool lock) {
    m_driving.locked = lock;
    CPCar* car = GetCar();
    if (!car) return;
    if (lock) {
        // Locking passes the stored steering on with zero throttle and holds the car. Unlocking
        // releases the hold and reactivates the rigid body so the physics moves it again.
        car->SetControls(0.0f, m_driving.steering);
        car->SetHold(true);
    } else {
        car->SetHold(false);
        if (RbRigidBody* body = car->GetRigidBody()) body->SetActive(true, nullptr);
    }
}

void CPPlayer::SetThrottleBlocked(bool blocked) {
    m_driving.throttleBlocked = blocked;
    // Clearing the block leaves the throttle at zero until the next SetCarParams.
    if (blocked && !m_driving.locked) m_driving.throttle = 0.0f;
}

// Blocks the throttle just as SetThrottleBlocked(true) does.
void CPPlayer::BlockThrottle(float, float) {
    m_driving.throttleBlocked = true;
    if (!m_driving.locked) m_driving.throttle = 0.0f;
}

void CPPlayer::SetNitro(float amount) {
    CPCar* car = GetCar();
    if (m_driving.locked) {
        m_driving.nitroOn = false;
        if (car) car->SetNitro(0.0f);
        return;
    }
    m_driving.nitroOn = amount > 0.0f;
    if (car) car->SetNitro(amount);
}

void CPPlayer::SetCarSoundVolume(float volume) {
    CPCar* car = GetCar();
    if (!car) return;
    CPCar::SPSounds& s = car->Sounds();
    for (CNSound* sound : {s.engine.Get(), s.accelerate.Get(), s.dirt.Get(), s.brake.Get(), s.nitro.Get(),
                           s.hit[0].Get(), s.hit[1].Get(), s.hit[2].Get(), s.hit[3].Get(), s.hit[4].Get()})
        if (sound) sound->SetVolume(volume);
}

void CPPlayer::ApplyImpulseAt(const D3DXVECTOR3& point, const D3DXVECTOR3& impulse) {
    CPPhysicData* data = dynamic_cast<CPPhysicData*>(GetPhysicData().Get());
    RbRigidBody* body = data ? data->GetRigidBody() : nullptr;
    // Without a rigid body the impulse is dropped.
    if (!body) return;
    body->ApplyImpulseAtPoint(RbVec(impulse.x, impulse.y, impulse.z), RbVec(point.x, point.y, point.z));
}

void CPPlayer::GetVelocity(float out[4]) const {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (CPCar* car = GetCar()) {
        const D3DXVECTOR4& v = car->GetVelocity();
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
        out[3] = v.w;
    }
}
