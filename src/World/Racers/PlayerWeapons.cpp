// The racer's weapons: selection among the car's three mounted weapons, aiming the weapon
// model, the trigger with its ammunition and rate of fire, and what each kind launches.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "Framework/CommandRouter.h"
#include "Framework/PGlobalTimer.h"
#include "GameData/PGameData.h"
#include "Platform/Math/D3DXMath.h"
#include "Platform/System/Random.h"
#include "Scene/PParticleDesc.h"
#include "Scene/PParticlesManager.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"
#include "World/Binding/PPhysicData.h"
#include "World/Car/PCar.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PPlayer.h"
#include "World/Shots/CombatQueries.h"
#include "World/Shots/PShotManager.h"
#include "World/Shots/WeaponMath.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Scales EngineRand by 32767, so the result is a fraction in [0, 1] when EngineRand stays within
// 0..32767. Spreads, lifetimes and casing speeds all draw from it.
float Uniform() { return static_cast<float>(Platform::EngineRand()) / 32767.0f; }

// A function-local static, so one store is made on first use and shared by every CPPlayer.
// SetObservers replaces it and Observers reads it.
SPRacerObservers& ObserverStore() {
    static SPRacerObservers observers;
    return observers;
}

// D3DX matrices work on row vectors, so the translation sits in the fourth row.
D3DXVECTOR3 Translation(const D3DXMATRIX& m) { return D3DXVECTOR3(m._41, m._42, m._43); }

// TransformCoord applies the translation row and divides by w, so this places a point.
D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &m);
    return out;
}

// TransformNormal ignores the translation row, so only rotation and scale reach the vector.
D3DXVECTOR3 TransformDirection(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &p, &m);
    return out;
}

// A mounted weapon name of the raced car; empty without game data or outside the slots.
std::string MountedWeapon(int slot) {
    CPGameData* data = GetGameData();
    // Slot -1 means no weapon is selected, and it lands here as an empty name, like any other
    // out-of-range slot.
    if (!data || slot < 0 || slot > 2) return {};
    return data->realCar.weapons[static_cast<std::size_t>(slot)];
}

// The turn a rotation quaternion gives, applied the way an object's own rotation is.
void ApplyRotation(CPGameObject* object, const D3DXMATRIX& rotation) {
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &rotation);
    object->SetRotation(q);
}

} // namespace

namespace WeaponMath {

// Turns +y about the axis up × direction; given the angle between +y and the direction, +y lands
// on the direction. Example: direction (1, 0, 0) gives axis (0, 0, -1), and a turn of pi/2 takes
// (0, 1, 0) to (1, 0, 0).
D3DXMATRIX TurnFromUp(const D3DXVECTOR3& axisSource, float angle) {
    D3DXMATRIX m;
    // The cross product of (0, 1, 0) and the direction.
    const D3DXVECTOR3 axis(axisSource.z, 0.0f, -axisSource.x);
    // A direction along y has no cross product with up, so the two pole cases are handled on their
    // own.
    if (D3DXVec3LengthSq(&axis) > 1e-12f) {
        D3DXMatrixRotationAxis(&m, &axis, angle);
    } else if (axisSource.y < 0.0f) {
        // Straight down: any axis across y turns up onto it; x is ours.
        D3DXMatrixRotationX(&m, kPi);
    } else {
        D3DXMatrixIdentity(&m);
    }
    return m;
}

// YawPitchRoll applies roll first, then yaw. Roll tilts +y away from the axis by that angle and
// yaw spins the tilt around it. The axis turn then carries this cone onto the aim direction, so
// roll is the shot's deviation and yaw its place around the cone.
D3DXVECTOR3 ConeDirection(const D3DXMATRIX& axisTurn, float yaw, float roll) {
    D3DXMATRIX R;
    D3DXMatrixRotationYawPitchRoll(&R, yaw, 0.0f, roll);
    D3DXMATRIX RM;
    D3DXMatrixMultiply(&RM, &R, &axisTurn);
    return TransformDirection(D3DXVECTOR3(0.0f, 1.0f, 0.0f), RM);
}

// The horizontal distance sets the tilt. At 0 the clamp input is 0 and the result is pi/2. At
// 14.745, k = 0.5 and asin gives pi/6, so the result is 5pi/12. From about 29.49 on, k is clamped
// to 1 and the result stays at pi/4.
float RocketElevation(float horizontalDistance) {
    const float k = std::min(1.0f, 9.8f * horizontalDistance / 289.0f);
    return kPi / 2.0f - std::asin(k) / 2.0f;
}

} // namespace WeaponMath

