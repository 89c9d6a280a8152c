// The demo's three car designs race the demo level: each, driven by the computer drivers on the
// demo's settings ("cam_speed" 10, level setting 9 at 1), goes two full rounds of "level1"
// without a respawn, the opponent design as a computer racer and the player's two designs under
// the player's careful driver; the lap times are printed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "DemoRoot.h"
#include "Framework/CommandRouter.h"
#include "Framework/PGlobalTimer.h"
#include "Framework/PSettings.h"
#include "Framework/PTaskKernel.h"
#include "Framework/StartupRegistry.h"
#include "GameData/PGameData.h"
#include "Platform/Math/D3DXMath.h"
#include "Render/PPlanarShadowSource.h"
#include "Render/PRenderSeams.h"
#include "Scene/PAnimationLibrary.h"
#include "World/Binding/PPhysics.h"
#include "World/Car/PCar.h"
#include "World/Level/LevelParts.h"
#include "World/Level/PLevel.h"
#include "World/RaceWorldStartup.h"
#include "World/Racers/PAITask.h"
#include "World/Racers/PPlayer.h"
#include "World/Racers/PlayerParts.h"
#include "World/Route/PSpline.h"
#include "support/RecordingRouter.h"

namespace demotest {
namespace {

constexpr float kStep = 1.0f / 60.0f;

class DemoRaceCars : public DemoRoot {
protected:
    void SetUp() override {
        DemoRoot::SetUp();
        if (HasFatalFailure()) return;
        SetCommandRouter(&router);
        InstallRaceWorld(registry);
        CPLevel::SetModelLoader(
            [this](const std::string& file, int key) { return library.LoadRenderDescription(file, key); });
        g_deltaTime = kStep;
        // The demo's race settings.
        g_cam_speed = 10;
        store->levelSettings.setting9 = 1.0f;
    }
    void TearDown() override {
        if (level) {
            CPLevelParts::Racers(level).player = nullptr;
            level->Stop();
        }
        delete level;
        level = nullptr;
        CPLevel::SetModelLoader(nullptr);
        SetCommandRouter(nullptr);
        SetPhysicDataMaker(nullptr);
        SetRaceWorld(nullptr);
        SetPlanarShadowSource(nullptr);
        for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
        DemoRoot::TearDown();
    }

    // "level1" with the human in the player's design and racers - 1 computer racers.
    bool Load(const std::string& playerCar, int racers) {
        store->levelSettings.racerCount = racers;
        store->playerName = playerCar;
        level = new CPLevel();
        CPLevelParts::Racers(level).playerCarModel = playerCar;
        if (!level->Load("level1", false, false)) return false;
        store->levelStarted = true;
        return CPLevelParts::Racers(level).humanRacer && CPLevelParts::Route(level).centrePath &&
               CPLevelParts::Route(level).centrePath->GetLineCount() > 0;
    }

    // A fresh load in place of the last one.
    void Reload(const std::string& playerCar, int racers) {
        if (level) {
            CPLevelParts::Racers(level).player = nullptr;
            level->Stop();
            delete level;
            level = nullptr;
            for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
        }
        ASSERT_TRUE(Load(playerCar, racers)) << level->GetLoadError();
    }

    static D3DXVECTOR3 Forward(const CPPlayer& racer) {
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &racer.GetRotationQuaternion());
        D3DXVECTOR3 f;
        const D3DXVECTOR3 back(0.0f, -1.0f, 0.0f);
        D3DXVec3TransformNormal(&f, &back, &m);
        return f;
    }
    static float SignedSpeed(const CPPlayer& racer) {
        const float speed = racer.GetCar() ? racer.GetCar()->GetSpeed() : 0.0f;
        return racer.IsThrottleForward() ? -speed : speed;
    }

    struct Outcome {
        std::vector<float> laps; // seconds per completed round
        int respawnFrame = -1;   // the frame of the first respawn, if any
        float rounds = 0.0f;     // rounds covered
        float topSpeed = 0.0f;
    };

