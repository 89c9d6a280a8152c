// A racer's contacts: who attacks whom, shoves, the ground and the walls, and the sparks with
// their per-frame budget.

#include <gtest/gtest.h>

#include <vector>

#include "Framework/PGlobalTimer.h"
#include "Framework/PSettings.h"
#include "Platform/System/Random.h"
#include "Render/PRenderObject.h"
#include "Scene/PParticleDesc.h"
#include "Sound/NSound.h"
#include "World/Car/CarWorldFixture.h"
#include "World/Level/LevelParts.h"
#include "World/Racers/Contacts.h"
#include "World/Racers/PlayerParts.h"
#include "World/View/PRaceCamera.h"

namespace {

using namespace kxcar;

// Fixture that records every racer sound name and particle request through the player's static
// observers. It also sets the two process-wide counters the spark code shares and seeds the
// engine's random source with 3, so the randomly drawn spark counts come out the same on every
// run.
struct Contacts_ : CarWorld {
    Contacts_() {
        SPRacerObservers observers;
        observers.sound = [this](const std::string& name) { sounds.push_back(name); };
        observers.particle = [this](const SPParticleDesc& p) { particles.push_back(p); };
        CPPlayer::SetObservers(observers);
        g_psystems = 25;
        g_frameEventCount = 0;
        Platform::EngineSeed(3);
    }
    // The observers capture this fixture, so they are cleared on the way out; otherwise a later
    // test's sounds or particles would be written into vectors that no longer exist.
    ~Contacts_() override { CPPlayer::SetObservers({}); }

    // A racer whose body is a racer's (material 1) at the position, moving with the velocity.
    CPSmartPtr<CPPlayer> Racer(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity) {
        CPSmartPtr<CPPlayer> racer = MakeRacer("", false, 4, position);
        // The velocity is set on the rigid body only; the car does not know it until Sense runs.
        Body(racer)->SetVelocity(RbVec(velocity.x, velocity.y, velocity.z));
        return racer;
    }
    // Reaches the rigid body through the racer's physic data, which is cast to CPPhysicData and
    // used as it comes back.
    static RbRigidBody* Body(const CPSmartPtr<CPPlayer>& racer) {
        return dynamic_cast<CPPhysicData*>(racer->GetPhysicData().Get())->GetRigidBody();
    }
    // The cars learn their bodies' velocities.
    void Sense() {
        // Must run after the velocities are set and before Contacts::OnContact, because the
        // attacker choice and GetSpeed read what the car learned here, not the body directly.
        for (auto& racer : racers) racer->GetCar()->PhysicsTick(nullptr, kStep);
    }

    // A racer-against-racer contact, with both sides typed 1 and carrying material 1. The contact
    // point is the midpoint of the two cars: for A at (0,0,1) and B at (10,0,1) it is (5,0,1). The
    // normal and the relative velocity keep their defaults.
    RbCollisionInfo CarContact(const CPSmartPtr<CPPlayer>& a, const CPSmartPtr<CPPlayer>& b) {
        RbCollisionInfo info;
        info.bodyA = Body(a);
        info.bodyB = Body(b);
        info.typeA = 1;
        info.typeB = 1;
        info.materialA = 1;
        info.materialB = 1;
        const D3DXVECTOR3 mid = (a->GetPosition() + b->GetPosition()) * 0.5f;
        info.pointAWorld = RbVec(mid.x, mid.y, mid.z);
        return info;
    }

    // A racer-against-world contact: there is no second body, and material 0 stands on the B side.
    // The caller's point, normal and relative velocity decide whether this is a floor or a wall.
    RbCollisionInfo GroundContact(const CPSmartPtr<CPPlayer>& a, const D3DXVECTOR3& point, const D3DXVECTOR3& normal,
                                  const D3DXVECTOR3& relative) {
        RbCollisionInfo info;
        info.bodyA = Body(a);
        info.typeA = 1;
        info.materialA = 1;
        info.materialB = 0;
        info.pointAWorld = RbVec(point.x, point.y, point.z);
        info.normal = RbVec(normal.x, normal.y, normal.z);
        info.relativeVelocity = RbVec(relative.x, relative.y, relative.z);
        return info;
    }