// One store serves all racers, so this replaces the hooks for every player.
void CPPlayer::SetObservers(SPRacerObservers observers) { ObserverStore() = std::move(observers); }

const SPRacerObservers& CPPlayer::Observers() { return ObserverStore(); }

// Several names share a kind, and any unlisted name gets kind 9. UpdateFiring launches nothing for
// kind 9 and neither spends its ammo nor sets its cooldown.
int CPPlayer::WeaponKind(const std::string& name) {
    struct Entry {
        const char* name;
        int kind;
    };
    static const Entry kTable[] = {
        {"lgun", 0},      {"mgun", 0},   {"mgun2x", 0},  {"lgun2x", 1},      {"hmgun", 2}, {"ssrlauncher", 3},
        {"rlauncher", 4}, {"plasma", 5}, {"shotgun", 6}, {"autoshotgun", 6}, {"gauss", 7}, {"firethrower", 8},
    };
    for (const Entry& e : kTable)
        if (name == e.name) return e.kind;
    return 9;
}

// Only kinds 0 to 7 name a shot. Kinds 0 and 1 share one. The flamethrower (8) and unknown kinds
// get nullptr.
const char* CPPlayer::ShotName(int weaponKind) {
    static const char* const kShots[8] = {"trasser11", "trasser11", "trasser12", "srocket1",
                                          "rocket1",   "plazma",    "trasser13", "gauss1"};
    return weaponKind >= 0 && weaponKind < 8 ? kShots[weaponKind] : nullptr;
}

// Cost per trigger pull = value1 / (value6 * ammoFactor). Example: value1 1, value6 50, factor 1
// gives 0.02. A load that is zero, negative or NaN gives FLT_MAX, so every slot counts as dry.
// value1 is also the shotgun's pellet count in UpdateFiring.
float CPPlayer::ShotCost() const {
    const float load = static_cast<float>(m_weapons.weaponInfo.value6) * m_weapons.ammoFactor;
    if (!(load > 0.0f)) return FLT_MAX;
    return static_cast<float>(m_weapons.weaponInfo.value1) / load;
}

namespace {

void PlaySelectionSound(const char* name) {
    // The observer hears the name even when no audio or sound exists.
    if (const auto& sink = CPPlayer::Observers().sound) sink(name);
    CNAudio* audio = CNAudio::GetInstance();
    if (!audio) return;
    CPSmartPtr<CNSound> sound = audio->GetSound(name);
    if (!sound) return;
    // Stop and Rewind make a repeated selection restart the sound from its beginning.
    sound->Stop();
    sound->Rewind();
    sound->Play(0, 0);
}

void LaunchShot(const SPShotRequest& shot, const float* carSpeed) {
    // The observer sees each request even when no shot manager exists.
    if (const auto& sink = CPPlayer::Observers().shot) sink(shot);
    if (CPShotManager* shots = CPShotManager::GetInstance())
        shots->Spawn(shot.name, shot.position, shot.direction, shot.speed, CPSmartPtr<CPGameObject>(shot.owner),
                     carSpeed);
}

void EmitParticle(const SPParticleDesc& desc) {
    // As with shots, the observer is told before the particle manager is looked up.
    if (const auto& sink = CPPlayer::Observers().particle) sink(desc);
    if (CPParticlesManager* particles = GetParticlesManager()) particles->EmitParticle(desc);
}

} // namespace

// Only the model changes: the weapon slot, its kind and what is shown stay.
void CPPlayer::SetWeaponModel(const std::string& name) { m_weapons.weaponModel = FindObject(name); }

void CPPlayer::SetTrigger(bool pressed) {
    // Firing needs a selected slot that is not dry.
    m_weapons.firing = pressed && m_weapons.weaponSlot >= 0 && !m_weapons.outOfAmmo;
    // Each call that starts a flamethrower sets the tick to zero. The next UpdateFiring subtracts
    // dt, so the first burn happens at once.
    if (m_weapons.firing && m_weapons.weaponKind == 8) m_weapons.flameTick = 0.0f;
}

void CPPlayer::SetMineTrigger(bool pressed) {
    m_weapons.mineShot = m_weapons.hasMines && !m_weapons.minesEmpty && pressed;
}

void CPPlayer::SelectPrevWeapon() { StepWeapon(-1); }

void CPPlayer::SelectNextWeapon() { StepWeapon(1); }

