// A racer's frame: the car's frame work, super nitro, the upside-down clock, the respawn check,
// the timers, engine heat, the controls to the car and the human's hints; its drawing and its
// preparation for a race.

#include <algorithm>
#include <cmath>

#include "Framework/CommandRouter.h"
#include "Framework/PGlobalTimer.h"
#include "GameData/PGameData.h"
#include "Platform/Math/D3DXMath.h"
#include "Platform/System/Random.h"
#include "Render/PEffectManager.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/PVertexEffect.h"
#include "Scene/PAnimationLibrary.h"
#include "Scene/PParticleDesc.h"
#include "Scene/PParticlesManager.h"
#include "Script/PLuaScript.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"
#include "World/Binding/PPhysicData.h"
#include "World/Binding/PPhysics.h"
#include "World/Car/PCar.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PPlayer.h"

namespace {

// Racer flags: a traffic car never smokes; a racer outside the lap measure (the human) is told
// of its defeat.
constexpr int kTrafficFlag = 4;
constexpr int kOutsideLapsFlag = 8;
constexpr float kDefeatSent = 666.0f;

float Uniform() { return static_cast<float>(Platform::EngineRand()) / static_cast<float>(Platform::ENGINE_RAND_MAX); }

void Show(CPGameObject* object, bool visible) {
    if (object) object->SetVisible(visible);
}

void StopEffect(CPVertexEffect* effect) {
    if (effect && effect->IsPlaying()) effect->Stop();
}

void StartEffect(CPVertexEffect* effect) {
    if (effect && !effect->IsPlaying()) effect->Start();
}

// The front fire and glare off, the front-effect flag cleared.
void EndFrontFire(CPCar* car) {
    if (car->GetFrontObject(0)) StopEffect(car->GetFrontEmitter());
    Show(car->GetFrontObject(1), false);
    car->SetFrontEffect(false);
}

// The car leaves super nitro: the normal exhaust pair again, front fire off.
void LeaveSuperNitro(CPCar* car) {
    if (car->GetFlameEmitter(2) && car->GetCurrentEmitter(0) == car->GetFlameEmitter(2)) car->ReportNitro();
    car->UseFlamePair(0);
    Show(car->GetFlameObject(0), true);
    Show(car->GetFlameObject(1), true);
    Show(car->GetFlameObject(2), false);
    Show(car->GetFlameObject(3), false);
    if (car->GetFlameEmitter(2) && car->GetFlameEmitter(2)->IsPlaying()) {
        StopEffect(car->GetFlameEmitter(2));
        StopEffect(car->GetFlameEmitter(3));
        StartEffect(car->GetFlameEmitter(0));
        StartEffect(car->GetFlameEmitter(1));
    }
    EndFrontFire(car);
}

} // namespace