    int Count(const char* name) const {
        int n = 0;
        for (const SPParticleDesc& p : particles) n += p.name == name;
        return n;
    }

    std::vector<std::string> sounds;
    std::vector<SPParticleDesc> particles;
};

// In all but one case, A is judged the attacker and B is knocked out, including both ties (neither
// heads for the other, both standing). The only exception is when B closes on an A that drives
// away; then A is the victim.
TEST_F(Contacts_, AttackerAndVictim) {
    struct Case {
        const char* what;
        D3DXVECTOR3 vA;
        D3DXVECTOR3 vB;
        bool aAttacks;
    };
    // A at the origin, B ten units along +x.
    const Case cases[] = {
        {"A heads for B, B crosses", D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 10, 0), true},
        {"B heads for A, A drives away", D3DXVECTOR3(-5, 0, 0), D3DXVECTOR3(-10, 0, 0), false},
        {"B heads for A, A crosses", D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(-10, 0, 0), true},
        {"both head for each other", D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(-10, 0, 0), true},
        {"neither heads for the other", D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(0, -10, 0), true},
        {"standing still", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The racer list is cleared so that Sense touches only this case's two cars.
        racers.clear();
        CPSmartPtr<CPPlayer> a = Racer(D3DXVECTOR3(0, 0, 1), c.vA);
        CPSmartPtr<CPPlayer> b = Racer(D3DXVECTOR3(10, 0, 1), c.vB);
        Sense();
        // A takedown marks the victim: both could attack, both may be taken down.
        for (auto* r : {a.Get(), b.Get()}) {
            r->GetCar()->SetFrontEffect(true);
            CPPlayerParts::Standing(r).raceFlag = true;
        }
        RbCollisionInfo info = CarContact(a, b);
        Contacts::OnContact(&info);
        // Exactly one of the two is knocked out in every case, so the pair of expectations names
        // the attacker.
        EXPECT_EQ(CPPlayerParts::Condition(b).knockedOut, c.aAttacks);
        EXPECT_EQ(CPPlayerParts::Condition(a).knockedOut, !c.aAttacks);
    }
}

// Each case removes one condition from the full set. The last case shows that a decided result
// does not count as the race being over.
TEST_F(Contacts_, ATakedownNeedsFrontFireRaceFlagAndARaceOn) {
    struct Case {
        const char* what;
        bool front;
        bool raceFlag;
        bool raceOver;
        bool crashed;
        bool takedown;
        bool resultDecided = false;
    };
    const Case cases[] = {
        {"all set", true, true, false, false, true},
        {"no front fire", false, true, false, false, false},
        {"victim not racing", true, false, false, false, false},
        {"race over", true, true, true, false, false},
        {"attacker wrecked", true, true, false, true, false},
        // A first place that a negative place to finish lets run on: the race is not over.
        {"a win run on", true, true, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        racers.clear();
        CPLevel level;
        // A fresh level per case gives each case its own clock with only these two flags set.
        CPLevelParts::Clock(level).raceOver = c.raceOver;
        CPLevelParts::Clock(level).resultDecided = c.resultDecided;
        CPSmartPtr<CPPlayer> a = Racer(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(20, 0, 0));
        CPSmartPtr<CPPlayer> b = Racer(D3DXVECTOR3(4, 0, 1), D3DXVECTOR3(0, 0, 0));
        Sense();
        a->GetCar()->SetFrontEffect(c.front);
        if (c.crashed) a->GetCar()->SetCrashed(true);
        CPPlayerParts::Standing(b).raceFlag = c.raceFlag;
        RbCollisionInfo info = CarContact(a, b);
        Contacts::OnContact(&info);
        EXPECT_EQ(CPPlayerParts::Condition(b).knockedOut, c.takedown);
        // A takedown also crashes the victim's car; a refused one leaves it whole.
        EXPECT_EQ(b->GetCar()->IsCrashed(), c.takedown);
        if (c.takedown) {
            // The victim rolls about the flat axis across the line between the cars.
            const RbVector L = Body(b)->GetAngularMomentum();
            // A drives along +x toward B, so the line between the cars is x and the flat axis
            // across it is y: no x momentum, and positive y momentum.
            EXPECT_NEAR(L.x, 0.0f, 1e-3f);
            EXPECT_GT(L.y, 0.0f);
        }
    }
}

// The attacker has no front effect, so the contact is a shove and never a takedown.
TEST_F(Contacts_, AShovePushesAndSpinsTheVictim) {
    CPSmartPtr<CPPlayer> a = Racer(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(10, 5, 0));
    CPSmartPtr<CPPlayer> b = Racer(D3DXVECTOR3(4, 0, 1), D3DXVECTOR3(0, 0, 0));
    Sense();
    const float s = a->GetCar()->GetSpeed();
    const RbVector before = Body(b)->GetVelocity();
    RbCollisionInfo info = CarContact(a, b);
    Contacts::OnContact(&info);
    const RbVector after = Body(b)->GetVelocity();
    // Impulse s along +x on a body of mass 10 (divided by "weight_div").
    const float mass = Body(b)->GetMass();
    EXPECT_NEAR(after.x - before.x, s / mass, 1e-3f);
    // The impulse follows the line between the cars (+x), not A's velocity (10,5), so B gains no y
    // velocity.
    EXPECT_NEAR(after.y - before.y, 0.0f, 1e-4f);
    // Spin about z by twice the attacker's angle times its speed.
    const float alpha = std::acos(10.0f / std::sqrt(125.0f));
    const RbVector L = Body(b)->GetAngularMomentum();
    EXPECT_NEAR(std::fabs(L.z), 2.0f * alpha * s, 1e-2f);
    EXPECT_FALSE(CPPlayerParts::Condition(b).knockedOut);
}

TEST_F(Contacts_, AFloorContactDentsAndAsksForSparks) {
    CPSmartPtr<CPPlayer> a = Racer(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(5, 0, 0));
    Sense();
    // A dentable mesh whose one part covers the car.
    CPSmartPtr<CPRenderObject> mesh(new CPRenderObject(a.Get()));
    mesh->SetDeformable(true);
    SPDamagePart part;
    part.box = CPOrientedBox(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 2, 0.5f));
    part.box.Update();
    mesh->DamageParts().push_back(part);
    // The damage parts are reached through the racer's mesh attachment, which is why the mesh is
    // attached as KindMesh.
    a->SetAttachment(CPSmartPtr<IPMMObject>(mesh.Get()), IPSceneObject::KindMesh);
    RbCollisionInfo info = GroundContact(a, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 100));
    Contacts::OnContact(&info);
    EXPECT_FLOAT_EQ(mesh->DamageParts()[0].damage, 0.8f);
    // trunc(25 x 0.8 x 0.5) = 10 asked: between 5 and 10 emitted.
    EXPECT_GE(Count("iskra"), 5);
    EXPECT_LE(Count("iskra"), 10);
    // A contact whose normal points straight up is a floor contact: it dents and sparks but
    // neither marks the racer touched nor plays a sound.
    EXPECT_FALSE(CPPlayerParts::Condition(a).touched);
    EXPECT_TRUE(sounds.empty());
}