// To the next mounted weapon in the step's direction, wrapping over the three slots; no slot
// when none is mounted. The same slot again plays the "undo" sound.
void CPPlayer::StepWeapon(int step) {
    const int before = m_weapons.weaponSlot;
    bool any = false;
    // Checking for any mounted weapon first keeps the search loop below from circling forever over
    // three empty slots.
    for (int i = 0; i < 3; ++i) any = any || !MountedWeapon(i).empty();
    if (!any) {
        m_weapons.weaponSlot = -1;
    } else {
        int slot = m_weapons.weaponSlot;
        do {
            slot += step;
            // Example: from slot 2 with step +1, 3 wraps to 0. From -1 with step -1, -2 wraps to
            // 2. With one weapon mounted the loop comes back to it, and the "undo" sound plays.
            if (slot < 0 || slot > 2) slot = step < 0 ? 2 : 0;
        } while (MountedWeapon(slot).empty());
        m_weapons.weaponSlot = slot;
    }
    PlaySelectionSound(m_weapons.weaponSlot == before ? "undo_weapon" : "change_weapon");
    // SelectWeapon runs even when the slot did not change, so the model and the ammo flag are
    // refreshed.
    SelectWeapon();
}

void CPPlayer::SelectWeapon() {
    if (m_condition.dead) return;
    // The old model is hidden first. If the new weapon turns out incomplete, weaponModel stays
    // null and UpdateFiring stops before aiming or firing. The name, info and kind keep their
    // earlier values.
    if (m_weapons.weaponModel) m_weapons.weaponModel->SetVisible(false);
    m_weapons.weaponModel = nullptr;
    const std::string name = MountedWeapon(m_weapons.weaponSlot);
    CPGameData* data = GetGameData();
    if (!name.empty() && data) {
        // Everything the weapon needs must be there: a missing piece leaves no weapon in use.
        auto record = data->weaponCatalog.byName.find(name);
        CPSmartPtr<CPGameObject> model = FindObject(name);
        CPSmartPtr<CPGameObject> flares[4];
        char flareName[128];
        // The flares are found as "flare_<name>", then "_01", "_02" and "_03".
        static const char* const kSuffixes[4] = {"", "_01", "_02", "_03"};
        bool complete = record != data->weaponCatalog.byName.end() && model;
        for (int i = 0; i < 4 && complete; ++i) {
            std::snprintf(flareName, sizeof flareName, "flare_%s%s", name.c_str(), kSuffixes[i]);
            flares[i] = FindObject(flareName);
            // The loop stops at the first flare that is missing.
            complete = static_cast<bool>(flares[i]);
        }
        if (complete) {
            m_weapons.weaponName = name;
            m_weapons.weaponModel = model;
            m_weapons.weaponModel->SetVisible(true);
            m_weapons.weaponInfo = record->second;
            for (int i = 0; i < 4; ++i) {
                m_weapons.muzzleFlares[i] = flares[i];
                m_weapons.muzzleFlares[i]->SetVisible(false);
            }
            // Starts at the last flare, because each shot advances the index first, so the first
            // shot shows flare 0.
            m_weapons.flareIndex = 3;
            m_weapons.flareShown = false;
            m_weapons.weaponKind = WeaponKind(name);
            // The flag follows the slot: a slot with rounds left fires again after a dry one.
            m_weapons.outOfAmmo = m_weapons.ammo[m_weapons.weaponSlot] < ShotCost();
        }
    }
    // Re-aims the new model at the last aim point at once. With the trigger held and the cooldown
    // below zero, this can also fire.
    UpdateFiring(m_weapons.aimPoint, CPSmartPtr<CPGameObject>());
}

