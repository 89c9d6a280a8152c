// The race frame: the order of its steps, how a race ends and what the scripts are told, the
// checkpoint time-out, the swaying flags, the sorted arrow signs, the level-object step and the
// race clocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "Framework/PApplication.h"
#include "Framework/PGlobalTimer.h"
#include "Framework/PSettings.h"
#include "GameData/PGameData.h"
#include "Platform/Math/D3DXMath.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRenderBlock.h"
#include "Scene/PGameObject.h"
#include "World/Car/PCar.h"
#include "World/Level/LevelParts.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PAITask.h"
#include "World/Racers/PPlayer.h"
#include "World/Racers/PlayerParts.h"
#include "World/Rules/RulesFixture.h"
#include "World/View/PRaceCamera.h"

namespace {

using kxrules::OnRing;
using kxrules::RulesRace;
using kxrules::Scoped;
using Lines = std::vector<std::string>;

// The podium entry that stands for the human; with it first on the podium the frame decides a win,
// which is what sends "place 1st" below.
int kHumanPodium() { return CPLevel::kHumanPodiumIndex; }

// ---- the frame ---------------------------------------------------------------------------

TEST(RaceFrame, StepsRunInOrderAndCommandsComeFromTheirSteps) {
    // Each test checks loaded before any frame, so a race that failed to load stops the test
    // instead of running frames on it.
    RulesRace race;
    ASSERT_TRUE(race.loaded);
    std::vector<int> steps;
    std::vector<std::string> events;
    // The step observer and the router both append to events, so the log interleaves "step N"
    // lines with the commands and shows in which step each command went out.
    CPLevel::SetRaceStepObserver([&](ERaceStep step) {
        steps.push_back(static_cast<int>(step));
        events.push_back("step " + std::to_string(static_cast<int>(step)));
    });
    race.router.onSent = [&](const kxtest::SentCommand& c) { events.push_back(c.command + " " + c.params); };
    // A frame in which the race's time runs out with the result open, then one that decides a win
    // (run on under a negative place to finish).
    CPLevelParts::Clock(race.level).timeLeft = 0.01f;
    // 0.01 s left and a 0.05 s frame run the clock out in the first frame, while the podium is
    // still empty.
    race.Frame(0.05f);
    // The second frame finds the human first on the podium; a placeToFinish of -1 lets the race
    // run on after the win instead of ending it.
    CPLevelParts::Racers(race.level).podium = {{kHumanPodium(), -1, -1}};
    CPLevelParts::Racers(race.level).placeToFinish = -1;
    race.Frame(0.05f);
    CPLevel::SetRaceStepObserver(nullptr);

    // Each frame must report every step from 1 to kRaceStepCount once and in order, so two frames
    // give that run twice.
    std::vector<int> expected;
    for (int frame = 0; frame < 2; ++frame)
        for (int i = 1; i <= kRaceStepCount; ++i) expected.push_back(i);
    EXPECT_EQ(steps, expected);
    // Returns the number of the last step reported before the first matching event, or -1 when the
    // event never came; a command sent before any step would give 0.
    const auto after = [&](const std::string& event) {
        int step = 0;
        for (const std::string& e : events) {
            if (e.rfind("step ", 0) == 0) step = std::stoi(e.substr(5));
            if (e == event) return step;
        }
        return -1;
    };
    // The win is announced in the DecideResult step, and the time-out's level_failed (with empty
    // params) in the TimeOut step.
    EXPECT_EQ(after("place 1st"), static_cast<int>(ERaceStep::DecideResult));
    EXPECT_EQ(after("level_failed "), static_cast<int>(ERaceStep::TimeOut));
}

TEST(RaceFrame, DoesNothingStoppedOrWithoutHumanOrRoute) {
    RulesRace race;
    ASSERT_TRUE(race.loaded);
    int steps = 0;
    CPLevel::SetRaceStepObserver([&](ERaceStep) { ++steps; });
    // Each guard is set alone and restored before the next frame: no human racer, no centre path,
    // a stopped clock. Any one of them must keep the frame from running a single step or advancing
    // raceTime.
    CPSmartPtr<CPPlayer> human = CPLevelParts::Racers(race.level).humanRacer;
    CPLevelParts::Racers(race.level).humanRacer = nullptr;
    race.Frame(0.1f);
    CPLevelParts::Racers(race.level).humanRacer = human;
    CPSmartPtr<CPSpline> route = CPLevelParts::Route(race.level).centrePath;
    CPLevelParts::Route(race.level).centrePath = nullptr;
    race.Frame(0.1f);
    CPLevelParts::Route(race.level).centrePath = route;
    CPLevelParts::Clock(race.level).stopped = true;
    race.Frame(0.1f);
    CPLevelParts::Clock(race.level).stopped = false;
    CPLevel::SetRaceStepObserver(nullptr);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(CPLevelParts::Clock(race.level).raceTime, 0.0f);
}

TEST(RaceFrame, Clocks) {
    RulesRace race;
    ASSERT_TRUE(race.loaded);
    CPLevel& level = *race.level;
    // All clocks start at 0 and timeLeft at 100, so the change made by each frame can be read off
    // directly.
    CPLevelParts::Clock(level).raceTime = CPLevelParts::Clock(level).elapsedTime =
        CPLevelParts::Cameras(level).showcaseTime = 0.0f;
    CPLevelParts::Clock(level).timeLeft = 100.0f;
    // A long frame: the race clocks take at most 0.1 s, the level's time all of it, the
    // show-case clock half the unscaled time.
    race.Frame(0.5f, 2.0f);
    // Worked: raceTime and elapsedTime gain min(0.5, 0.1) = 0.1, timeLeft loses the full 0.5 to
    // reach 99.5, and showcaseTime gains 2.0 / 2 = 1.0.
    EXPECT_FLOAT_EQ(CPLevelParts::Clock(level).raceTime, 0.1f);
    EXPECT_FLOAT_EQ(CPLevelParts::Clock(level).elapsedTime, 0.1f);
    EXPECT_FLOAT_EQ(CPLevelParts::Clock(level).timeLeft, 99.5f);
    EXPECT_FLOAT_EQ(CPLevelParts::Cameras(level).showcaseTime, 1.0f);
    // Below the cap the frame counts in full: 0.1 + 0.05 = 0.15, 99.5 - 0.05 = 99.45, and 1.0 +
    // 0.2 / 2 = 1.1.
    race.Frame(0.05f, 0.2f);
    EXPECT_FLOAT_EQ(CPLevelParts::Clock(level).raceTime, 0.15f);
    EXPECT_FLOAT_EQ(CPLevelParts::Clock(level).elapsedTime, 0.15f);
    EXPECT_FLOAT_EQ(CPLevelParts::Clock(level).timeLeft, 99.45f);
    EXPECT_FLOAT_EQ(CPLevelParts::Cameras(level).showcaseTime, 1.1f);
}

TEST(RaceFrame, TheRadialBlurCentreIsTheScreenPointFiveHundredUnitsAhead) {
    // Scoped holds each global at the given value for this test; the screen size fixes the
    // divisors, and the effect centre starts at -7 so that an unchanged centre is easy to
    // recognise.
    Scoped<int> width(g_screenWidth, 800);
    Scoped<int> height(g_screenHeight, 600);
    Scoped<float> fx(g_effectFx, -7.0f);
    Scoped<float> fy(g_effectFy, -7.0f);
    RulesRace race;
    ASSERT_TRUE(race.loaded);
    CPLevel& level = *race.level;
    // A view without a field of view (a car description that gives none) projects nowhere: the
    // centre keeps its value rather than taking a number that is none.
    CPLevelParts::Cameras(level).camera1Fov = 0.0f;
    // Two frames run with the zero field of view, and after both the centre must still be at -7.
    race.Frame(0.02f);
    race.Frame(0.02f);
    EXPECT_EQ(g_effectFx, -7.0f);
    EXPECT_EQ(g_effectFy, -7.0f);

    // After SteadyCamera and one frame, the point 500 units along the heading is projected; the
    // next frame must put the centre at that projection divided by the 800 x 600 screen, that is,
    // in screen fractions.
    race.SteadyCamera();
    race.Frame(0.02f);
    const D3DXVECTOR3 ahead =
        CPLevelParts::Racers(level).humanRacer->GetPosition() + CPLevelParts::Racers(level).playerHeading * 500.0f;
    const D3DXVECTOR3 screen = CPLevelParts::Cameras(level).camera->GetViewCamera()->ProjectToScreen(ahead);
    // A non-finite projection would make the comparison meaningless, so the test stops there.
    ASSERT_TRUE(std::isfinite(screen.x) && std::isfinite(screen.y));
    race.Frame(0.02f);
    EXPECT_FLOAT_EQ(g_effectFx, screen.x / 800.0f);
    EXPECT_FLOAT_EQ(g_effectFy, screen.y / 600.0f);
}

TEST(RaceFrame, CooldownAndFrameCounter) {
    RulesRace race;
    ASSERT_TRUE(race.loaded);
    // There are two opponents in the race; with them the frame counter goes 0, 1 and back to 0
    // over the two frames.
    race.Opponent(OnRing(90.0f));
    race.Opponent(OnRing(180.0f));
    CPLevelParts::Clock(race.level).cooldownTimer = 0.25f;
    CPLevelParts::Clock(race.level).frameCounter = 0;
    race.Frame(0.1f);
    // 0.25 - 0.1 = 0.15; the next 0.2 s frame would give -0.05, but the cooldown stops at 0.
    EXPECT_FLOAT_EQ(CPLevelParts::Clock(race.level).cooldownTimer, 0.15f);
    EXPECT_EQ(CPLevelParts::Clock(race.level).frameCounter, 1);
    race.Frame(0.2f);
    EXPECT_EQ(CPLevelParts::Clock(race.level).cooldownTimer, 0.0f);
    EXPECT_EQ(CPLevelParts::Clock(race.level).frameCounter, 0);
}

// ---- the result --------------------------------------------------------------------------

struct ResultCase {
    const char* name;
    // The three podium places; in these cases 10 stands where the human finished, other values are
    // other racers, and -1 is an empty place.
    std::array<int, 3> podium;
    // A negative value lets the race run on after the result, which leaves raceOver false.
    int placeToFinish;
    // The lines Sent returns for the filtered commands, each written as target, command and
    // params, in the order they were sent.
    Lines expected;
    bool raceOver;
};

TEST(RaceResult, Sequences) {
    const ResultCase cases[] = {
        {"first",
         {{10, -1, -1}},
         0,
         {"game_interface place 1st", "new_achievement firstplace ", "jeep game_over ", "stripes_new in "},
         true},
        {"first, no game over",
         {{10, -1, -1}},
         -1,
         {"game_interface place 1st", "new_achievement firstplace ", "stripes_new in "},
         false},
        {"second", {{3, 10, -1}}, 0, {"game_interface place 2nd", "stripes_new in ", "jeep game_over "}, true},
        {"third", {{3, 4, 10}}, 0, {"game_interface place 3rd", "stripes_new in ", "jeep game_over "}, true},
        {"lost", {{0, 1, 2}}, 0, {"stripes_new in ", "game_interface show_message lost!", "jeep game_over "}, true},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        RulesRace race;
        ASSERT_TRUE(race.loaded);
        race.Standings(c.podium, c.placeToFinish);
        // The result is checked after four 1/60 s frames.
        for (int i = 0; i < 4; ++i) race.Frame(1.0f / 60.0f);
        // The order depends on the place: a win sends its place and achievement before game_over
        // and the stripes, second and third send the stripes before game_over, and a loss sends
        // the stripes, the lost message, then game_over.
        EXPECT_EQ(race.Sent({"place", "firstplace", "show_message", "game_over", "in"}), c.expected);
        // Every case decides the result, even the win that runs on without a game over.
        EXPECT_TRUE(CPLevelParts::Clock(race.level).resultDecided);
        EXPECT_EQ(CPLevelParts::Clock(race.level).raceOver, c.raceOver);
    }
}

TEST(RaceResult, FirstPlaceAchievementOnlyWhileTheLevelWasNotWon) {
    RulesRace race;
    ASSERT_TRUE(race.loaded);
    // Level 4's record sits at missionRecords[3]; a bestPlace of 1 there means the level was
    // already won, so no firstplace achievement is sent and the record stays as it was.
    race.store->realLevelNumber = 4;
    race.store->missionRecords[3].bestPlace = 1;
    CPLevelParts::Racers(race.level).podium = {{10, -1, -1}};
    race.Frame(0.02f);
    EXPECT_EQ(race.Sent({"firstplace"}), Lines{});
    EXPECT_EQ(race.store->missionRecords[3].bestPlace, 1);

    // A fresh store has no win on level 4: the achievement is sent and bestPlace becomes 1.
    RulesRace fresh;
    ASSERT_TRUE(fresh.loaded);
    fresh.store->realLevelNumber = 4;
    CPLevelParts::Racers(fresh.level).podium = {{10, -1, -1}};
    fresh.Frame(0.02f);
    EXPECT_EQ(fresh.Sent({"firstplace"}), Lines{"new_achievement firstplace "});
    EXPECT_EQ(fresh.store->missionRecords[3].bestPlace, 1);
}

TEST(RaceResult, TimeAttack) {
    struct Case {
        const char* name;
        float best;
        Lines expected;
        float bestAfter;
    };
    const Case cases[] = {
        {"first record", 0.0f, {"game_interface show_message finish!", "jeep game_over ", "stripes_new in "}, 42.5f},
        {"beaten", 50.0f, {"game_interface show_message finish!", "jeep game_over ", "stripes_new in "}, 42.5f},
        {"missed",
         40.0f,
         {"stripes_new in ", "game_interface show_message lost!", "jeep game_over ", "stripes_new in "},
         40.0f},
        {"equal",
         42.5f,
         {"stripes_new in ", "game_interface show_message lost!", "jeep game_over ", "stripes_new in "},
         42.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesRace race;
        ASSERT_TRUE(race.loaded);
        // In time mode the time set against the record is 42.5 here, taken with currentLap 2 from
        // lapTimes {42.5, 0}.
        CPLevelParts::Clock(race.level).timeMode = true;
        race.level->SetPlayerCarName("uaz");
        // Level 2 uses missionRecords[1]; the ghost is seeded with a model name and three samples,
        // so the test can see whether a record replaces them.
        race.store->realLevelNumber = 2;
        SPMissionRecord& record = race.store->missionRecords[1];
        record.bestTime = c.best;
        record.ghostModel = "old";
        record.ghostSamples.resize(3);
        race.store->playerLap.currentLap = 2;
        race.store->playerLap.lapTimes = {42.5f, 0.0f};
        CPLevelParts::Racers(race.level).podium = {{10, -1, -1}};
        race.Frame(0.02f);
        race.Frame(0.02f);
        EXPECT_EQ(race.Sent({"place", "firstplace", "show_message", "game_over", "in"}), c.expected);
        EXPECT_FLOAT_EQ(record.bestTime, c.bestAfter);
        // Only a new record (none before, or strictly faster than 50) rewrites the ghost to the
        // player's car name uaz and empties its samples; a slower or equal time (40, 42.5) keeps
        // the old ghost and ends as lost, with the stripes sent twice.
        if (c.bestAfter != c.best || c.best == 0.0f) {
            EXPECT_EQ(record.ghostModel, "uaz");
            EXPECT_TRUE(record.ghostSamples.empty());
        } else {
            EXPECT_EQ(record.ghostModel, "old");
        }
        EXPECT_TRUE(CPLevelParts::Clock(race.level).raceOver);
        EXPECT_TRUE(CPLevelParts::Clock(race.level).resultDecided);
    }
}

// The race's own time running out sends "level_failed" to the main scripts once, whatever the
// race's result: running out with the result open, in the frame that decides it, or long after a
// decided result (a win a negative place to finish lets run on included); the scripts decide what
// it means then. The clock stops at 0 on the frame it runs out and counts down on either way.
TEST(RaceResult, LevelFailedOnceWhateverTheResult) {
    struct Case {
        const char* name;
        std::array<int, 3> podium;
        int placeToFinish;
        bool decidedBefore; // the result decided in frames before the time is set to run out
    };
    const Case cases[] = {
        {"nobody finished", {{-1, -1, -1}}, 0, false},
        {"second place in the same frame", {{2, 10, -1}}, 0, false},
        {"second place decided before", {{2, 10, -1}}, 0, true},
        {"a win decided before", {{10, -1, -1}}, 0, true},
        {"a win run on by a negative place to finish", {{10, -1, -1}}, -1, true},
        {"lost: every podium place taken", {{0, 1, 2}}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesRace race;
        ASSERT_TRUE(race.loaded);
        race.Standings(c.podium, c.placeToFinish);
        if (c.decidedBefore) {
            for (int i = 0; i < 5; ++i) race.Frame(0.02f);
            ASSERT_TRUE(CPLevelParts::Clock(race.level).resultDecided);
        }
        // Trace of the clock: 0.05 goes to 0.03 and then 0.01, the third frame runs it out and
        // stops it at 0, and the seven frames after take it down by 7 x 0.02 to -0.14.
        CPLevelParts::Clock(race.level).timeLeft = 0.05f;
        for (int i = 0; i < 10; ++i) race.Frame(0.02f);
        EXPECT_EQ(race.Sent({"level_failed"}), Lines{"main level_failed "});
        EXPECT_NEAR(CPLevelParts::Clock(race.level).timeLeft, -0.14f, 1e-5f);
        EXPECT_TRUE(CPLevelParts::Clock(race.level).levelFailedSent);
        // raceOver follows the result alone: it is true only when someone holds the first podium
        // place and placeToFinish is not negative, so "nobody finished" and the run-on win end
        // with it false.
        EXPECT_EQ(CPLevelParts::Clock(race.level).raceOver, c.placeToFinish >= 0 && c.podium[0] >= 0);
        const auto category =
            std::find_if(race.router.sent.begin(), race.router.sent.end(),
                         [](const kxtest::SentCommand& sent) { return sent.command == "level_failed"; });
        // The level_failed command must have been sent by the Category route.
        ASSERT_NE(category, race.router.sent.end());
        EXPECT_EQ(category->route, kxtest::Route::Category);
        // Ten seconds on, still once.
        for (int i = 0; i < 500; ++i) race.Frame(0.02f);
        // After 500 more 0.02 s frames the log still holds a single level_failed.
        EXPECT_EQ(race.Sent({"level_failed"}), Lines{"main level_failed "});
    }
}

// ---- the checkpoint time-out -------------------------------------------------------------

TEST(CheckpointTimeout, FiresOnlyAfterACheckpointWhileTheLevelRuns) {
    struct Case {
        const char* name;
        bool levelStarted;
        int announced;
        bool raceOver;
        bool decided;
        bool single;
        bool fires;
    };
    // Only the running case may fire: the level has started, a checkpoint was announced (-1 means
    // none yet), and the race is neither over, decided nor in single mode.
    const Case cases[] = {
        {"running", true, 0, false, false, false, true},
        {"level not started", false, 0, false, false, false, false},
        {"no checkpoint yet", true, -1, false, false, false, false},
        {"race over", true, 0, true, false, false, false},
        {"decided", true, 0, false, true, false, false},
        {"single mode", true, 0, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesRace race;
        ASSERT_TRUE(race.loaded);
        race.store->levelStarted = c.levelStarted;
        CPLevel& level = *race.level;
        CPLevelParts::Checkpoints(level).announcedCheckpoint = c.announced;
        CPLevelParts::Clock(level).raceOver = c.raceOver;
        CPLevelParts::Clock(level).resultDecided = c.decided;
        CPLevelParts::Clock(level).singleMode = c.single;
        // 0.25 s on the checkpoint timer: two 0.1 s frames leave 0.05 and nothing is sent; the
        // third takes it below zero, so after four frames a running race must have timed out.
        CPLevelParts::Checkpoints(level).checkpointTimer = 0.25f;
        race.Frame(0.1f);
        race.Frame(0.1f);
        EXPECT_EQ(race.Sent({"checkpoint", "in", "game_over"}), Lines{});
        race.Frame(0.1f);
        race.Frame(0.1f);
        if (c.fires) {
            EXPECT_EQ(race.Sent({"checkpoint", "in", "game_over"}),
                      (Lines{"game_interface checkpoint timeout!,1", "stripes_new in ", "jeep game_over "}));
            // Firing resets the timer to 0, and ends and decides the race with the timeout message
            // followed by the stripes and game_over.
            EXPECT_EQ(CPLevelParts::Checkpoints(level).checkpointTimer, 0.0f);
            EXPECT_TRUE(CPLevelParts::Clock(level).raceOver);
            EXPECT_TRUE(CPLevelParts::Clock(level).resultDecided);
        } else {
            EXPECT_EQ(race.Sent({"checkpoint"}), Lines{});
        }
    }
}

// ---- swaying flags -----------------------------------------------------------------------

struct FlagRace : RulesRace {
    FlagRace() {
        // A race that failed to load gets no flag; the test's check on loaded then stops it.
        if (!loaded) return;
        flag = CPSmartPtr<CPGameObject>(new CPGameObject("cflag"));
        child1 = CPSmartPtr<CPGameObject>(new CPGameObject("flag_a"));
        child2 = CPSmartPtr<CPGameObject>(new CPGameObject("flag_b"));
        flag->AddChild(child1);
        flag->AddChild(child2);
        // The flag stands 10 units above the ring point at angle 0, and its transform is updated
        // once the position is set, before any frame runs.
        flag->SetPosition(OnRing(0.0f) + D3DXVECTOR3(0.0f, 10.0f, 0.0f));
        flag->UpdateTransform();
        SPFlagMarker marker;
        marker.object = flag;
        marker.phase = 0.0f;
        // The level's flag markers are replaced by this single marker, with a phase of 0, so any
        // tilt comes from the test.
        CPLevelParts::Track(level).flagMarkers = {marker};
    }
    SPFlagMarker& Marker() { return CPLevelParts::Track(level).flagMarkers.front(); }
    CPSmartPtr<CPGameObject> flag, child1, child2;
};

// Only the vector part is checked and w is ignored, so a rotation by a near-zero angle counts as
// identity.
bool IsIdentity(const D3DXQUATERNION& q) { return std::fabs(q.x) + std::fabs(q.y) + std::fabs(q.z) < 1e-6f; }

TEST(SwayingFlags, ARacerWithinThreeUnitsTiltsTheFlagAndBothChildren) {
    Scoped<int> rolling(g_rolling, 1);
    FlagRace race;
    ASSERT_TRUE(race.loaded);
    CPLevelParts::Racers(race.level).humanRacer->SetPosition(race.flag->GetPosition() + D3DXVECTOR3(1.0f, 0.0f, 0.0f));
    // At 1 unit the tilt becomes 2.0, at 0.5 units 2.5, and with a racer on the flag 3.0 in the
    // next test: three minus the distance, within three units.
    race.Frame(0.02f);
    EXPECT_TRUE(race.Marker().raised);
    EXPECT_FLOAT_EQ(race.Marker().phase, 2.0f);

    // Nearer raises the tilt, farther keeps it.
    CPLevelParts::Racers(race.level).humanRacer->SetPosition(race.flag->GetPosition() + D3DXVECTOR3(0.5f, 0.0f, 0.0f));
    race.Frame(0.02f);
    EXPECT_FLOAT_EQ(race.Marker().phase, 2.5f);
    // At 2 units the tilt would be 1.0, below the 2.5 already held, so it stays at 2.5.
    CPLevelParts::Racers(race.level).humanRacer->SetPosition(race.flag->GetPosition() + D3DXVECTOR3(2.0f, 0.0f, 0.0f));
    race.Frame(0.02f);
    EXPECT_FLOAT_EQ(race.Marker().phase, 2.5f);

    // Out of reach the tilt decays by dt x tilt x 10.
    CPLevelParts::Racers(race.level).humanRacer->SetPosition(race.flag->GetPosition() + D3DXVECTOR3(3.5f, 0.0f, 0.0f));
    // Worked: 2.5 - 0.02 x 2.5 x 10 = 2.0, and at 3.5 units the marker is no longer raised.
    race.Frame(0.02f);
    EXPECT_FALSE(race.Marker().raised);
    EXPECT_FLOAT_EQ(race.Marker().phase, 2.5f - 0.02f * 2.5f * 10.0f);

    // The flag and both its children turn by sin(tilt) x a quarter turn about the axis.
    race.Marker().sway = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    race.Frame(0.02f);
    const float tilt = race.Marker().phase;
    D3DXQUATERNION expected;
    const D3DXVECTOR3 x(1.0f, 0.0f, 0.0f);
    // 1.5707964 is pi/2 as a float.
    D3DXQuaternionRotationAxis(&expected, &x, std::sin(tilt) * 1.5707964f);
    EXPECT_FALSE(IsIdentity(race.flag->GetRotationQuaternion()));
    EXPECT_EQ(race.flag->GetRotationQuaternion(), expected);
    EXPECT_EQ(race.child1->GetRotationQuaternion(), expected);
    EXPECT_EQ(race.child2->GetRotationQuaternion(), expected);
}

TEST(SwayingFlags, OpponentsOnlyWhileTheHumanIsNear) {
    Scoped<int> rolling(g_rolling, 1);
    // (30, 39) is 49.2 units away, (30, 40) exactly 50.
    for (float humanDistance : {49.0f, 50.0f}) {
        SCOPED_TRACE(humanDistance);
        FlagRace race;
        ASSERT_TRUE(race.loaded);
        // An opponent right on the flag would give the full tilt of 3; whether it counts depends
        // only on the human's distance.
        race.Opponent(race.flag->GetPosition());
        CPLevelParts::Racers(race.level)
            .humanRacer->SetPosition(race.flag->GetPosition() + D3DXVECTOR3(30.0f, humanDistance - 10.0f, 0.0f));
        race.Frame(0.02f);
        // The 49.5 threshold only tells the 49.2-unit case from the 50-unit one; in the frame
        // itself, a human at exactly 50 units is too far.
        if (humanDistance < 50.0f - 0.5f) {
            EXPECT_TRUE(race.Marker().raised);
            EXPECT_FLOAT_EQ(race.Marker().phase, 3.0f);
        } else {
            EXPECT_FALSE(race.Marker().raised);
            EXPECT_FLOAT_EQ(race.Marker().phase, 0.0f);
        }
    }
}

TEST(SwayingFlags, NeverWithRollingOff) {
    Scoped<int> rolling(g_rolling, 0);
    FlagRace race;
    ASSERT_TRUE(race.loaded);
    // With rolling off, a marker already at 0.5 keeps its phase and stays lowered even with the
    // human standing on the flag, and the flag is not rotated.
    race.Marker().phase = 0.5f;
    CPLevelParts::Racers(race.level).humanRacer->SetPosition(race.flag->GetPosition());
    race.Frame(0.02f);
    EXPECT_FALSE(race.Marker().raised);
    EXPECT_FLOAT_EQ(race.Marker().phase, 0.5f);
    EXPECT_TRUE(IsIdentity(race.flag->GetRotationQuaternion()));
}

TEST(SwayingFlags, TheTiltAxisIsTheVelocityTurnedAQuarter) {
    FlagRace race;
    ASSERT_TRUE(race.loaded);
    CPPlayer& human = *CPLevelParts::Racers(race.level).humanRacer;
    human.SetPosition(race.flag->GetPosition());
    // Without a car the velocity is zero, and the axis is the zero vector turned.
    bool changed = false;
    // SwayByRacer is called directly; with the racer on the flag it returns true, sets changed and
    // leaves the sway at zero.
    EXPECT_TRUE(race.level->SwayByRacer(race.Marker(), human, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(race.Marker().sway, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    // At (3, 0.1, 0) the distance is sqrt(9 + 0.01), about 3.0017, just past three, so the call
    // returns false and neither changed nor raised is set.
    human.SetPosition(race.flag->GetPosition() + D3DXVECTOR3(3.0f, 0.1f, 0.0f));
    changed = false;
    race.Marker().raised = false;
    EXPECT_FALSE(race.level->SwayByRacer(race.Marker(), human, changed));
    EXPECT_FALSE(changed);
    EXPECT_FALSE(race.Marker().raised);
}

// ---- sorted arrow signs ------------------------------------------------------------------

TEST(ArrowSigns, ResortedOnEveryOtherCallFarthestFirst) {
    RulesRace race;
    ASSERT_TRUE(race.loaded);
    CPLevel& level = *race.level;
    CPLevelParts::Track(level).arrowMarkers.clear();
    // arrowSortToggle starts false, so the first call sorts; after that only every other call
    // does.
    CPLevelParts::Track(level).arrowSortToggle = false;
    for (float x : {10.0f, 30.0f, 20.0f}) {
        SPArrowMarker marker;
        marker.object = CPSmartPtr<CPGameObject>(new CPGameObject("arrow" + std::to_string(static_cast<int>(x))));
        marker.object->SetPosition(D3DXVECTOR3(x, 0.0f, 0.0f));
        CPLevelParts::Track(level).arrowMarkers.push_back(marker);
    }
    const auto order = [&] {
        std::vector<std::string> names;
        for (const SPArrowMarker& m : CPLevelParts::Track(level).arrowMarkers) names.push_back(m.object->GetName());
        return names;
    };
    // From the origin the squared distances are 100, 900 and 400, sorted farthest first; the front
    // marker's cameraDistance of 900 shows that the distance is kept squared.
    CPLevelParts::Cameras(level).camera->mainView->eye = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // A null render block is accepted; only the sorting is looked at here.
    level.DrawSortedObjects(nullptr);
    EXPECT_EQ(order(), (std::vector<std::string>{"arrow30", "arrow20", "arrow10"}));
    EXPECT_FLOAT_EQ(CPLevelParts::Track(level).arrowMarkers.front().cameraDistance, 900.0f);
    // From the other side the order would flip, but the even call keeps it.
    CPLevelParts::Cameras(level).camera->mainView->eye = D3DXVECTOR3(40.0f, 0.0f, 0.0f);
    level.DrawSortedObjects(nullptr);
    EXPECT_EQ(order(), (std::vector<std::string>{"arrow30", "arrow20", "arrow10"}));
    // From x = 40 the squared distances become 900, 100 and 400, so this third call puts arrow10
    // first.
    level.DrawSortedObjects(nullptr);
    EXPECT_EQ(order(), (std::vector<std::string>{"arrow10", "arrow20", "arrow30"}));
}

// An arrow sign that counts how often the render block walks it.
class CountedSign : public CPGameObject {
public:
    explicit CountedSign(const std::string& name) : CPGameObject(name) {}
    // GetChildCount is const, so the counter is mutable; each call counts as one walk of the sign.
    int GetChildCount() const override {
        ++walked;
        return CPGameObject::GetChildCount();
    }
    mutable int walked = 0;
};

TEST(ArrowSigns, OnlySignsInsideTheViewAreHandedOver) {
    RulesRace race;
    ASSERT_TRUE(race.loaded);
    CPLevel& level = *race.level;
    // SteadyCamera and one frame put the camera in place before the signs are added.
    race.SteadyCamera();
    race.Frame(0.02f);
    // The camera looks along -y at the human from 10 behind.
    const D3DXVECTOR3 human = CPLevelParts::Racers(level).humanRacer->GetPosition();
    CPLevelParts::Track(level).arrowMarkers.clear();
    std::vector<CPSmartPtr<CountedSign>> signs;
    // With the camera 10 units behind along +y and looking along -y, the signs 20 and 40 units
    // ahead are in the view, and the one 60 units the other way is behind the camera.
    for (const D3DXVECTOR3& offset :
         {D3DXVECTOR3(0.0f, -20.0f, 0.0f), D3DXVECTOR3(0.0f, 60.0f, 0.0f), D3DXVECTOR3(0.0f, -40.0f, 0.0f)}) {
        CPSmartPtr<CountedSign> sign(new CountedSign("sign"));
        // Each sign gets a unit box as its bounds, giving the view test an extent to check
        // against.
        sign->SetBounds(CPOrientedBox(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(1.0f, 1.0f, 1.0f)));
        sign->SetPosition(human + offset);
        sign->UpdateTransform();
        SPArrowMarker marker;
        marker.object = CPSmartPtr<CPGameObject>(sign.Get());
        CPLevelParts::Track(level).arrowMarkers.push_back(marker);
        signs.push_back(sign);
    }
    CPSmartPtr<CPRenderBlock> block(new CPRenderBlock());
    level.DrawSortedObjects(block.Get());
    EXPECT_GT(signs[0]->walked, 0);
    EXPECT_EQ(signs[1]->walked, 0) << "behind the camera";
    EXPECT_GT(signs[2]->walked, 0);
}

// ---- the level-object step ---------------------------------------------------------------

TEST(LevelObjectStep, EveryThirdFrameWakingFirstThenSleeping) {
    RulesRace race;
    ASSERT_TRUE(race.loaded);
    CPLevel& level = *race.level;
    // The level-object step is reset first, so that frame 3 is the first one that moves an object.
    CPLevel::ResetSharedObjectStep();
    const D3DXVECTOR3 human = CPLevelParts::Racers(level).humanRacer->GetPosition();
    CPSmartPtr<CPGameObject> near(new CPGameObject("near"));
    // The near object, 10 units from the human, starts dormant; the far one, 500 away, starts
    // active.
    near->SetPosition(human + D3DXVECTOR3(-10.0f, 0.0f, 0.0f));
    CPSmartPtr<CPGameObject> far(new CPGameObject("far"));
    far->SetPosition(human + D3DXVECTOR3(-500.0f, 0.0f, 0.0f));
    CPLevelParts::Track(level).activeObjects.clear();
    CPLevelParts::Track(level).dormantObjects = {near};
    CPLevelParts::Track(level).activeObjects = {far};
    std::vector<std::string> log;
    for (int frame = 1; frame <= 6; ++frame) {
        const std::size_t active = CPLevelParts::Track(level).activeObjects.size();
        const std::size_t dormant = CPLevelParts::Track(level).dormantObjects.size();
        race.Frame(0.02f);
        // Only frames in which either list changed size are logged.
        if (CPLevelParts::Track(level).activeObjects.size() != active ||
            CPLevelParts::Track(level).dormantObjects.size() != dormant)
            log.push_back(std::to_string(frame) + ": " +
                          std::to_string(CPLevelParts::Track(level).activeObjects.size()) + " active");
    }
    // Frame 3 wakes the near object (sign +1), frame 6 puts the far one to sleep (sign -1).
    EXPECT_EQ(log, (std::vector<std::string>{"3: 2 active", "6: 1 active"}));
    // The far object has left the active list, so the near one is now at its front.
    EXPECT_EQ(CPLevelParts::Track(level).activeObjects.front(), near);
}

// ---- the racers' frame -------------------------------------------------------------------

TEST(RacerFrame, OpponentsFromElevenOnAreDrivenOnlyWhenReleased) {
    RulesRace race;
    ASSERT_TRUE(race.loaded);
    std::vector<CPSmartPtr<CPPlayer>> racers;
    // Twelve opponents sit 30 degrees apart on the ring; index 11, the twelfth, is the one held
    // back until release.
    for (int i = 0; i < 12; ++i) racers.push_back(race.Opponent(OnRing(30.0f * static_cast<float>(i))));
    for (bool released : {false, true}) {
        SCOPED_TRACE(released);
        CPLevelParts::Racers(race.level).opponentsReleased = released;
        // unlockedTime is cleared before each pass, so after one 0.1 s frame it reads exactly 0.1
        // for every racer that was driven.
        for (const auto& racer : racers) CPPlayerParts::Recovery(racer).unlockedTime = 0.0f;
        race.Frame(0.1f);
        for (int i = 0; i < 12; ++i)
            EXPECT_FLOAT_EQ(CPPlayerParts::Recovery(racers[static_cast<std::size_t>(i)]).unlockedTime,
                            i < 11 || released ? 0.1f : 0.0f)
                << i;
    }
}

TEST(RacerFrame, MarkersAndNearbyCountForTheFirstElevenOnly) {
    RulesRace race;
    ASSERT_TRUE(race.loaded);
    const D3DXVECTOR3 human = CPLevelParts::Racers(race.level).humanRacer->GetPosition();
    // Opponent i stands 1 + i units from the human along y, so opponent 3 is at y + 4.
    for (int i = 0; i < 12; ++i) race.Opponent(human + D3DXVECTOR3(0.0f, 1.0f + static_cast<float>(i), 0.0f));
    race.store->aiPositions.clear();
    race.Frame(0.02f);
    // The twelfth opponent, key "11", gets no map marker and is not counted as nearby, although
    // all twelve stand within 13 units.
    EXPECT_EQ(race.store->aiPositions.size(), 11u);
    EXPECT_FALSE(race.store->aiPositions.contains("11"));
    EXPECT_EQ(CPLevelParts::Racers(race.level).nearbyOpponents, 11);
    // Map markers are keyed by the opponent's index written as text.
    const SPMapMarker& marker = race.store->aiPositions["3"];
    EXPECT_FLOAT_EQ(marker.worldX, human.x);
    EXPECT_FLOAT_EQ(marker.worldY, human.y + 4.0f);
}

TEST(RacerFrame, PlayerHeadingAndSpeed) {
    RulesRace race;
    ASSERT_TRUE(race.loaded);
    D3DXQUATERNION q;
    const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
    D3DXQuaternionRotationAxis(&q, &up, kxrules::kPi / 2.0f);
    CPLevelParts::Racers(race.level).humanRacer->SetRotation(q);
    race.Frame(0.02f);
    // The car faces its (0, -1, 0) turned a quarter round: along x one way or the other.
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    const D3DXVECTOR3 back(0.0f, -1.0f, 0.0f);
    D3DXVECTOR3 f;
    // The expected heading is the car's local (0, -1, 0) turned by the same rotation.
    D3DXVec3TransformNormal(&f, &back, &m);
    ASSERT_NEAR(std::fabs(f.x), 1.0f, 1e-5f);
    EXPECT_NEAR(CPLevelParts::Racers(race.level).playerHeading.x, f.x, 1e-5f);
    EXPECT_NEAR(CPLevelParts::Racers(race.level).playerHeading.y, f.y, 1e-5f);
    // arccos near 1 leaves a few ten-thousandths.
    EXPECT_NEAR(CPLevelParts::Cameras(race.level).trackYaw, f.x > 0.0f ? 0.0f : kxrules::kPi, 1e-3f);
    EXPECT_EQ(CPLevelParts::Racers(race.level).playerSpeed, 0.0f);
}

TEST(RacerFrame, ALostDriverOutOfViewIsPutBackWhateverItsForwardSpeed) {
    struct Case {
        const char* name;
        float headingError;
        float throttle;
        float speed;
        bool crashed;
        bool respawned;
    };
    // The signed speed is negative while the pedal is not reversing: any forward speed counts.
    const Case cases[] = {
        {"on its way", 0.78f, 1.0f, 0.0f, false, false},
        {"lost, driving fast", 0.8f, 1.0f, 30.0f, false, true},
        {"lost, pedal released", 0.8f, 0.0f, 30.0f, false, true},
        {"lost, reversing fast", 0.8f, -1.0f, 30.0f, false, false},
        {"lost, reversing slowly", 0.8f, -1.0f, 5.0f, false, true},
        {"lost, a wreck", 0.8f, 1.0f, 0.0f, true, false},
    };
    // headingError 0.8 counts as lost and 0.78 does not; a lost car going forward at 30 is put
    // back whatever the pedal says, reversing at 30 is not put back but at 5 it is, and the
    // crashed car is not put back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesRace race;
        ASSERT_TRUE(race.loaded);
        for (int i = 0; i < 11; ++i) race.Opponent(OnRing(20.0f + 10.0f * static_cast<float>(i)));
        // The twelfth opponent is neither driven nor updated before its release, so only the
        // lost-driver test can put it back. Far below the road, nobody sees it.
        CPSmartPtr<CPPlayer> lost = race.PlaceOpponent(D3DXVECTOR3(0.0f, 0.0f, -5000.0f));
        race.SteadyCamera();
        CPLevelParts::Racers(race.level).opponentsReleased = false;
        CPSmartPtr<CPCar> car(new CPCar(lost.Get()));
        lost->SetCar(CPSmartPtr<IPMMObject>(car.Get()));
        car->SetSpeedForTest(c.speed, c.speed);
        if (c.crashed) car->SetCrashed(true);
        CPPlayerParts::Driving(lost).throttle = c.throttle;
        ASSERT_EQ(CPPlayerParts::Recovery(lost).respawnCooldown, 0.0f);
        // The AI vehicle at index 11 drives the twelfth opponent; its headingError is set directly
        // to mark the driver as lost or on its way.
        AI_Vehicle* driver = race.drivers->GetVehicle(11);
        ASSERT_TRUE(driver);
        driver->headingError = c.headingError;
        race.Frame(0.02f);
        // A put-back car shows as respawnCooldown set to exactly 1; it was checked to be 0 before
        // the frame.
        EXPECT_EQ(CPPlayerParts::Recovery(lost).respawnCooldown == 1.0f, c.respawned);
        lost->SetCar(nullptr);
    }
}

} // namespace
