// A racer's health, death and the screen fade of the human's respawn.

#include <algorithm>
#include <cmath>

#include "Framework/CommandRouter.h"
#include "GameData/PGameData.h"
#include "Platform/Math/D3DXMath.h"
#include "Render/PRender.h"
#include "World/Binding/PPhysicData.h"
#include "World/Binding/PPhysics.h"
#include "World/Car/PCar.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PPlayer.h"
#include "World/Route/PSpline.h"
#include "World/View/PRaceCamera.h"

namespace {

// Health and damage are one measure seen from both ends.
float DamageOf(float health) { return std::max(0.0f, CPPlayer::kFullHealth - health); }

} // namespace

bool CPPlayer::Damage(float amount) {
    const CPGameData* data = GetGameData();
    const float a = amount * (data ? data->coefficients[1] : 1.0f);
    if (m_condition.health > 20.0f && m_condition.health - a <= 20.0f) RouteCommandByName("main", "say_critical", "");
    m_condition.health -= a;
    bool alive = true;
    if (m_condition.health < 0.0f) {
        m_condition.health = 0.0f;
        alive = false;
    }
    m_condition.damage = DamageOf(m_condition.health);
    // A wreck is held where it stands: the lock is what lets the frame's wreck reactions run,
    // and it keeps the drivers' controls off the car.
    if (m_condition.damage >= kWreckDamage && !m_driving.locked) SetLocked(true);
    RouteCommandByName("gamemenu", "update_game_interface", "");
    if (alive) return true;
    if (!m_condition.deathReported) {
        RouteCommandByCategory("main", "player_dead", "");
        m_condition.deathReported = true;
    }
    return false;
}

float CPPlayer::ArmourFactor() const {
    const CPLevel* level = CPLevel::GetInstance();
    const bool human = m_identity.isHuman || (level && level->Racers().humanRacer.Get() == this);
    const CPGameData* data = GetGameData();
    if (!human || !data || data->realCar.armor.empty()) return 1.0f;
    const auto record = data->armorCatalog.byName.find(data->realCar.armor);
    if (record == data->armorCatalog.byName.end()) return 1.0f;
    const float value = record->second.value1;
    // A catalog value below 1 would make armour a weakness, and 0 or nonsense no hit at all.
    return std::isfinite(value) && value >= 1.0f ? value : 1.0f;
}

bool CPPlayer::TakeHit(float amount) {
    if (!std::isfinite(amount) || amount <= 0.0f) return m_condition.health >= 0.0f;
    return Damage(amount / ArmourFactor());
}

void CPPlayer::Repair(float amount) {
    if (!std::isfinite(amount) || amount <= 0.0f || m_condition.damage >= kWreckDamage ||
        m_condition.health >= kFullHealth)
        return;
    m_condition.health = std::min(kFullHealth, m_condition.health + amount);
    m_condition.damage = DamageOf(m_condition.health);
    RouteCommandByName("gamemenu", "update_game_interface", "");
}

bool CPPlayer::TakeBonus(const std::string& kind, float amount) {
    if (m_condition.dead || m_condition.damage >= kWreckDamage || !std::isfinite(amount) || amount <= 0.0f)
        return false;
    // After the race the computer drives the car on through the crates: they stay where they lie.
    const CPLevel* level = CPLevel::GetInstance();
    if (level && level->Clock().raceOver) return false;
    CPGameData* data = GetGameData();
    if (kind == "repair") {
        Repair(amount);
        return true;
    }
    if (kind == "ammo") {
        for (int slot = 0; slot < 3; ++slot) {
            if (data && data->realCar.weapons[static_cast<std::size_t>(slot)].empty()) continue;
            float& load = m_weapons.ammo[slot];
            load = std::min(1.0f, std::max(load, 0.0f) + amount);
        }
        // The weapon that had run dry fires again once a shot's worth is back.
        if (m_weapons.outOfAmmo && m_weapons.weaponSlot >= 0 && m_weapons.weaponSlot < 3 &&
            m_weapons.ammo[m_weapons.weaponSlot] >= ShotCost())
            m_weapons.outOfAmmo = false;
        RouteCommandByName("gamemenu", "update_game_interface", "");
        return true;
    }
    if (kind == "nitro") {
        CPCar* car = GetCar();
        if (!car) return false;
        car->SetNitroMeter(std::min(100.0f, std::max(car->GetNitroMeter(), 0.0f) + amount));
        return true;
    }
    if (kind == "money" && data) {
        data->SetMoney(data->money + amount);
        return true;
    }
    return false;
}