void CPPlayer::UpdateFiring(const D3DXVECTOR3& aim, const CPSmartPtr<CPGameObject>& target) {
    if (m_condition.dead) return;
    m_weapons.aimPoint = aim;
    if (!m_weapons.weaponModel) return;
    const float dt = g_deltaTime;

    if (m_weapons.weaponKind == 8) {
        // The flamethrower's tick runs down every frame, firing or not. Each 0.2 s of it burns
        // every object that TraceHit gathered.
        m_weapons.flameTick -= dt;
        // Bounded: a frame of any length burns a few hundred ticks at most.
        for (int ticks = 0; m_weapons.flameTick <= 0.0f; ++ticks) {
            // Example: dt 0.5 with the tick at 0.1 leaves -0.4. It then takes about three ticks
            // (-0.2, 0, 0.2), because a tick at exactly zero still burns. The cap ends an absurd
            // frame after 500 ticks.
            if (ticks >= 500) {
                m_weapons.flameTick = 0.2f;
                break;
            }
            for (const CPSmartPtr<CPGameObject>& object : m_weapons.hitObjects) {
                if (!object) continue;
                const D3DXVECTOR3 p = object->GetPosition();
                // The burnt object's script hears "damage", and a burnt racer takes it as a hit.
                CombatDamage(object.Get(), p, p - GetPosition(), m_weapons.weaponInfo.value4);
                object->StartFlame();
            }
            m_weapons.flameTick += 0.2f;
        }
        // Emptied every frame, whether or not a tick fell in it.
        m_weapons.hitObjects.clear();
    }

    if (m_weapons.weaponKind == 2 && m_weapons.firing) {
        // The "stvol" child spins about its own y at 10.5 rad per second while the trigger is
        // held. The angle is never wrapped.
        m_weapons.barrelAngle += dt * 10.5f;
        if (CPSmartPtr<CPGameObject> barrel = m_weapons.weaponModel->GetChild("stvol")) {
            const D3DXVECTOR3 axis(0.0f, 1.0f, 0.0f);
            D3DXQUATERNION q;
            D3DXQuaternionRotationAxis(&q, &axis, m_weapons.barrelAngle);
            barrel->SetRotation(q);
        }
    }

    // Aim: the model turns about z toward the aim point; a rigid target also gives height.
    CPPhysicData* targetData = target ? dynamic_cast<CPPhysicData*>(target->GetPhysicData().Get()) : nullptr;
    // Only a target whose physics data has a rigid body counts, and it only changes the height of
    // the aim.
    const bool hasTarget = targetData && targetData->GetRigidBody();
    const D3DXMATRIX& world = GetWorldMatrix();
    // The model's position is taken as racer-local and placed in the world with the racer's
    // matrix. The racer's forward is its -y.
    const D3DXVECTOR3 gun = TransformPoint(m_weapons.weaponModel->GetPosition(), world);
    const D3DXVECTOR3 forward = TransformDirection(D3DXVECTOR3(0.0f, -1.0f, 0.0f), world);
    D3DXVECTOR3 d = aim - gun;
    if (hasTarget) d.z = target->GetVisibleBounds().centre.z - gun.z;
    const float L = std::sqrt(d.x * d.x + d.y * d.y);
    const float fl = std::sqrt(forward.x * forward.x + forward.y * forward.y);
    float yaw = 0.0f;
    if (L > 0.0f && fl > 0.0f) {
        const float hx = d.x / L, hy = d.y / L;
        const float fx = forward.x / fl, fy = forward.y / fl;
        const float c = std::clamp(hx * fx + hy * fy, -1.0f, 1.0f);
        const float s = hx * fy - hy * fx;
        // Signed angle from the car's forward to the aim, in the x-y plane. Example: forward (0,
        // -1) and aim (1, 0) give c = 0 and s = -1, so yaw = +pi/2. RotationZ(pi/2) indeed takes
        // (0, -1) to (1, 0).
        yaw = s > 0.0f ? -std::acos(c) : std::acos(c);
    } else if (L <= 0.0f) {
        // Nothing to turn toward: the shots go the car's way.
        d.x = fl > 0.0f ? forward.x / fl : 0.0f;
        // With a forward that has no horizontal part, the fallback is (0, -1).
        d.y = fl > 0.0f ? forward.y / fl : -1.0f;
    }
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, yaw);
    const float elevation = WeaponMath::RocketElevation(L);
    if (m_weapons.weaponKind == 4) {
        D3DXMATRIX pitch;
        // Only the rocket launcher tilts the model. The pitch comes before the yaw, so it tilts
        // about the model's own x before turning.
        D3DXMatrixRotationX(&pitch, -elevation);
        D3DXMATRIX both;
        D3DXMatrixMultiply(&both, &pitch, &turn);
        turn = both;
    }
    ApplyRotation(m_weapons.weaponModel.Get(), turn);
    m_weapons.weaponModel->UpdateTransform();

    // Without a rigid target, shots fly level. With one, they keep the height difference to its
    // box centre.
    if (!hasTarget) d.z = 0.0f;
    D3DXVECTOR3 dn(0.0f, 0.0f, 0.0f);
    if (D3DXVec3LengthSq(&d) > 0.0f) D3DXVec3Normalize(&dn, &d);

    // A shot needs the trigger, ammo, and a cooldown strictly below zero.
    if (m_weapons.outOfAmmo || !m_weapons.firing || !(m_weapons.fireCooldown < 0.0f)) return;
    if (m_weapons.weaponSlot < 0 || m_weapons.weaponSlot > 2) return;
    const float cost = ShotCost();
    float& slotAmmo = m_weapons.ammo[m_weapons.weaponSlot];
    const float left = slotAmmo - cost;
    // A slot that cannot pay marks itself dry and asks the game menu to refresh. No flare shows
    // and no shot leaves.
    if (slotAmmo < cost) {
        m_weapons.outOfAmmo = true;
        RouteCommandByName("gamemenu", "update_game_interface", "");
        return;
    }

    // The flares cycle 0→1→2→3→0. The new one is shown for 0.1 s and is the muzzle point; without
    // it, the model's origin is.
    if (m_weapons.muzzleFlares[m_weapons.flareIndex]) m_weapons.muzzleFlares[m_weapons.flareIndex]->SetVisible(false);
    m_weapons.flareIndex += 1;
    if (m_weapons.flareIndex > 3) m_weapons.flareIndex = 0;
    CPGameObject* flare = m_weapons.muzzleFlares[m_weapons.flareIndex].Get();
    const D3DXVECTOR3 muzzle = Translation(flare ? flare->GetWorldMatrix() : m_weapons.weaponModel->GetWorldMatrix());
    if (flare) flare->SetVisible(true);
    m_weapons.flareTime = 0.1f;
    m_weapons.flareShown = true;

    const float speed = m_weapons.weaponInfo.value4;
    const CPCar* car = GetCar();
    const float carSpeed = car ? car->GetSpeed() : 0.0f;
    // Every shot of this pull gets the same speed (value4) and the car's current speed.
    auto shoot = [&](const char* name, const D3DXVECTOR3& position, const D3DXVECTOR3& direction, CPGameObject* owner) {
        LaunchShot(SPShotRequest{name, position, direction, speed, owner}, &carSpeed);
    };
    CPGameObject* model = m_weapons.weaponModel.Get();
    const char* shot = ShotName(m_weapons.weaponKind);
    switch (m_weapons.weaponKind) {
    case 0:
    case 1:
        shoot(shot, muzzle, dn, model);
        EjectShellCasing(model);
        break;
    case 2: {
        // The angle between +y and dn, paired with TurnFromUp so the cone centres on dn. Roll up
        // to 0.1 rad sets the spread.
        const float a = std::acos(std::clamp(dn.y, -1.0f, 1.0f));
        const D3DXMATRIX M = WeaponMath::TurnFromUp(dn, a);
        const float y = 2.0f * kPi * Uniform();
        const float r = 0.1f * Uniform();
        shoot(shot, muzzle, WeaponMath::ConeDirection(M, y, r), model);
        EjectShellCasing(model);
        break;
    }
    case 3: shoot(shot, muzzle, dn, model); break;
    case 4:
        // The third component carries the elevation angle itself.
        shoot(shot, muzzle, D3DXVECTOR3(dn.x, dn.y, elevation), model);
        break;
    case 5: shoot(shot, D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, -1.0f, 0.0f), flare); break;
    case 6: {
        const D3DXVECTOR3 v(dn.x, dn.y, -0.2f);
        // Each pellet (value1 of them per pull) gets its own spread of up to 0.4 rad and its own
        // casing.
        const D3DXMATRIX M = WeaponMath::TurnFromUp(v, std::acos(std::clamp(dn.y, -1.0f, 1.0f)));
        for (int i = 0; i < m_weapons.weaponInfo.value1; ++i) {
            const float y = 2.0f * kPi * Uniform();
            const float r = 0.4f * Uniform();
            shoot(shot, muzzle, WeaponMath::ConeDirection(M, y, r), model);
            EjectShellCasing(model);
        }
        break;
    }
    case 7: shoot(shot, muzzle, dn, model); break;
    case 8: {
        D3DXMATRIX spread;
        const float y = 0.2f * Uniform() - 0.1f;
        const float p = 0.2f * Uniform() - 0.1f;
        const float r = 0.2f * Uniform() - 0.1f;
        // Yaw, pitch and roll of the flame each fall in [-0.1, 0.1] rad.
        D3DXMatrixRotationYawPitchRoll(&spread, y, p, r);
        SPParticleDesc fire;
        fire.name = "firethrower";
        fire.position = muzzle;
        fire.velocity = TransformDirection(dn, spread) * 14.0f;
        fire.life = 0.8f + 0.3f * Uniform();
        fire.callback = &CPPlayer::TraceHit;
        // TraceHit receives this player through the user field, so the flame's hits gather in this
        // racer's hitObjects for the next burn tick.
        fire.user = CPSmartPtr<IPMMObject>(this);
        EmitParticle(fire);
        break;
    }
    default: break;
    }

    if (m_weapons.weaponKind != 9) {
        const float rate = m_weapons.rateFactor * m_weapons.weaponInfo.value7;
        // The part of this frame that passed after the trigger came free counts toward the next
        // shot, so a held trigger keeps the weapon's rate between frame boundaries.
        const float carried = std::max(m_weapons.fireCooldown, -std::max(dt, 0.0f));
        // A zero or negative rate gives FLT_MAX in place of a division by zero.
        m_weapons.fireCooldown = rate > 0.0f ? 1.0f / rate + carried : FLT_MAX;
        slotAmmo = left;
    }
    // Marks the slot dry as soon as what is left cannot pay another shot, before the next frame
    // tries.
    if (left < cost) m_weapons.outOfAmmo = true;
    RouteCommandByName("gamemenu", "update_game_interface", "");
}