// The wall normal (-1,0,0) faces the car's +x side. Velocity (8,2,0) has a +x part and is pushed
// back; (-3,8,0) already moves away and keeps its velocity.
TEST_F(Contacts_, AWallContactPushesOnlyACarMovingIntoIt) {
    struct Case {
        const char* what;
        D3DXVECTOR3 velocity;
        bool push;
    };
    // The wall touches the car on its +x side.
    const Case cases[] = {
        {"into the wall", D3DXVECTOR3(8, 2, 0), true},
        {"grazing away", D3DXVECTOR3(-3, 8, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        racers.clear();
        sounds.clear();
        CPSmartPtr<CPPlayer> a = Racer(D3DXVECTOR3(0, 0, 1), c.velocity);
        Sense();
        const RbVector before = Body(a)->GetVelocity();
        RbCollisionInfo info = GroundContact(a, D3DXVECTOR3(1, 0, 1), D3DXVECTOR3(-1, 0, 0), D3DXVECTOR3(3, 0, 0));
        Contacts::OnContact(&info);
        // Both cases mark the racer touched; only the push plays a sound, and exactly one.
        EXPECT_TRUE(CPPlayerParts::Condition(a).touched);
        const RbVector after = Body(a)->GetVelocity();
        EXPECT_EQ(after.x < before.x, c.push);
        EXPECT_EQ(sounds.size(), c.push ? 1u : 0u);
    }
}

TEST_F(Contacts_, OnlyARacersBodyACounts) {
    CPSmartPtr<CPPlayer> a = Racer(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(10, 0, 0));
    CPSmartPtr<CPPlayer> b = Racer(D3DXVECTOR3(4, 0, 1), D3DXVECTOR3(0, 0, 0));
    Sense();
    const RbVector before = Body(b)->GetVelocity();
    RbCollisionInfo info = CarContact(a, b);
    // The contact is offered three times, each one disqualified: A's material is not a racer's,
    // then B's is not, then there is no info at all. None may move B or spark.
    info.materialA = 0;
    Contacts::OnContact(&info);
    info.materialA = 1;
    info.materialB = 2;
    Contacts::OnContact(&info);
    Contacts::OnContact(nullptr);
    // Exact equality, since nothing is allowed to touch B's body.
    EXPECT_EQ(Body(b)->GetVelocity().x, before.x);
    EXPECT_TRUE(particles.empty());
}

// The big spark count is 4|M| - 10, floored at 0 and capped by the passed 25. For speed 3 it is 2;
// for speed 10 it is 30, capped to 25. The small sparks are half of that in integer division (1
// and 12), so the calls return 3 and 37.
TEST_F(Contacts_, CollisionSparksNeedMotion) {
    struct Case {
        float speed;
        int most;
    };
    // 4 |M| - 10 limits the count.
    const Case cases[] = {{2.0f, 0}, {2.5f, 0}, {3.0f, 2}, {10.0f, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        particles.clear();
        // The frame budget is reset per case, so earlier cases do not use up the later cases'
        // allowance.
        g_frameEventCount = 0;
        const int n = Contacts::EmitCollisionSparks(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1),
                                                    D3DXVECTOR3(c.speed, 0, 0), 25, 0.0f, D3DXVECTOR3(0, 0, 0));
        EXPECT_EQ(Count("iskra"), c.most);
        EXPECT_EQ(Count("iskra_small"), c.most / 2);
        EXPECT_EQ(n, c.most + c.most / 2);
    }
}

TEST_F(Contacts_, SparksShareTheFrameBudget) {
    // With 30 of the frame's 40 events already used, at most 10 sparks may be asked for. Each
    // spark emitted is added to the counter.
    g_frameEventCount = 30;
    const int n = Contacts::EmitSparks(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0), 25, 0.0f);
    // At most 40 - 30 asked for.
    EXPECT_LE(n, 10);
    EXPECT_GE(n, 5);
    EXPECT_EQ(g_frameEventCount, 30 + n);
    g_frameEventCount = 40;
    // Once the counter reaches 40, both kinds of spark are refused, even at a speed of 50 whose
    // uncapped count would be 190.
    EXPECT_EQ(Contacts::EmitSparks(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0), 25, 0.0f), 0);
    EXPECT_EQ(Contacts::EmitCollisionSparks(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(50, 0, 0), 25, 0.0f,
                                            D3DXVECTOR3(0, 0, 0)),
              0);
    // Only the first call in this test emits, so these checks cover its sparks alone.
    for (const SPParticleDesc& p : particles) {
        EXPECT_TRUE(p.fade);
        EXPECT_TRUE(p.bounce);
        EXPECT_FLOAT_EQ(p.floor, 0.05f);
    }
}