    // Drives the racer (in the driver slot) round the route until it completes two rounds, it
    // respawns, or five minutes pass (the player's cars pull gently). Progress is counted in route pieces, so a short cut is
    // no lap. The player is taken to be ten pieces behind a leader (the careful flavour) or
    // ahead of a chaser (the plain one).
    Outcome Race(const CPSmartPtr<CPPlayer>& racer, int slot, bool leader = true) {
        Outcome out;
        CPSpline& route = *CPLevelParts::Route(level).centrePath;
        const int pieces = route.GetLineCount();
        // The cars land on their wheels and the terrain queries find the road under them.
        for (int i = 0; i < 60; ++i) {
            physics->GetSimulator()->Advance(kStep, 1, nullptr);
            physics->SyncObjects();
        }
        racer->SetLocked(false);
        // No player on the road: a driver would also ray-test the player's own car.
        CPLevelParts::Racers(level).player = nullptr;
        int last = route.FindNearbyLine(racer->GetPosition())->index;
        int progress = 0;
        int lapStart = 0;
        for (int frame = 0; frame < 60 * 300 && out.laps.size() < 2; ++frame) {
            CPLevelParts::Route(level).playerStartLine = route.GetLine((last + (leader ? 10 : pieces - 10)) % pieces);
            const float cooldown = CPPlayerParts::Recovery(racer).respawnCooldown;
            drivers->DriveVehicle(slot, CPSmartPtr<CPGameObject>(racer.Get()), Forward(*racer), SignedSpeed(*racer),
                                  racer, CPPlayerParts::Identity(racer).cameraMin,
                                  CPPlayerParts::Identity(racer).cameraMax);
            drivers->Update();
            racer->Update(kStep);
            physics->GetSimulator()->Advance(kStep, 1, nullptr);
            physics->SyncObjects();
            // A respawn starts its cooldown afresh.
            if (CPPlayerParts::Recovery(racer).respawnCooldown > cooldown) {
                out.respawnFrame = frame;
                break;
            }
            if (racer->GetCar()) out.topSpeed = std::max(out.topSpeed, racer->GetCar()->GetSpeed());
            const int here = route.FindNearbyLine(racer->GetPosition())->index;
            int step = here - last;
            if (step > pieces / 2) step -= pieces;
            if (step < -pieces / 2) step += pieces;
            // The route is driven toward lower piece numbers.
            progress -= step;
            last = here;
            if (progress >= pieces * static_cast<int>(out.laps.size() + 1)) {
                out.laps.push_back(static_cast<float>(frame + 1 - lapStart) * kStep);
                lapStart = frame + 1;
            }
            out.rounds = static_cast<float>(progress) / static_cast<float>(pieces);
        }
        return out;
    }

    static std::string Report(const char* design, const Outcome& out) {
        char text[160];
        std::snprintf(text, sizeof text, "%s: %zu rounds (%.2f covered, top speed %.1f), respawn at frame %d", design,
                      out.laps.size(), static_cast<double>(out.rounds), static_cast<double>(out.topSpeed),
                      out.respawnFrame);
        return text;
    }

