/*
 * Turns the physics simulator's collision reports into race effects. OnContact sorts each report
 * by the materials of its two bodies. Racer against racer goes to CarAgainstCar, which picks
 * attacker and victim from their headings and then either performs a takedown or shoves the
 * victim. Racer against ground goes to CarAgainstGround, which dents the mesh, throws sparks and
 * pushes the car back off walls. Both end in the two public spark emitters, which share the
 * per-frame counter g_frameEventCount against kSparkBudget, and every sound and particle is shown
 * to the CPPlayer observers as well as played or emitted.
 */
#include "World/Racers/Contacts.h"

#include <algorithm>
#include <cmath>

#include "Framework/CommandRouter.h"
#include "Framework/PGlobalTimer.h"
#include "Framework/PSettings.h"
#include "Physics/RbBody.h"
#include "Platform/Math/D3DXMath.h"
#include "Platform/System/Random.h"
#include "Render/PRenderObject.h"
#include "Scene/PParticleDesc.h"
#include "Scene/PParticlesManager.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"
#include "World/Binding/PPhysicData.h"
#include "World/Car/PCar.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PPlayer.h"
#include "World/View/PRaceCamera.h"

namespace {

// The race camera's share of a contact; nothing without a level or its camera.
namespace RacerCamera {
CPCamera* Current() {
    CPLevel* level = CPLevel::GetInstance();
    return level ? level->Cameras().camera.Get() : nullptr;
}
// The target is set before the view starts, so the camera's takedown view begins already aimed at
// the victim.
void StartTakedownView(CPPlayer* victim) {
    if (CPCamera* camera = Current()) {
        camera->takedownTarget = victim;
        camera->StartTakedownView();
    }
}
void StartShake() {
    if (CPCamera* camera = Current()) camera->StartShake();
}
bool TakedownViewRunning() {
    CPCamera* camera = Current();
    return camera && camera->takedownOn;
}
} // namespace RacerCamera

// Divides the engine's random number by 32767. It feeds every random choice in this file, so each
// call advances the same sequence.
float Uniform() { return static_cast<float>(Platform::EngineRand()) / 32767.0f; }
// Stretches Uniform onto a symmetric range: 0 gives -1, 0.5 gives 0, 1 gives 1.
float Signed() { return 2.0f * Uniform() - 1.0f; }

D3DXVECTOR3 ToDx(const RbVector& v) { return D3DXVECTOR3(v.x, v.y, v.z); }
RbVector ToRb(const D3DXVECTOR3& v) { return RbVec(v.x, v.y, v.z); }

// A zero vector comes back as zero instead of being divided by its zero length.
D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out(0.0f, 0.0f, 0.0f);
    if (D3DXVec3LengthSq(&v) > 0.0f) D3DXVec3Normalize(&out, &v);
    return out;
}

// Drops the height before normalising, so the result lies in the ground plane; a purely vertical
// input gives the zero vector.
D3DXVECTOR3 Flat(const D3DXVECTOR3& v) { return Normalized(D3DXVECTOR3(v.x, v.y, 0.0f)); }

// The body's user data is the scene object; dynamic_cast yields null for any object that is not a
// racer, so non-racer bodies drop out here.
CPPlayer* RacerOf(void* body) {
    if (!body) return nullptr;
    auto* object = static_cast<CPGameObject*>(static_cast<RbBody*>(body)->GetUserData());
    return dynamic_cast<CPPlayer*>(object);
}

RbRigidBody* RigidBodyOf(CPPlayer* racer) {
    auto* data = dynamic_cast<CPPhysicData*>(racer->GetPhysicData().Get());
    return data ? data->GetRigidBody() : nullptr;
}

// Only x, y and z of the car's four-component velocity are kept.
D3DXVECTOR3 VelocityOf(const CPPlayer* racer) {
    float v[4];
    racer->GetVelocity(v);
    return D3DXVECTOR3(v[0], v[1], v[2]);
}

// The lowest wheel contact of the first four wheels; the given height without wheels.
float WheelFloor(const CPCar* car, float fallback) {
    if (!car) return fallback;
    const int wheels = std::min(4, car->GetWheelCount());
    if (wheels <= 0) return fallback;
    float floor = car->GetContactPoint(0).z;
    for (int i = 1; i < wheels; ++i) floor = std::min(floor, car->GetContactPoint(i).z);
    return floor;
}