TEST_F(Contacts_, TheWorldInstallsTheHandler) {
    RbSimulator* simulator = physics.GetSimulator();
    ASSERT_NE(simulator, nullptr);
    // The setter hands back the handler it replaces, which shows the world had installed
    // Contacts::OnContact.
    EXPECT_EQ(simulator->SetCollisionCallback(nullptr), &Contacts::OnContact);
}

TEST_F(Contacts_, TakedownsAndTheHuman) {
    struct Case {
        const char* what;
        bool attackerIsPlayer;
        bool victimIsPlayer;
        const char* message;
    };
    const Case cases[] = {
        {"the human takes down", true, false, "takedown1"},
        {"the human is taken down", false, true, "takedown2"},
        {"two opponents", false, false, nullptr},
    };
    // The time scale and the sound frequency factor are restored after each case, so every case
    // and later test starts at normal speed whatever a takedown involving the human changes.
    const float oldScale = g_timeScale;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        racers.clear();
        router.sent.clear();
        CPLevel level;
        // The takedown view is recorded on this camera, so one must exist before the contact.
        CPLevelParts::Cameras(level).camera = CPSmartPtr<CPCamera>(new CPCamera);
        CPSmartPtr<CPPlayer> a = Racer(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(20, 0, 0));
        CPSmartPtr<CPPlayer> b = Racer(D3DXVECTOR3(4, 0, 1), D3DXVECTOR3(0, 0, 0));
        Sense();
        a->GetCar()->SetFrontEffect(true);
        CPPlayerParts::Recovery(a).respawnCount = 1;
        CPPlayerParts::Standing(b).raceFlag = true;
        b->GetCar()->SetNitroMeter(0.5f);
        if (c.attackerIsPlayer) CPLevelParts::Racers(level).player = a.Get();
        if (c.victimIsPlayer) CPLevelParts::Racers(level).player = b.Get();
        RbCollisionInfo info = CarContact(a, b);
        Contacts::OnContact(&info);
        EXPECT_TRUE(CPPlayerParts::Condition(b).knockedOut);
        int messages = 0;
        for (const auto& sent : router.sent)
            messages += sent.target == "game_interface" && sent.command == "show_message" &&
                        (c.message && sent.params == c.message);
        EXPECT_EQ(messages, c.message ? 1 : 0);
        EXPECT_EQ(CPLevelParts::Cameras(level).camera->takedownOn, c.message != nullptr);
        EXPECT_EQ(CPLevelParts::Cameras(level).camera->takedownTarget, c.message ? b.Get() : nullptr);
        // Only when the human is the attacker does its respawn count go from 1 to 2 and the
        // victim's nitro meter drop from 0.5 to 0.
        EXPECT_EQ(CPPlayerParts::Recovery(a).respawnCount, c.attackerIsPlayer ? 2 : 1);
        EXPECT_FLOAT_EQ(b->GetCar()->GetNitroMeter(), c.attackerIsPlayer ? 0.0f : 0.5f);
        g_timeScale = oldScale;
        CNSound::SetGlobalFrequencyFactor(1.0f);
    }
}