    SPStartupRegistry registry;
    kxtest::RecordingRouter router;
    CPTaskKernel kernel;
    CPAnimationLibrary library;
    CPSmartPtr<CPPhysics> physics{new CPPhysics()};
    CPSmartPtr<AI_Task> drivers{new AI_Task()};
    CPLevel* level = nullptr;
};

TEST_F(DemoRaceCars, TheOpponentDesignDrivesTwoRoundsWithoutARespawn) {
    for (const bool leader : {true, false}) {
        SCOPED_TRACE(leader ? "leading" : "chasing");
        Reload("runner", 2);
        if (HasFatalFailure()) return;
        ASSERT_EQ(CPLevelParts::Racers(level).opponents.size(), 1u);
        const Outcome out = Race(CPLevelParts::Racers(level).opponents[0], 0, leader);
        ASSERT_EQ(out.laps.size(), 2u) << Report("raider", out);
        std::printf("[ demo laps ] raider (computer racer, %s): %.2f s, %.2f s\n", leader ? "leading" : "chasing",
                    static_cast<double>(out.laps[0]), static_cast<double>(out.laps[1]));
    }
}

TEST_F(DemoRaceCars, ThePlayersDesignsDriveTwoRoundsWithoutARespawn) {
    for (const char* design : {"runner", "hauler"}) {
        SCOPED_TRACE(design);
        Reload(design, 1);
        if (HasFatalFailure()) return;
        const Outcome out = Race(CPLevelParts::Racers(level).humanRacer, 0);
        ASSERT_EQ(out.laps.size(), 2u) << Report(design, out);
        std::printf("[ demo laps ] %s (player's careful driver): %.2f s, %.2f s\n", design,
                    static_cast<double>(out.laps[0]), static_cast<double>(out.laps[1]));
    }
}

// The demo's field: three computer racers start together from the grid and race two rounds
// with the player's car parked on its start place and the player's piece behind the grid, the
// drivers' flavours changing with their places against it; none respawns.
TEST_F(DemoRaceCars, ThreeComputerRacersRaceTwoRoundsTogether) {
    Reload("runner", 4);
    if (HasFatalFailure()) return;
    ASSERT_EQ(CPLevelParts::Racers(level).opponents.size(), 3u);
    CPSpline& route = *CPLevelParts::Route(level).centrePath;
    const int pieces = route.GetLineCount();
    for (int i = 0; i < 60; ++i) {
        physics->GetSimulator()->Advance(kStep, 1, nullptr);
        physics->SyncObjects();
    }
    CPLevelParts::Racers(level).player = nullptr;
    // The player is taken to stay ten pieces behind the grid: on its own piece a driver would get
    // no inputs at all.
    CPLevelParts::Route(level).playerStartLine = route.GetLine(
        (route.FindNearbyLine(CPLevelParts::Racers(level).humanRacer->GetPosition())->index + 10) % pieces);
    std::vector<int> last, progress(3, 0), done(3, 0);
    std::vector<float> finish(3, 0.0f);
    for (const auto& racer : CPLevelParts::Racers(level).opponents) {
        racer->SetLocked(false);
        last.push_back(route.FindNearbyLine(racer->GetPosition())->index);
    }
    int frame = 0;
    for (; frame < 60 * 240 && (done[0] < 2 || done[1] < 2 || done[2] < 2); ++frame) {
        std::vector<float> cooldowns;
        for (std::size_t i = 0; i < 3; ++i) {
            const CPSmartPtr<CPPlayer>& racer = CPLevelParts::Racers(level).opponents[i];
            cooldowns.push_back(CPPlayerParts::Recovery(racer).respawnCooldown);
            drivers->DriveVehicle(static_cast<int>(i), CPSmartPtr<CPGameObject>(racer.Get()), Forward(*racer),
                                  SignedSpeed(*racer), racer, CPPlayerParts::Identity(racer).cameraMin,
                                  CPPlayerParts::Identity(racer).cameraMax);
        }
        drivers->Update();
        for (const auto& racer : CPLevelParts::Racers(level).opponents) racer->Update(kStep);
        physics->GetSimulator()->Advance(kStep, 1, nullptr);
        physics->SyncObjects();
        for (std::size_t i = 0; i < 3; ++i) {
            const CPSmartPtr<CPPlayer>& racer = CPLevelParts::Racers(level).opponents[i];
            ASSERT_FALSE(CPPlayerParts::Recovery(racer).respawnCooldown > cooldowns[i])
                << "racer " << i << " at frame " << frame;
            const int here = route.FindNearbyLine(racer->GetPosition())->index;
            int step = here - last[i];
            if (step > pieces / 2) step -= pieces;
            if (step < -pieces / 2) step += pieces;
            progress[i] -= step;
            last[i] = here;
            if (done[i] < 2 && progress[i] >= pieces * (done[i] + 1)) {
                ++done[i];
                if (done[i] == 2) finish[i] = static_cast<float>(frame + 1) * kStep;
            }
        }
    }
    for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(done[i], 2) << "racer " << i << ": " << progress[i] << " pieces";
    std::printf("[ demo laps ] three computer racers together finish two rounds in %.2f s, %.2f s, %.2f s\n",
                static_cast<double>(finish[0]), static_cast<double>(finish[1]), static_cast<double>(finish[2]));
}

// The player's car let go on the grid with no pedal held stands where it is: the grid is flat,
// and the tyres of a standing car hold it rather than shake it into a crawl, which the
// speedometer would show.
TEST_F(DemoRaceCars, ThePlayersCarStandsOnTheGridWithNoPedalHeld) {
    for (const char* design : {"runner", "hauler"}) {
        SCOPED_TRACE(design);
        Reload(design, 4);
        if (HasFatalFailure()) return;
        const CPSmartPtr<CPPlayer>& racer = CPLevelParts::Racers(level).humanRacer;
        CPCar* car = racer->GetCar();
        ASSERT_TRUE(car);
        // Locked on the grid until the start, as the race has it.
        for (int i = 0; i < 120; ++i) {
            racer->Update(kStep);
            physics->GetSimulator()->Advance(kStep, 1, nullptr);
            physics->SyncObjects();
        }
        racer->SetLocked(false);
        const D3DXVECTOR3 start = racer->GetPosition();
        float fastest = 0.0f;
        for (int frame = 0; frame < 60 * 10; ++frame) {
            racer->SetCarParams(0.0f, 0.0f);
            racer->Update(kStep);
            physics->GetSimulator()->Advance(kStep, 1, nullptr);
            physics->SyncObjects();
            fastest = std::max(fastest, car->GetSpeed());
        }
        const D3DXVECTOR3 moved = racer->GetPosition() - start;
        EXPECT_LT(std::hypot(moved.x, moved.y), 0.05f) << "a crawl of " << std::hypot(moved.x, moved.y) << " units";
        // Less than half a kilometre an hour on the speedometer (twice the world's speed).
        EXPECT_LT(fastest, 0.06f);
    }
}

// The dial's 0 to 100 km/h: each of the player's designs let go on the grid with the throttle held
// and the wheels kept toward the road ahead, on the race's clock (sixty frames a second, the world
// running at twice the frame clock as the game runs it). A person reads the road at the pace the
// light car gathers: no less than 3.5 s to 100; the heavy car takes longer.
TEST_F(DemoRaceCars, TheDialShowsAHundredKilometresAnHourNoSoonerThanAPersonCanReadTheRoad) {
    struct Case {
        const char* design;
        float fewestSeconds;
    };
    float light = 0.0f;
    for (const Case& c : {Case{"runner", 3.5f}, Case{"hauler", 3.5f}}) {
        SCOPED_TRACE(c.design);
        Reload(c.design, 4);
        if (HasFatalFailure()) return;
        const CPSmartPtr<CPPlayer>& racer = CPLevelParts::Racers(level).humanRacer;
        CPCar* car = racer->GetCar();
        ASSERT_TRUE(car);
        CPSpline& route = *CPLevelParts::Route(level).centrePath;
        const int pieces = route.GetLineCount();
        for (int i = 0; i < 120; ++i) {
            racer->Update(kStep);
            physics->GetSimulator()->Advance(kStep, 1, nullptr);
            physics->SyncObjects();
        }
        racer->SetLocked(false);
        float seconds = -1.0f, sixty = -1.0f;
        for (int frame = 0; frame < 60 * 15 && seconds < 0.0f; ++frame) {
            // The wheels toward the route three pieces on (the race runs toward lower numbers).
            const int here = route.FindNearbyLine(racer->GetPosition())->index;
            const D3DXVECTOR3 ahead = route.GetLine((here - 3 + pieces) % pieces)->centre - racer->GetPosition();
            const D3DXVECTOR3 f = Forward(*racer);
            const float angle = std::atan2(f.x * ahead.y - f.y * ahead.x, f.x * ahead.x + f.y * ahead.y);
            // A positive angle is anticlockwise seen from above; the wheels turn the car that way with
            // a negative steer (toward the car's own left-hand side, its nose being -y).
            racer->SetCarParams(1.0f, std::clamp(-angle * 2.0f, -0.3f, 0.3f));
            racer->Update(kStep);
            // Two world steps to each frame of the race.
            for (int k = 0; k < 2; ++k) physics->GetSimulator()->Advance(kStep, 1, nullptr);
            physics->SyncObjects();
            const float dial = car->GetSpeed() * 2.0f * 3.6f;
            if (sixty < 0.0f && dial >= 60.0f) sixty = static_cast<float>(frame + 1) * kStep;
            if (dial >= 100.0f) seconds = static_cast<float>(frame + 1) * kStep;
        }
        std::printf("[ demo pull ] %s: 60 km/h at %.2f s, 100 km/h at %.2f s\n", c.design, static_cast<double>(sixty),
                    static_cast<double>(seconds));
        ASSERT_GT(seconds, 0.0f) << "never showed 100 km/h";
        EXPECT_GE(seconds, c.fewestSeconds);
        if (light > 0.0f) {
            EXPECT_GT(seconds, light) << "the heavy car pulls as hard as the light one";
        }
        light = seconds;
    }
}

} // namespace
} // namespace demotest