void CPPlayer::Kill() {
    // Out of the race: no takedown of a wreck that is gone.
    m_standing.raceFlag = false;
    SetVisible(false);
    SetCollision(false);
    if (CPPhysicData* data = dynamic_cast<CPPhysicData*>(GetPhysicData().Get())) data->RemoveFromWorld();
    if (CPPhysics* physics = CPPhysics::GetInstance()) physics->DeactivateObject(CPSmartPtr<CPGameObject>(this));
}

void CPPlayer::AdvanceFade(float dt) {
    CPRender* render = GetRender();
    if (m_recovery.fadeIn) {
        m_recovery.fadeTimer += dt;
        float fade = m_recovery.fadeTimer * 2.5f;
        if (m_recovery.fadeTimer >= 0.4f) {
            m_recovery.fadeIn = false;
            m_recovery.fadeOut = false;
            fade = 1.0f;
        }
        if (render) render->SetFade(fade);
    }
    if (m_recovery.fadeOut) {
        m_recovery.fadeTimer += dt;
        float fade = (0.1f - m_recovery.fadeTimer) * 10.0f;
        if (m_recovery.fadeTimer >= 0.1f) {
            m_recovery.fadeOut = false;
            m_recovery.fadeIn = true;
            fade = 0.0f;
            m_recovery.fadeTimer = 0.0f;
        }
        if (render) render->SetFade(fade);
    }
}

namespace {

const D3DXVECTOR3& CheckpointPosition(const CPLevel& level, int i) {
    const SPCheckpoint& checkpoint = level.Checkpoints().checkpoints[static_cast<std::size_t>(i)];
    static const D3DXVECTOR3 kOrigin(0.0f, 0.0f, 0.0f);
    return checkpoint.object ? checkpoint.object->GetPosition() : kOrigin;
}

float DistanceSq(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3LengthSq(&d);
}

// The previous and the next checkpoint around the level's next one, wrapping; false without
// checkpoints.
bool CheckpointPair(const CPLevel& level, D3DXVECTOR3& previous, D3DXVECTOR3& next) {
    const int n = static_cast<int>(level.Checkpoints().checkpoints.size());
    if (n <= 0) return false;
    int i = level.Checkpoints().nextCheckpoint;
    if (i < 0 || i >= n) i = 0;
    previous = CheckpointPosition(level, i - 1 < 0 ? n - 1 : i - 1);
    next = CheckpointPosition(level, i);
    return true;
}

} // namespace