void CPPlayer::Update(float dt) {
    CPCar* car = GetCar();
    if (car) car->FrameUpdate(dt);

    if (m_driving.superNitroTime > 0.0f) {
        m_driving.superNitroTime -= dt;
        if (m_driving.superNitroTime <= 0.0f && car) LeaveSuperNitro(car);
    }

    if (car && car->GetNitroReserve() > 0.0f && m_driving.superNitroTime > 0.0f) {
        const float threshold = m_identity.isHuman ? car->Description().superNitroSpeedFactor * 13.7f : 10.0f;
        const D3DXVECTOR4& v = car->GetVelocity();
        const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (speed > threshold) {
            m_driving.superNitroCharge += dt;
            if (m_driving.superNitroCharge >= 1.0f && !car->GetFrontEffect()) {
                if (car->GetFrontObject(0)) StartEffect(car->GetFrontEmitter());
                Show(car->GetFrontObject(1), true);
                car->SetFrontEffect(true);
            }
        } else {
            m_driving.superNitroCharge = 0.0f;
            if (car->GetFrontEffect()) EndFrontFire(car);
        }
    } else if (g_timeScale != 0.0f) {
        m_driving.superNitroCharge = 0.0f;
    }

    {
        D3DXMATRIX turn;
        D3DXMatrixRotationQuaternion(&turn, &GetRotationQuaternion());
        D3DXVECTOR3 up;
        const D3DXVECTOR3 down(0.0f, 0.0f, -1.0f);
        D3DXVec3TransformNormal(&up, &down, &turn);
        if (D3DXVec3LengthSq(&up) > 0.0f) D3DXVec3Normalize(&up, &up);
        const float u = -up.z;
        if (std::fabs(u) >= 0.0001f && std::acos(std::clamp(u, -1.0f, 1.0f)) > 2.0943952f)
            m_recovery.upsideDownTime += dt;
        else
            m_recovery.upsideDownTime = 0.0f;
    }

    UpdateWreck(dt);

    if (m_condition.dead) return;
    if (!m_driving.locked) m_recovery.unlockedTime += dt;
    Respawn(false);
    if (m_driving.bonusTimer > 0.0f) m_driving.bonusTimer -= dt;
    if (m_recovery.respawnCooldown > 0.0f) m_recovery.respawnCooldown -= dt;
    // The trigger waits out the weapon's interval.
    if (m_weapons.fireCooldown >= 0.0f) m_weapons.fireCooldown -= dt;
    // A muzzle flash lasts its flash time, and is drawn at least in the frame of its shot however
    // long that frame is: a flash left on after the trigger came free would burn for good.
    if (m_weapons.flareShown) {
        if (m_weapons.flareTime <= 0.0f) {
            if (CPGameObject* flare = m_weapons.muzzleFlares[m_weapons.flareIndex].Get()) flare->SetVisible(false);
            m_weapons.flareShown = false;
        } else {
            m_weapons.flareTime -= dt;
        }
    }

    const float before = m_driving.engineTemperature;
    if (std::fabs(m_driving.throttle) > 0.0f)
        m_driving.engineTemperature = std::min(1.0f, m_driving.engineTemperature + dt * m_driving.engineHeatRate);
    else
        m_driving.engineTemperature = std::max(0.0f, m_driving.engineTemperature - dt * m_driving.engineCoolRate);
    if (before < 0.8f && m_driving.engineTemperature >= 0.8f) RouteCommandByName("gamemenu", "engine_temp", "1");
    if (before >= 0.8f && m_driving.engineTemperature < 0.8f) RouteCommandByName("gamemenu", "engine_temp", "0");

    if (CPPhysics* physics = CPPhysics::GetInstance())
        physics->SetCarControls(CPSmartPtr<CPGameObject>(this), m_driving.throttle, m_driving.steering);

    MissedCheckpointHint();

    m_driving.slamTimer += dt;
    m_condition.touched = false;
    if (m_identity.isHuman && m_driving.slamTimer > 0.5f) {
        if (CNAudio* audio = CNAudio::GetInstance()) {
            if (CPSmartPtr<CNSound> slam = audio->GetSound("slam")) {
                slam->Stop();
                slam->Rewind();
            }
        }
        m_driving.slamTimer = 0.0f;
    }
}

void CPPlayer::UpdateWreck(float dt) {
    if (m_condition.damage < kWreckDamage) return;
    CPCar* car = GetCar();
    if (m_driving.locked) {
        if (car) car->SetBrake(true);
        Show(FindObject("lflarerear").Get(), false);
        Show(FindObject("rflarerear").Get(), false);
        SetVisible(true);
        if ((m_identity.flags & kTrafficFlag) == 0) {
            m_condition.smokeTimer -= dt;
            if (m_condition.smokeTimer <= 0.0f) {
                m_condition.smokeTimer = kSmokeInterval;
                SPParticleDesc smoke;
                smoke.name = "smoke3car";
                smoke.position = GetPosition();
                smoke.velocity = D3DXVECTOR3(Uniform() * 1.7f, Uniform() * 1.7f, 3.0f + Uniform() * 0.4f);
                smoke.acceleration = D3DXVECTOR3(0.0f, 0.0f, -1.0f);
                smoke.size = 1000.0f;
                smoke.growth = 1.0f;
                smoke.life = 2.5f;
                smoke.fade = true;
                if (const auto& sink = Observers().particle) sink(smoke);
                if (CPParticlesManager* particles = GetParticlesManager()) particles->EmitParticle(smoke);
            }
        }
        m_condition.dead = true;
    }
    if ((m_identity.flags & kOutsideLapsFlag) == 0) return;
    if (!m_condition.defeatSent) {
        m_condition.defeatSent = true;
        RouteCommandByName("game_interface", "show_message", "proigrish!");
        RouteCommandByName("jeep", "game_over", "");
    }
    // 666 marks the defeat as sent; a timer that jumped past the window never sends it.
    if (m_condition.defeatTimer == kDefeatSent) return;
    m_condition.defeatTimer += dt;
    if (m_condition.defeatTimer >= 3.0f && m_condition.defeatTimer <= 20.0f) {
        RouteCommandByName("main", "defeat", "");
        m_condition.defeatTimer = kDefeatSent;
    }
}

