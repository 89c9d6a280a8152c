// The racer's frame update, its setters and its drawing.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Framework/PGlobalTimer.h"
#include "Platform/Audio/NullAudio.h"
#include "Platform/Audio/WaveFixture.h"
#include "Platform/Math/D3DXMath.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "Render/PRenderObject.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"
#include "World/Car/CarWorldFixture.h"
#include "World/Level/LevelParts.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PlayerParts.h"
#include "support/TempDir.h"

namespace {

using namespace kxcar;

// Fixture on the car world whose Count tallies the router's recorded messages, which is how the
// tests see what a racer told the menus and the helper.
struct RacerUpdate : CarWorld {
    int Count(const std::string& target, const std::string& command, const std::string& params) const {
        int n = 0;
        // Only exact matches on all three fields add one; repeated messages each count, so the
        // tests can check that a warning went out once and not every frame.
        for (const auto& c : router.sent) n += c.target == target && c.command == command && c.params == params;
        return n;
    }
    // The car learns its body's velocity.
    static void Sense(CPPlayer& racer, const D3DXVECTOR3& v) {
        // The velocity goes straight onto the body, and one car physics tick at the fixture step
        // passes it to the car, so the racer's next Update sees that speed without a world step.
        RbRigidBody* body = racer.GetCar()->GetRigidBody();
        body->SetVelocity(RbVec(v.x, v.y, v.z));
        racer.GetCar()->PhysicsTick(nullptr, kStep);
    }
};

// Super nitro counts down by each frame's time: 0.05 - 0.02 leaves 0.03 with the fire still lit,
// and the next 0.05 runs it out and turns the front effect off.
TEST_F(RacerUpdate, SuperNitroRunsOutAndTheFrontFireGoes) {
    CPSmartPtr<CPPlayer> racer = MakeRacer("", false);
    CPPlayerParts::Driving(racer).superNitroTime = 0.05f;
    racer->GetCar()->SetFrontEffect(true);
    racer->Update(0.02f);
    EXPECT_TRUE(racer->GetCar()->GetFrontEffect());
    EXPECT_NEAR(CPPlayerParts::Driving(racer).superNitroTime, 0.03f, 1e-6f);
    racer->Update(0.05f);
    EXPECT_FALSE(racer->GetCar()->GetFrontEffect());
}

// Computer at 11 is above 10 and charges, at 9 does not; the human at 11 is below 13.7 and does
// not, at 14 it does.
TEST_F(RacerUpdate, TheBoostThresholdIsTenForComputerCars) {
    struct Case {
        bool human;
        float speed;
        bool charges;
    };
    // The human's threshold is 13.7 times the car's factor (1 here); a computer car's is 10.
    const Case cases[] = {{false, 11.0f, true}, {false, 9.0f, false}, {true, 11.0f, false}, {true, 14.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.human ? "human " : "computer ") + std::to_string(c.speed));
        // Each case gets a fresh racer, so no earlier racer's car stays in the world.
        racers.clear();
        CPSmartPtr<CPPlayer> racer = MakeRacer("", c.human, 4, D3DXVECTOR3(0, 0, 5));
        CPPlayerParts::Identity(racer).isHuman = c.human;
        // Super nitro time, charge, a full meter and nitro on are all set, so only the sensed
        // speed decides whether the charge grows.
        CPPlayerParts::Driving(racer).superNitroTime = 5.0f;
        CPPlayerParts::Driving(racer).superNitroCharge = 0.5f;
        racer->GetCar()->SetNitroMeter(1.0f);
        racer->GetCar()->SetNitro(1.0f);
        Sense(*racer, D3DXVECTOR3(c.speed, 0, 0));
        const float dt = 0.01f;
        racer->Update(dt);
        // Charging adds exactly the frame's time, 0.5 + 0.01 = 0.51; below the threshold the
        // charge drops to zero rather than shrinking by dt.
        EXPECT_FLOAT_EQ(CPPlayerParts::Driving(racer).superNitroCharge, c.charges ? 0.5f + dt : 0.0f);
    }
}