void CPPlayer::Respawn(bool force) {
    if (m_condition.health <= 0.0f) return;
    CPLevel* level = CPLevel::GetInstance();
    CPCar* car = GetCar();
    auto* data = dynamic_cast<CPPhysicData*>(GetPhysicData().Get());
    const D3DXVECTOR3 position = GetPosition();

    // Each racer is tested against the ground its own body last stood over.
    const float ground = data ? data->GetGroundHeight() : 0.0f;
    D3DXVECTOR4 v(0.0f, 0.0f, 0.0f, 0.0f);
    if (car) v = car->GetVelocity();
    const bool falling = position.z + 10.0f < ground && v.z * v.z > 1.5f * (v.x * v.x + v.y * v.y) && v.z < -8.0f;

    if (car && car->IsCrashed() && car->GetCrashTimer() >= 5.0f) {
        car->SetCrashed(false);
        m_condition.knockedOut = false;
    }

    const bool human = level && level->Racers().humanRacer.Get() == this;
    bool stuck = false;
    if (m_recovery.unlockedTime > 2.0f) {
        if (DistanceSq(m_recovery.lastPosition, position) < 1.0f && !human && level &&
            level->Clock().elapsedTime > 0.2f)
            stuck = true;
        m_recovery.lastPosition = position;
        m_recovery.unlockedTime = 0.0f;
    }

    if (m_driving.locked || m_recovery.respawnCooldown > 0.0f) return;
    const bool onTerrain = data && data->GetCandidateCount() > 0;
    if (onTerrain && !force && !falling && !stuck && m_recovery.upsideDownTime < 2.0f) return;
    if (!level || !level->Route().centrePath || level->Route().centrePath->IsEmpty()) return;

    if (human) {
        m_recovery.usedRespawn = true;
        if (CPGameData* game = GetGameData()) {
            if (!game->respawnUsed) RouteCommandByName("new_achievement", "unlock", "win_wo_respawn");
            game->respawnUsed = true;
        }
    }
    m_recovery.upsideDownTime = 0.0f;
    level->RestartElapsedTime();
    m_recovery.respawnCooldown = 1.0f;
    D3DXVECTOR3 P = position;

    bool checkpointRespawn = false;
    if (human) {
        m_recovery.fadeTimer = 0.0f;
        m_recovery.fadeOut = true;
        m_recovery.fadeIn = false;
        D3DXVECTOR3 A, B;
        if (m_recovery.respawnCount >= 1 && !falling && !stuck && onTerrain && CheckpointPair(*level, A, B)) {
            if (DistanceSq(P, A) > DistanceSq(B, A) && DistanceSq(P, B) > 25.0f) {
                P = B;
                checkpointRespawn = true;
                m_recovery.respawnCount -= 1;
                RouteCommandByName("game_interface", "show_message", "respawnminus");
            }
        }
    }

    CPSpline& path = *level->Route().centrePath;
    CPLine* nearby = path.FindNearbyLine(P);
    float radius = 200.0f;
    CPLine* hint = nearby;
    const int direction = human ? 0 : (level->Route().reversed ? 1 : -1);
    path.FindClosestLine(P, radius, direction, hint, -1);
    CPLine* L = hint ? hint : nearby;
    if (!L) return;

    RbRigidBody* body = data ? data->GetRigidBody() : nullptr;
    if (!checkpointRespawn && body) {
        const RbVector zero = RbVec(0.0f, 0.0f, 0.0f);
        body->SetForceAtPoint(zero, zero);
        body->SetTorque(zero);
        body->SetAngularMomentum(zero);
        body->SetVelocity(zero);
    }

    // The first of up to nine points (end, centre, start of three pieces on) that no other racer
    // stands near; all taken, the last one tried.
    auto taken = [&](const D3DXVECTOR3& c) {
        auto near = [&](const CPGameObject* other) {
            if (!other || other == this) return false;
            const float dx = other->GetPosition().x - c.x;
            const float dy = other->GetPosition().y - c.y;
            return dx * dx + dy * dy < 100.0f;
        };
        for (const CPSmartPtr<CPPlayer>& opponent : level->Racers().opponents)
            if (near(opponent.Get())) return true;
        return !human && near(level->Racers().humanRacer.Get());
    };
    D3DXVECTOR3 spot = L->end;
    CPLine* source = L;
    bool found = false;
    CPLine* piece = L;
    for (int step = 0; step < 3 && piece && !found; ++step) {
        const D3DXVECTOR3 centre = (piece->boxMin + piece->boxMax) * 0.5f;
        for (const D3DXVECTOR3& candidate : {piece->end, centre, piece->start}) {
            spot = candidate;
            source = piece;
            if (!taken(candidate)) {
                found = true;
                break;
            }
        }
        piece = piece->next;
    }
    const float top = std::max({source->start.z, source->centre.z, source->end.z});
    const D3DXVECTOR3 place(spot.x, spot.y, top + 3.0f);
    SetPosition(place);
    if (data) data->SetPosition(place);

    float around = 200.0f;
    CPLine* headingHint = nullptr;
    float h = path.FindClosestLine(place, around, 0, headingHint, -1);
    if (level->Route().reversed) h += 3.14159265f;
    D3DXQUATERNION q;
    const D3DXVECTOR3 z(0.0f, 0.0f, 1.0f);
    D3DXQuaternionRotationAxis(&q, &z, h + 1.5707964f);
    SetRotation(q);
    if (body) body->SetRotation(RbQuaternion{q.x, q.y, q.z, q.w});
    if (human && level->Cameras().camera) level->Cameras().camera->yaw = h;
    UpdateTransform();
}