void CPPlayer::EjectShellCasing(CPGameObject* model) {
    if (!model) return;
    const D3DXMATRIX& world = model->GetWorldMatrix();
    SPParticleDesc casing;
    casing.name = "gilze";
    casing.position = Translation(world);
    // The casing leaves in the model's (-1, 0, 2) direction at 4 to 5 units per second. It falls
    // with z acceleration -24.8 and lives 1 to 2 s.
    casing.velocity = TransformDirection(D3DXVECTOR3(-1.0f, 0.0f, 2.0f), world) * (4.0f + Uniform());
    casing.acceleration = D3DXVECTOR3(0.0f, 0.0f, -24.8f);
    casing.size = 0.2f;
    casing.life = 1.0f + Uniform();
    EmitParticle(casing);
}

// The flame particle's callback. It collects what the particle touched and ends the particle on a
// hit, and it answers 0 on every path.
int CPPlayer::TraceHit(IPMMObject* owner, SPParticle* particle) {
    auto* racer = dynamic_cast<CPPlayer*>(owner);
    CPLevel* level = CPLevel::GetInstance();
    if (!racer || !particle || !level) return 0;
    auto keep = [racer](const CPSmartPtr<CPGameObject>& touched) {
        // A part of a car burns the car: one racer is one target, however many parts the flame met.
        CPSmartPtr<CPGameObject> object = touched;
        // The climb starts at the touched object itself, so a racer touched directly is kept as
        // is.
        for (CPGameObject* at = touched.Get(); at; at = at->GetParentPointer())
            if (dynamic_cast<CPPlayer*>(at)) {
                object = CPSmartPtr<CPGameObject>(at);
                break;
            }
        // Only a null object or the firing racer itself returns false. Any other object ends the
        // particle, even one already held.
        if (!object || object.Get() == racer) return false;
        for (const CPSmartPtr<CPGameObject>& held : racer->m_weapons.hitObjects)
            if (held == object) return true;
        racer->m_weapons.hitObjects.push_back(object);
        return true;
    };

    // The level's own queries know only the human racer among the cars; the combat queries add
    // the computer racers and the live enemies, so the fire reaches whatever a shot would.
    std::vector<CPSmartPtr<CPGameObject>> nearby;
    // Searches around the particle's position, using its size.
    CombatBlastQuery(particle->position, particle->size, nearby);

    // The ray covers the way the particle came since it was last drawn (from its emission
    // point until then).
    const D3DXVECTOR3 span = particle->position - particle->previousPosition;
    const float length = D3DXVec3Length(&span);
    if (length > 0.0f) {
        SPRayPick pick;
        pick.excluded = racer;
        pick.origin = particle->previousPosition;
        pick.direction = span / length;
        pick.distance = length;
        if (CombatShotTest(pick)) {
            // The ray's hitOwner is preferred over the mesh that was hit.
            keep(pick.hitOwner ? pick.hitOwner : pick.hitObject);
            // An age of 1000 lies far past the 0.8 to 1.1 s life given at emission.
            particle->age = 1000.0f;
        }
    }
    bool any = false;
    // keep runs before the ||, so every nearby object is collected even after an earlier one
    // returned true.
    for (const CPSmartPtr<CPGameObject>& object : nearby) any = keep(object) || any;
    if (any) particle->age = 1000.0f;
    return 0;
}