// Signed angle between a flat heading and the flat direction to the other car: negative when
// the direction's cross product with the heading points up.
float SignedAngle(const D3DXVECTOR3& f, const D3DXVECTOR3& g) {
    // Clamping the dot product guards acos against rounding just past ±1. Example: f = (1,0,0) and
    // g = (0,1,0) give a = π/2 and crossZ = -1, so the result is +π/2; g = (0,-1,0) gives crossZ =
    // 1 and -π/2.
    const float a = std::acos(std::clamp(f.x * g.x + f.y * g.y + f.z * g.z, -1.0f, 1.0f));
    const float crossZ = g.x * f.y - g.y * f.x;
    return crossZ > 0.0f ? -a : a;
}

// Compares against the threshold 5625 exactly as GetHumanDistance reports it; effects are only
// made for contacts that close to the human.
bool NearHuman(const CPCar* car) { return car && car->GetHumanDistance() < 5625.0f; }

void PlayHitSound(CPCar* car, int k, const D3DXVECTOR3& at, const D3DXVECTOR3& velocity) {
    if (!car) return;
    // The observer hears "hit1" to "hit5" for k from 0 to 4, even when the car's sound is missing
    // or already playing.
    if (const auto& sink = CPPlayer::Observers().sound) sink("hit" + std::to_string(k + 1));
    // The pitch is drawn whether the sound plays or not: whether it is still playing depends on
    // how far the sound device's own thread has got, and the engine's numbers drawn after it (the
    // dust, the sparks) must not, or one race played twice on the fixed clock is not the same race.
    const float pitch = 0.8f + 0.4f * Uniform();
    CPSmartPtr<CNSound> sound = car->Sounds().hit[k];
    if (!sound || sound->IsPlaying()) return;
    if (CNAudio* audio = CNAudio::GetInstance())
        audio->SetSoundPosition(sound, D3DVECTOR{at.x, at.y, at.z}, D3DVECTOR{velocity.x, velocity.y, velocity.z});
    // The pitch falls between 0.8 and 1.2 and is scaled by the global time scale, so slowed time
    // also lowers the sound.
    sound->SetFrequencyFactor(pitch * g_timeScale);
    sound->Play(0, 0);
}

void Emit(const SPParticleDesc& desc) {
    // The observer sees each particle before the manager emits it, and it sees it even when there
    // is no particle manager.
    if (const auto& sink = CPPlayer::Observers().particle) sink(desc);
    if (CPParticlesManager* particles = GetParticlesManager()) particles->EmitParticle(desc);
}

SPParticleDesc Spark(const char* name, const D3DXVECTOR3& position, float floor, bool stretched) {
    SPParticleDesc spark;
    spark.name = name;
    spark.position = position;
    spark.acceleration = D3DXVECTOR3(0.0f, 0.0f, -9.8f);
    spark.fade = true;
    spark.stretched = stretched;
    // The floor is raised 0.05 above the given height, so a bouncing spark rests just above the
    // lowest wheel contact.
    spark.floor = floor + 0.05f;
    spark.bounce = true;
    return spark;
}