// A bare racer rolled about x: level (0) and on its side (a quarter turn) do not count, 2.2 and a
// half turn do, and each counting frame adds its 0.25 s.
TEST_F(RacerUpdate, UpsideDownTimeNeedsMoreThanAQuarterTurnPastLevel) {
    struct Case {
        float roll;
        bool counts;
    };
    // On its side the up axis is flat: never upside down.
    const Case cases[] = {{0.0f, false}, {1.5707964f, false}, {2.2f, true}, {3.14159265f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roll);
        CPSmartPtr<CPPlayer> racer(new CPPlayer);
        D3DXQUATERNION q;
        const D3DXVECTOR3 x(1.0f, 0.0f, 0.0f);
        D3DXQuaternionRotationAxis(&q, &x, c.roll);
        racer->SetRotation(q);
        racer->Update(0.25f);
        EXPECT_FLOAT_EQ(CPPlayerParts::Recovery(racer).upsideDownTime, c.counts ? 0.25f : 0.0f);
    }
}

TEST_F(RacerUpdate, EngineTemperatureWarnsOnCrossingsOnly) {
    CPSmartPtr<CPPlayer> racer(new CPPlayer);
    CPPlayerParts::Driving(racer).engineTemperature = 0.5f;
    CPPlayerParts::Driving(racer).engineHeatRate = 0.3f;
    CPPlayerParts::Driving(racer).engineCoolRate = 0.3f;
    CPPlayerParts::Driving(racer).throttle = 1.0f;
    // 0.5 + 0.3: exactly 0.8 is hot.
    racer->Update(1.0f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Driving(racer).engineTemperature, 0.8f);
    EXPECT_EQ(Count("gamemenu", "engine_temp", "1"), 1);
    // 0.8 + 0.3 would pass 1, but the temperature stops at 1.0, and no second warning is sent.
    racer->Update(1.0f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Driving(racer).engineTemperature, 1.0f);
    EXPECT_EQ(Count("gamemenu", "engine_temp", "1"), 1);
    CPPlayerParts::Driving(racer).throttle = 0.0f;
    // Two cooling seconds at 0.3 bring it from 1.0 to 0.4, and the all-clear is sent once.
    racer->Update(1.0f);
    racer->Update(1.0f);
    EXPECT_EQ(Count("gamemenu", "engine_temp", "0"), 1);
    // A long cool floors the temperature at zero.
    racer->Update(100.0f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Driving(racer).engineTemperature, 0.0f);
    // Reverse throttle heats too; the start rates take 40 s to the warning.
    CPSmartPtr<CPPlayer> fresh(new CPPlayer);
    CPPlayerParts::Driving(fresh).throttle = -1.0f;
    // The one warning counted here is the first racer's; 39 s of full reverse bring no new one,
    // and the fortieth second does.
    for (int i = 0; i < 39; ++i) fresh->Update(1.0f);
    EXPECT_EQ(Count("gamemenu", "engine_temp", "1"), 1);
    fresh->Update(1.01f);
    EXPECT_EQ(Count("gamemenu", "engine_temp", "1"), 2);
}

// A dead racer's update leaves every later timer alone: no unlocked time, no bonus or fire
// countdown, and no engine heat despite full throttle.
TEST_F(RacerUpdate, ADeadRacerStopsAfterItsUpsideDownClock) {
    CPSmartPtr<CPPlayer> racer(new CPPlayer);
    CPPlayerParts::Condition(racer).dead = true;
    CPPlayerParts::Driving(racer).bonusTimer = 1.0f;
    CPPlayerParts::Weapons(racer).fireCooldown = 0.5f;
    CPPlayerParts::Driving(racer).throttle = 1.0f;
    racer->Update(0.1f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Recovery(racer).unlockedTime, 0.0f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Driving(racer).bonusTimer, 1.0f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Weapons(racer).fireCooldown, 0.5f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Driving(racer).engineTemperature, 0.0f);
}