bool CPPlayer::Render(CPPerspectiveCamera* viewCamera, CPRenderBlock* block) {
    bool inView = false;
    const CPBoundingBox& box = GetVisibleBounds();
    if (viewCamera && viewCamera->IsInFrustum(box.minimum, box.maximum)) {
        inView = true;
        if (block) block->AddObjectTree(this);
        const D3DXVECTOR3 eye = viewCamera->eye - GetPosition();
        if (m_shadow && D3DXVec3LengthSq(&eye) < 10000.0f) {
            auto* data = dynamic_cast<CPPhysicData*>(GetPhysicData().Get());
            CPRender* render = GetRender();
            if (data && render) {
                if (!m_shadowTriangles) m_shadowTriangles = CPSmartPtr<SPTriangleSet>(new SPTriangleSet);
                const int count = std::clamp(data->GetCandidateCount(), 0, SPTriangleSet::kMaxTriangles);
                m_shadowTriangles->count = count;
                std::copy(data->Candidates(), data->Candidates() + count, m_shadowTriangles->triangles);
                render->ProjectDecal(m_shadow.Get(), GetWorldMatrix(), m_shadowTriangles);
            }
            if (block) block->AddObjectTree(m_shadow.Get());
        }
    }
    if (m_identity.isHuman) AdvanceFade(g_deltaTime);
    return inView;
}

bool CPPlayer::PrepareForRace() {
    m_standing.raceFlag = false;
    m_recovery.usedRespawn = false;
    m_standing.splineSegment = 0;
    m_condition.dead = false;
    m_condition.deathReported = false;
    m_recovery.respawnCount = 3;
    m_recovery.upsideDownTime = 0.0f;
    // Every race starts whole: health full, no damage, no wreck's smoke or defeat pending.
    m_condition.health = kFullHealth;
    m_condition.damage = 0.0f;
    m_condition.smokeTimer = 0.0f;
    m_condition.defeatSent = false;
    m_condition.defeatTimer = 0.0f;

    CPAnimationLibrary* library = CPAnimationLibrary::Instance();
    m_shadow = library ? library->LoadRenderDescription("shadow.rdf", 60) : CPSmartPtr<CPGameObject>();
    if (!m_shadow) return true;
    CPRenderObject* mesh = m_shadow->GetRenderObject();
    CPCar* car = GetCar();
    if (mesh && car) {
        if (CPEffectManager* effects = GetEffectManager()) {
            CPSmartPtr<CPMaterial> material;
            effects->GetMaterial(material, 60, "shadow.fx", {car->Description().shadowName});
            if (material) mesh->SetEffect(material);
        }
    }
    m_shadow->SetPhysicData(CPSmartPtr<IPPhysicData>());
    m_shadow->SetVisible(true);
    m_shadow->SetScript(CPSmartPtr<CPLuaScript>());
    m_shadow->SetStaticRecursive(true);
    for (const SPLevelOfDetail& lod : m_shadow->GetLevelsOfDetail())
        if (lod.object) lod.object->SetStaticRecursive(true);
    if (mesh) mesh->SetFillSkipped(false);
    return true;
}

void CPPlayer::MissedCheckpointHint() {
    CPLevel* level = CPLevel::GetInstance();
    // Once the race is over no checkpoint counts, so none is missed.
    if (!level || level->Racers().humanRacer.Get() != this || level->Clock().raceOver) return;
    const CPGameData* data = GetGameData();
    if (!data || data->helperFlags[5]) return;
    const int n = static_cast<int>(level->Checkpoints().checkpoints.size());
    if (n <= 0) return;
    int i = level->Checkpoints().nextCheckpoint;
    if (i < 0 || i >= n) i = 0;
    auto at = [&](int k) {
        const CPSmartPtr<CPGameObject>& object = level->Checkpoints().checkpoints[static_cast<std::size_t>(k)].object;
        return object ? object->GetPosition() : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    };
    const D3DXVECTOR3 A = at(i - 1 < 0 ? n - 1 : i - 1);
    const D3DXVECTOR3 B = at(i);
    const D3DXVECTOR3 E = at(i + 1 > n - 1 ? 0 : i + 1);
    const D3DXVECTOR3 PA = GetPosition() - A;
    const D3DXVECTOR3 BA = B - A;
    const D3DXVECTOR3 EB = E - B;
    if (D3DXVec3LengthSq(&PA) > D3DXVec3LengthSq(&BA) + 0.5f * D3DXVec3LengthSq(&EB))
        RouteCommandByName("helper", "helper_in", "6");
}