void CarAgainstCar(const RbCollisionInfo& info, CPPlayer* a, CPPlayer* b) {
    CPCar* carA = a->GetCar();
    CPCar* carB = b->GetCar();
    if (!carA || !carB) return;
    CPLevel* level = CPLevel::GetInstance();
    const D3DXVECTOR3 vA = VelocityOf(a);
    const D3DXVECTOR3 vB = VelocityOf(b);
    const D3DXVECTOR3 fA = Flat(vA);
    const D3DXVECTOR3 fB = Flat(vB);
    const D3DXVECTOR3 gAB = Flat(b->GetPosition() - a->GetPosition());
    const D3DXVECTOR3 gBA = Flat(a->GetPosition() - b->GetPosition());
    const float alphaB = SignedAngle(fB, gBA);
    const float alphaA = SignedAngle(fA, gAB);
    const float halfPi = 1.5707964f;
    // B counts as the attacker only when B heads within 90° of A while A heads more than 90° away
    // from B, that is, B runs into A from behind. Every other case, head-on and side-by-side
    // included, makes A the attacker.
    const bool bAttacks = std::fabs(alphaB) < halfPi && std::fabs(alphaA) > halfPi;
    CPPlayer* attacker = bAttacks ? b : a;
    CPPlayer* victim = bAttacks ? a : b;
    CPCar* attackerCar = bAttacks ? carB : carA;
    CPCar* victimCar = bAttacks ? carA : carB;
    const float alpha = bAttacks ? alphaB : alphaA;
    const float s = attackerCar->GetSpeed();
    const D3DXVECTOR3 contact = ToDx(info.pointAWorld);
    const D3DXVECTOR3 attackerVelocity = bAttacks ? vB : vA;
    RbRigidBody* victimBody = RigidBodyOf(victim);
    const bool raceOver = level && level->Clock().raceOver;
    CPGameObject* player = level ? level->Racers().player : nullptr;

    // A takedown needs an attacker still running, its front effect on, a victim holding the race
    // flag, and a race not yet over. Otherwise the contact is an ordinary shove.
    if (!attackerCar->IsCrashed() && attackerCar->GetFrontEffect() && victim->Standing().raceFlag && !raceOver) {
        const D3DXVECTOR3 n = Normalized(victim->GetPosition() - attacker->GetPosition());
        // The spin grows with the attacker's speed s. Example: s = 20 and n = (1,0,0) give an
        // angular momentum of (0, 220, 0).
        if (victimBody) victimBody->SetAngularMomentum(RbVec(-n.y * 11.0f * s, n.x * 11.0f * s, n.z * 11.0f * s));
        victimCar->SetCrashed(true);
        victim->KnockOut();
        if (attacker == player) {
            RacerCamera::StartTakedownView(victim);
            RouteCommandByName("stripes_new", "start", "");
            attacker->GrantRespawn();
            RouteCommandByName("game_interface", "show_message", "takedown1");
            victimCar->SetNitroMeter(0.0f);
        } else if (victim == player) {
            RouteCommandByName("game_interface", "show_message", "takedown2");
            RacerCamera::StartTakedownView(victim);
            RouteCommandByName("stripes_new", "start", "");
        }
        if (NearHuman(attackerCar)) {
            const D3DXVECTOR3 M =
                0.5f * D3DXVECTOR3(attackerVelocity.x, attackerVelocity.y, attackerVelocity.z + 10.0f);
            Contacts::EmitCollisionSparks(contact, D3DXVECTOR3(0.0f, 0.0f, 1.0f), M, g_psystems,
                                          WheelFloor(attackerCar, contact.z), attacker->GetPosition());
        }
        // A takedown returns here, so the victim gets no extra shove or shake.
        return;
    }

    // k is drawn on every shove, before the NearHuman test decides whether a sound plays.
    const int k = Platform::EngineRand() % 5;
    const D3DXVECTOR3 d = Flat(victim->GetPosition() - attacker->GetPosition());
    if (victimBody) {
        // The push runs along the flat line from attacker to victim, scaled by the attacker's
        // speed. The spin about the vertical axis is 2·alpha·s; for example, alpha = 0.5 and s =
        // 20 give 20.
        victimBody->ApplyImpulse(ToRb(d * s));
        victimBody->SetAngularMomentumAlone(RbVec(0.0f, 0.0f, 2.0f * alpha * s));
    }
    // A shake is skipped while the takedown view runs, so it cannot disturb that view.
    if ((attacker == player || victim == player) && !RacerCamera::TakedownViewRunning()) RacerCamera::StartShake();
    if (NearHuman(attackerCar)) {
        PlayHitSound(victimCar, k, contact, VelocityOf(victim));
        Contacts::EmitCollisionSparks(contact, D3DXVECTOR3(0.0f, 0.0f, 1.0f), 0.5f * attackerVelocity, g_psystems,
                                      WheelFloor(attackerCar, contact.z), attacker->GetPosition());
    }
}

void CarAgainstGround(const RbCollisionInfo& info, CPPlayer* racer) {
    CPCar* car = racer->GetCar();
    const D3DXVECTOR3 c = ToDx(info.pointAWorld);
    const D3DXVECTOR3 v = VelocityOf(racer);
    const D3DXVECTOR3 rv = ToDx(info.relativeVelocity);
    const float lengthSq = D3DXVec3LengthSq(&rv);
    // Tiny relative speeds count as no impact, which keeps sqrt away from zero. Example: a
    // relative speed of 50 gives an impact of 0.4.
    const float impact = lengthSq < 1e-6f ? 0.0f : std::sqrt(lengthSq) * 0.008f;
    const D3DXVECTOR3 d = Normalized(racer->GetPosition() - c);
    const D3DXVECTOR3 normal = ToDx(info.normal);
    // Only an exactly vertical normal counts as the floor; any tilt at all makes the contact a
    // wall touch and marks the racer.
    const bool floorContact = normal.x == 0.0f && normal.y == 0.0f && normal.z != 0.0f;
    if (!floorContact) racer->MarkTouched();
    // The body itself on the ground: it scrapes there rather than gliding on.
    if (car) car->NoteBodyOnGround(normal);

    if (CPRenderObject* mesh = racer->GetRenderObject()) mesh->ApplyImpactDeformation(c, d, impact);
    // The sparks fly back against the horizontal motion and lift by 0.45 of its larger horizontal
    // component. Example: v = (20,0,0) gives (-20,0,9), which normalises and scales to about
    // (-9.12, 0, 4.10).
    const D3DXVECTOR3 D = 10.0f * Normalized(D3DXVECTOR3(-v.x, -v.y, 0.45f * std::max(std::fabs(v.x), std::fabs(v.y))));
    // Example: g_psystems = 100 and an impact of 0.4 ask for 20 sparks; EmitSparks then emits half
    // of that to all of it.
    const int count = static_cast<int>(static_cast<float>(g_psystems) * impact * 0.5f);
    Contacts::EmitSparks(c, normal, D, count, WheelFloor(car, c.z));
    if (floorContact) return;

    const D3DXVECTOR3 h = Flat(racer->GetPosition() - c);
    const D3DXVECTOR3 vn = Normalized(v);
    // 90 degrees or more between the way out of the wall and the motion: moving into it.
    if (h.x * vn.x + h.y * vn.y + h.z * vn.z <= 0.0f) {
        const int k = Platform::EngineRand() % 5;
        // The push goes away from the wall and scales with the car's speed; without a car it is
        // zero, though the sound is still tried.
        if (RbRigidBody* body = RigidBodyOf(racer)) body->ApplyImpulse(ToRb(h * (car ? car->GetSpeed() : 0.0f)));
        PlayHitSound(car, k, c, v);
    }
}

} // namespace