TEST_F(RacerUpdate, TimersCountDown) {
    CPSmartPtr<CPPlayer> racer(new CPPlayer);
    CPPlayerParts::Driving(racer).bonusTimer = 4.0f;
    CPPlayerParts::Recovery(racer).respawnCooldown = 1.0f;
    CPPlayerParts::Weapons(racer).fireCooldown = 0.5f;
    CPPlayerParts::Condition(racer).touched = true;
    // One 0.1 s frame takes each timer down by 0.1, adds 0.1 of unlocked time and clears the
    // touched flag.
    racer->Update(0.1f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Driving(racer).bonusTimer, 3.9f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Recovery(racer).respawnCooldown, 0.9f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Weapons(racer).fireCooldown, 0.4f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Recovery(racer).unlockedTime, 0.1f);
    EXPECT_FALSE(CPPlayerParts::Condition(racer).touched);
    // A ready trigger stays ready.
    CPPlayerParts::Weapons(racer).fireCooldown = -0.25f;
    racer->Update(0.1f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Weapons(racer).fireCooldown, -0.25f);
    // Locked: no unlocked time.
    CPPlayerParts::Driving(racer).locked = true;
    // The second, unlocked frame took unlocked time to 0.2; the locked third leaves it there.
    racer->Update(0.1f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Recovery(racer).unlockedTime, 0.2f);
}

// Throttle and steering given to the racer reach its car only through Update; the second car,
// given the same controls directly, gives the values to compare.
TEST_F(RacerUpdate, ControlsReachTheCarEveryFrame) {
    CPSmartPtr<CPPlayer> racer = MakeRacer("", false);
    CPSmartPtr<CPPlayer> other = MakeRacer("", false, 4, D3DXVECTOR3(10, 0, 1));
    racer->SetCarParams(0.7f, -0.3f);
    racer->Update(kStep);
    other->GetCar()->SetControls(0.7f, -0.3f);
    EXPECT_FLOAT_EQ(racer->GetCar()->GetDriveInput(), other->GetCar()->GetDriveInput());
    EXPECT_FLOAT_EQ(racer->GetCar()->GetSteer(), other->GetCar()->GetSteer());
    // Rules out both cars simply reading zero.
    EXPECT_NE(racer->GetCar()->GetDriveInput(), 0.0f);
}

// While locked, SetCarParams, SetNitro and SetThrottleBlocked are all ignored; once unlocked,
// blocking zeroes the throttle and keeps later throttle requests at zero.
TEST_F(RacerUpdate, SettersWhileLocked) {
    CPSmartPtr<CPPlayer> racer(new CPPlayer);
    racer->SetCarParams(0.5f, 0.25f);
    racer->SetLocked(true);
    racer->SetCarParams(1.0f, -1.0f);
    racer->SetNitro(1.0f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Driving(racer).throttle, 0.5f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Driving(racer).steering, 0.25f);
    EXPECT_FALSE(CPPlayerParts::Driving(racer).nitroOn);
    racer->SetThrottleBlocked(true);
    EXPECT_FLOAT_EQ(CPPlayerParts::Driving(racer).throttle, 0.5f);
    racer->SetLocked(false);
    racer->SetThrottleBlocked(true);
    EXPECT_FLOAT_EQ(CPPlayerParts::Driving(racer).throttle, 0.0f);
    racer->SetCarParams(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Driving(racer).throttle, 0.0f);
}