// A has no front effect, so every case is a shove. The camera shakes only when the human is in it
// and no takedown view is running.
TEST_F(Contacts_, AShoveWithTheHumanShakesTheCamera) {
    struct Case {
        const char* what;
        int player; // 0 none, 1 attacker, 2 victim
        bool takedownRunning;
        bool shakes;
    };
    const Case cases[] = {
        {"attacker", 1, false, true},
        {"victim", 2, false, true},
        {"neither", 0, false, false},
        {"takedown view running", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        racers.clear();
        CPLevel level;
        CPLevelParts::Cameras(level).camera = CPSmartPtr<CPCamera>(new CPCamera);
        // A takedown view already running suppresses the shake even with the human involved.
        CPLevelParts::Cameras(level).camera->takedownOn = c.takedownRunning;
        CPSmartPtr<CPPlayer> a = Racer(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(10, 0, 0));
        CPSmartPtr<CPPlayer> b = Racer(D3DXVECTOR3(4, 0, 1), D3DXVECTOR3(0, 0, 0));
        Sense();
        if (c.player == 1) CPLevelParts::Racers(level).player = a.Get();
        if (c.player == 2) CPLevelParts::Racers(level).player = b.Get();
        RbCollisionInfo info = CarContact(a, b);
        Contacts::OnContact(&info);
        EXPECT_EQ(CPLevelParts::Cameras(level).camera->shakeOn, c.shakes);
    }
}

} // namespace