namespace Contacts {

void OnContact(RbCollisionInfo* info) {
    // Only reports whose body A has material 1 go further. Material 1 on body B means car against
    // car, 0 means ground, and any other material is ignored.
    if (!info || info->materialA != 1) return;
    CPPlayer* a = RacerOf(info->bodyA);
    if (!a) return;
    if (info->materialB == 1) {
        // Body B of a terrain contact is a shape, never a racer's body.
        CPPlayer* b = info->typeB == 0 ? nullptr : RacerOf(info->bodyB);
        // A racer touching its own body is skipped.
        if (b && b != a) CarAgainstCar(*info, a, b);
    } else if (info->materialB == 0) {
        CarAgainstGround(*info, a);
    }
}

int EmitSparks(const D3DXVECTOR3& point, const D3DXVECTOR3&, const D3DXVECTOR3& direction, int count, float floor) {
    // When the request would overrun the frame's budget, only the remainder is used. Example:
    // count 30 with 20 events already spent gives c = 20. A spent budget makes c zero or negative,
    // so no sparks are emitted and 0 is returned.
    const int c = count + g_frameEventCount > kSparkBudget ? kSparkBudget - g_frameEventCount : count;
    // The count falls between half of c and all of c; c = 20 gives 10 to 20 sparks.
    const int n = static_cast<int>((1.0f + Uniform()) / 2.0f * static_cast<float>(c));
    for (int i = 0; i < n; ++i) {
        ++g_frameEventCount;
        const D3DXVECTOR3 offset(Uniform() - 0.5f, Uniform() - 0.5f, Uniform() - 0.5f);
        SPParticleDesc spark = Spark("iskra", point + offset, floor, true);
        spark.velocity = 2.0f * (1.0f + Uniform()) * direction;
        // Each spark also gets a random share of drag against its own velocity, on top of gravity.
        spark.acceleration = -Uniform() * spark.velocity + D3DXVECTOR3(0.0f, 0.0f, -9.8f);
        spark.size = 0.16f + 0.08f * Uniform();
        spark.life = 1.0f + Uniform();
        Emit(spark);
    }
    return std::max(n, 0);
}

int EmitCollisionSparks(const D3DXVECTOR3& point, const D3DXVECTOR3&, const D3DXVECTOR3& motion, int count, float floor,
                        const D3DXVECTOR3&) {
    // The budget is checked once, against count, before both loops run.
    int c = count + g_frameEventCount > kSparkBudget ? kSparkBudget - g_frameEventCount : count;
    const float speed = D3DXVec3Length(&motion);
    // Slow contacts are cut down here: a speed of 5 allows at most 10 large sparks, and a speed of
    // 2.5 or less allows none.
    c = std::min(c, static_cast<int>(std::max(4.0f * speed - 10.0f, 0.0f)));
    int emitted = 0;
    auto one = [&](const char* name, bool stretched) {
        ++g_frameEventCount;
        SPParticleDesc spark = Spark(name, point, floor, stretched);
        const float r1 = Uniform();
        const float r2 = Uniform();
        const D3DXVECTOR3 scatter(Signed(), Signed(), Signed());
        spark.velocity = (1.0f + r1) * motion + 2.0f * (1.0f + r2) * scatter;
        spark.size = 0.16f + 0.08f * Uniform();
        spark.life = 1.0f + Uniform();
        Emit(spark);
        ++emitted;
    };
    for (int i = 0; i < c; ++i) one("iskra", true);
    // Half as many small, unstretched sparks follow the large ones, so c = 10 returns 15.
    for (int i = 0; i < c / 2; ++i) one("iskra_small", false);
    return emitted;
}

} // namespace Contacts