TEST_F(RacerUpdate, MissedCheckpointHint) {
    CPLevel level;
    CPSmartPtr<CPPlayer> racer(new CPPlayer);
    CPLevelParts::Racers(level).humanRacer = racer;
    auto checkpointAt = [](float x, float y) {
        SPCheckpoint c;
        c.object = CPSmartPtr<CPGameObject>(new CPGameObject("checkpoint"));
        c.object->SetPosition(x, y, 0.0f);
        return c;
    };
    auto hints = [&] { return Count("helper", "helper_in", "6"); };
    // One checkpoint: A, B and E are the same point; any distance from it hints.
    CPLevelParts::Checkpoints(level).checkpoints = {checkpointAt(10, 0)};
    racer->SetPosition(10, 0, 0);
    // Standing on the only checkpoint is distance zero: no hint.
    racer->Update(0.01f);
    EXPECT_EQ(hints(), 0);
    racer->SetPosition(11, 0, 0);
    racer->Update(0.01f);
    // Each update away from it sends one hint, two updates two hints; nothing waits for a
    // crossing.
    racer->Update(0.01f);
    EXPECT_EQ(hints(), 2);
    // Three: A = (0, 0), B = (100, 0), E = (100, 40): hint beyond 100^2 + 0.5 x 40^2 from A.
    CPLevelParts::Checkpoints(level).checkpoints = {checkpointAt(0, 0), checkpointAt(100, 0), checkpointAt(100, 40)};
    CPLevelParts::Checkpoints(level).nextCheckpoint = 1;
    // Clearing the record restarts the hint count from zero.
    router.sent.clear();
    // 103.8 squared is 10774.44, under the limit of 10000 + 800 = 10800, so no hint; 104 squared
    // is 10816, over it, so one hint.
    racer->SetPosition(0, 103.8f, 0);
    racer->Update(0.01f);
    EXPECT_EQ(hints(), 0);
    racer->SetPosition(0, 104, 0);
    racer->Update(0.01f);
    EXPECT_EQ(hints(), 1);
    // Not after the race, not with the hint flag set, never for a computer racer.
    CPLevelParts::Clock(level).raceOver = true;
    CPLevelParts::Clock(level).resultDecided = true;
    racer->Update(0.01f);
    CPLevelParts::Clock(level).raceOver = false;
    CPLevelParts::Clock(level).resultDecided = false;
    gameData->helperFlags[5] = true;
    racer->Update(0.01f);
    gameData->helperFlags[5] = false;
    CPLevelParts::Racers(level).humanRacer = nullptr;
    racer->Update(0.01f);
    EXPECT_EQ(hints(), 1);
    // A next checkpoint out of range is taken as the first; no checkpoints, no hint.
    CPLevelParts::Racers(level).humanRacer = racer;
    // With the list emptied, an index of 7 is out of range and there is no checkpoint to measure
    // from.
    CPLevelParts::Checkpoints(level).nextCheckpoint = 7;
    CPLevelParts::Checkpoints(level).checkpoints.clear();
    racer->Update(0.01f);
    EXPECT_EQ(hints(), 1);
    // A win that a negative place to finish lets run on is a running race: its checkpoints are
    // still there to be missed.
    CPLevelParts::Checkpoints(level).checkpoints = {checkpointAt(0, 0), checkpointAt(100, 0), checkpointAt(100, 40)};
    CPLevelParts::Checkpoints(level).nextCheckpoint = 1;
    // Only resultDecided is set, without raceOver, so the racer at (0, 104) still gets its hint.
    CPLevelParts::Clock(level).resultDecided = true;
    racer->Update(0.01f);
    EXPECT_EQ(hints(), 2);
}

// The camera at the eye, looking at the origin with z up, its matrices brought up to date.
void LookAtOrigin(CPPerspectiveCamera& camera, const D3DXVECTOR3& eye) {
    camera.eye = eye;
    camera.target = D3DXVECTOR3(0, 0, 0);
    camera.up = D3DXVECTOR3(0, 0, 1);
    camera.fieldOfView = 1.0f;
    camera.nearDistance = 1.0f;
    camera.farDistance = 500.0f;
    // Both dirty flags are set so Update rebuilds the view and the projection from the new values.
    camera.viewDirty = true;
    camera.projectionDirty = true;
    camera.Update();
}

TEST_F(RacerUpdate, RenderAnswersWhetherTheRacerIsInView) {
    CPSmartPtr<CPPlayer> racer(new CPPlayer);
    racer->OwnBox() = CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 0.5f));
    racer->SetPosition(0, 0, 0);
    racer->UpdateTransform();
    CPPerspectiveCamera camera;
    LookAtOrigin(camera, D3DXVECTOR3(0, -20, 5));
    // From 20 units back and 5 up, looking at the origin, the racer's box is in view; turned to
    // look at (0, -40, 5), the camera faces away from it; without a camera Render answers false.
    EXPECT_TRUE(racer->Render(&camera, nullptr));
    camera.target = D3DXVECTOR3(0, -40, 5);
    camera.viewDirty = true;
    camera.Update();
    EXPECT_FALSE(racer->Render(&camera, nullptr));
    EXPECT_FALSE(racer->Render(nullptr, nullptr));
}

TEST_F(RacerUpdate, TheShadowIsProjectedOnlyWithinAHundredUnitsOfTheEye) {
    CPSmartPtr<CPRender> render(new CPRender());
    CPSmartPtr<CPPlayer> racer(new CPPlayer);
    racer->OwnBox() = CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 0.5f));
    racer->SetPosition(0, 0, 0);
    racer->UpdateTransform();
    // The racer needs physics data for the shadow projection to run.
    CPSmartPtr<CPPhysicData> data(new CPPhysicData(racer.Get()));
    racer->SetPhysicData(CPSmartPtr<IPPhysicData>(data.Get()));
    // The shadow's mesh starts with a marker triangle: a projection replaces it (with nothing,
    // without a race world's terrain).
    CPPlayerParts::Shadow(racer) = CPSmartPtr<CPGameObject>(new CPGameObject("shadow"));
    CPPlayerParts::Shadow(racer)->PartBoxes().push_back(CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 0.5f)));
    CPPlayerParts::Shadow(racer)->UpdateTransform();
    CPSmartPtr<CPRenderObject> mesh(new CPRenderObject(CPPlayerParts::Shadow(racer).Get()));
    CPPlayerParts::Shadow(racer)->SetAttachment(CPSmartPtr<IPMMObject>(mesh.Get()), IPSceneObject::KindMesh);
    struct Case {
        float distance;
        bool projected;
    };
    // Squared distance from the eye below 10000.
    const Case cases[] = {{20.0f, true}, {99.9f, true}, {100.0f, false}, {140.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        // Each case starts from the three-vertex marker mesh, so an empty mesh afterwards can only
        // come from this render's projection.
        mesh->SetMesh(std::vector<SPVertex>(3), std::vector<std::uint16_t>{0, 1, 2});
        CPPerspectiveCamera camera;
        LookAtOrigin(camera, D3DXVECTOR3(0, -c.distance, 0));
        EXPECT_TRUE(racer->Render(&camera, nullptr));
        EXPECT_EQ(mesh->ModelVertices().empty(), c.projected);
    }
    // Out of view nothing is projected, however near.
    mesh->SetMesh(std::vector<SPVertex>(3), std::vector<std::uint16_t>{0, 1, 2});
    // A camera 20 units away facing away from the racer: near enough for a shadow, but the racer
    // is out of view.
    CPPerspectiveCamera away;
    away.eye = D3DXVECTOR3(0, -20, 0);
    away.target = D3DXVECTOR3(0, -40, 0);
    away.up = D3DXVECTOR3(0, 0, 1);
    away.fieldOfView = 1.0f;
    away.nearDistance = 1.0f;
    away.farDistance = 500.0f;
    away.viewDirty = true;
    away.projectionDirty = true;
    away.Update();
    EXPECT_FALSE(racer->Render(&away, nullptr));
    EXPECT_EQ(mesh->ModelVertices().size(), 3u);
}

TEST_F(RacerUpdate, OnlyTheHumansRenderRunsTheFade) {
    CPSmartPtr<CPRender> render(new CPRender());
    // The fade value starts at 256.
    render->SetFade(1.0f);
    CPSmartPtr<CPPlayer> racer(new CPPlayer);
    CPPlayerParts::Recovery(racer).fadeOut = true;
    g_deltaTime = 0.05f;
    // The racer is not human, so its fadeOut flag leaves the fade untouched.
    racer->Render(nullptr, nullptr);
    EXPECT_FLOAT_EQ(render->GetFadeValue(), 256.0f);
    CPPlayerParts::Identity(racer).isHuman = true;
    // A human racer's render steps the fade by the 0.05 s frame, to about 128 of 256.
    racer->Render(nullptr, nullptr);
    EXPECT_NEAR(render->GetFadeValue() / 256.0f, 0.5f, 0.01f);
}

// PrepareForRace clears the race, respawn, death and upside-down bookkeeping, puts the segment
// back to zero and gives three respawns.
TEST_F(RacerUpdate, PrepareForRaceResetsTheBookkeeping) {
    CPSmartPtr<CPPlayer> racer(new CPPlayer);
    CPPlayerParts::Standing(racer).raceFlag = true;
    CPPlayerParts::Recovery(racer).usedRespawn = true;
    CPPlayerParts::Standing(racer).splineSegment = 4;
    CPPlayerParts::Condition(racer).dead = true;
    CPPlayerParts::Condition(racer).deathReported = true;
    CPPlayerParts::Recovery(racer).upsideDownTime = 3.0f;
    EXPECT_TRUE(racer->PrepareForRace());
    EXPECT_FALSE(CPPlayerParts::Standing(racer).raceFlag);
    EXPECT_FALSE(CPPlayerParts::Recovery(racer).usedRespawn);
    EXPECT_EQ(CPPlayerParts::Standing(racer).splineSegment, 0);
    EXPECT_FALSE(CPPlayerParts::Condition(racer).dead);
    EXPECT_FALSE(CPPlayerParts::Condition(racer).deathReported);
    EXPECT_EQ(CPPlayerParts::Recovery(racer).respawnCount, 3);
    EXPECT_FLOAT_EQ(CPPlayerParts::Recovery(racer).upsideDownTime, 0.0f);
}

// A new racer starts with a mine factor of 1, zero camera limits, no race flag and a fire cooldown
// already below zero, so it can fire at once.
TEST(RacerStart, FieldsTheRaceReadsStartDefined) {
    CPSmartPtr<CPPlayer> racer(new CPPlayer);
    EXPECT_FLOAT_EQ(CPPlayerParts::Weapons(racer).mineFactor, 1.0f);
    EXPECT_EQ(CPPlayerParts::Identity(racer).cameraMin, 0);
    EXPECT_EQ(CPPlayerParts::Identity(racer).cameraMax, 0);
    EXPECT_FALSE(CPPlayerParts::Standing(racer).raceFlag);
    EXPECT_LT(CPPlayerParts::Weapons(racer).fireCooldown, 0.0f);
}

// The table's "slam" sound on the silent backend, for the racer's half-second reset.
struct SlamSound : CarWorld {
    // A temp game root holds a short wave and a sound table naming it "slam" as a 2D sound; the
    // audio manager is started on the silent backend and loads from there.
    SlamSound() {
        ResetSettingsToDefaults();
        kxtest::WaveLayout layout;
        layout.samples = kxtest::Pattern(400);
        root.Write("Data/Sounds/slam.wav", kxtest::MakeWave(layout));
        root.Write("Data/Sounds/Sounds.dat", "slam;slam.wav;2d\n");
        manager = std::make_unique<CNAudio>();
        manager->Init(nullptr);
    }
    // Racers and the physics world go first, then several garbage passes; the audio manager is
    // reset last.
    ~SlamSound() override {
        racers.clear();
        physics.DestroyWorld();
        for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
        manager.reset();
    }
    // The silent backend's voice records follow the order of live sounds, so the sound's index
    // there picks its voice; if the sound is not live, the test fails but gets voice 0 to carry on
    // with.
    Platform::Audio::NullVoiceRecord& Voice(CNSound* sound) {
        const std::vector<CNSound*>& live = CNSound::LiveSounds();
        for (std::size_t i = 0; i < live.size(); ++i)
            if (live[i] == sound) return audio.system.Voice(i);
        ADD_FAILURE() << "no voice";
        return audio.system.Voice(0);
    }
    kxtest::TempGameRoot root;
    Platform::Audio::ScopedNullAudio audio;
    std::unique_ptr<CNAudio> manager;
};

TEST_F(SlamSound, TheHumanStopsAndRewindsTheSlamEveryHalfSecond) {
    CPSmartPtr<CNSound> slam = manager->GetSound("slam");
    ASSERT_TRUE(slam);
    for (bool human : {true, false}) {
        SCOPED_TRACE(human ? "human" : "computer");
        racers.clear();
        CPSmartPtr<CPPlayer> racer = MakeRacer("", human);
        CPPlayerParts::Identity(racer).isHuman = human;
        slam->Play(0, 1);
        // The playback position is set by hand so a rewind to zero shows.
        Voice(slam.Get()).position = 120;
        // 0.2 + 0.2 s: not yet past half a second.
        racer->Update(0.2f);
        racer->Update(0.2f);
        EXPECT_TRUE(slam->IsPlaying());
        EXPECT_EQ(Voice(slam.Get()).position, 120u);
        // The third update makes 0.6 s, past half a second: the human's update stops the slam and
        // rewinds it, a computer racer's leaves it playing at 120.
        racer->Update(0.2f);
        EXPECT_EQ(slam->IsPlaying(), !human);
        EXPECT_EQ(Voice(slam.Get()).position, human ? 0u : 120u);
        // The timer starts again from zero after a reset; a computer racer's only grows.
        EXPECT_FLOAT_EQ(CPPlayerParts::Driving(racer).slamTimer, human ? 0.0f : 0.6f);
        // Stopped so the next case starts from silence.
        slam->Stop();
    }
}

} // namespace
