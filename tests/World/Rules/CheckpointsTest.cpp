// Checkpoints, laps and places: passing checkpoints and what the scripts hear of it, the
// opponents' checkpoints, the gate, the marker that runs to the next checkpoint, the pieces and
// rounds of every racer, and the human's place in the standings.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GameData/PGameData.h"
#include "Platform/Audio/NullAudio.h"
#include "Platform/Audio/WaveFixture.h"
#include "Platform/Math/D3DXMath.h"
#include "Scene/PGameObject.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"
#include "World/Car/PCar.h"
#include "World/Level/LevelParts.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PPlayer.h"
#include "World/Racers/PlayerParts.h"
#include "World/Route/PSpline.h"
#include "World/Rules/RulesFixture.h"

namespace {

using kxrules::OnRing;
using kxrules::RulesRace;
using Lines = std::vector<std::string>;

// A checkpoint object of a 4 x 4 x 2 box about the point, with two flags that have "flag_b" children.
SPCheckpoint MakeCheckpoint(const D3DXVECTOR3& at, float bonus) {
    SPCheckpoint c;
    c.object = CPSmartPtr<CPGameObject>(new CPGameObject("checkpoint"));
    c.object->SetBounds(CPOrientedBox(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(2.0f, 2.0f, 1.0f)));
    c.object->SetPosition(at);
    c.object->UpdateTransform();
    c.timeBonus = bonus;
    for (CPSmartPtr<CPGameObject>* flag : {&c.flag1, &c.flag2}) {
        *flag = CPSmartPtr<CPGameObject>(new CPGameObject("cflag"));
        (*flag)->AddChild(CPSmartPtr<CPGameObject>(new CPGameObject("flag_b")));
    }
    return c;
}

// A ring race with checkpoints at the given ring angles, the first visible; the marker model
// with its three children, and the finish.
struct CheckpointRace : RulesRace {
    explicit CheckpointRace(std::vector<float> angles = {0.0f, 120.0f, 240.0f}) {
        if (!loaded) return;
        CPLevelParts::Checkpoints(level).checkpoints.clear();
        for (float a : angles)
            CPLevelParts::Checkpoints(level).checkpoints.push_back(MakeCheckpoint(OnRing(a), 20.0f + a / 10.0f));
        for (SPCheckpoint& c : CPLevelParts::Checkpoints(level).checkpoints) c.object->SetVisible(false);
        level->RevealFirstCheckpoint();
        marker = CPSmartPtr<CPGameObject>(new CPGameObject("marker"));
        for (const char* child : {"checkered_a", "glarefront", "checkered"})
            marker->AddChild(CPSmartPtr<CPGameObject>(new CPGameObject(child)));
        CPLevelParts::Checkpoints(level).checkpointAndFireModel = marker;
        store->textTable["bonus_time"] = "Bonus";
        store->levelStarted = true;
        // The missed-checkpoint hint stays quiet.
        store->helperFlags[5] = true;
    }
    bool Visible(int i) const {
        return CPLevelParts::Checkpoints(level).checkpoints[static_cast<std::size_t>(i)].object->IsVisible();
    }
    bool FlagB(int i) const {
        return CPLevelParts::Checkpoints(level)
            .checkpoints[static_cast<std::size_t>(i)]
            .flag1->FindObject("flag_b")
            ->IsVisible();
    }
    // Puts the human on checkpoint i, shows it and runs a frame.
    void Pass(int i) {
        SPCheckpoint& c = CPLevelParts::Checkpoints(level).checkpoints[static_cast<std::size_t>(i)];
        c.object->SetVisible(true);
        CPLevelParts::Racers(level).humanRacer->SetPosition(c.object->GetPosition());
        Frame(0.02f);
    }
    CPSmartPtr<CPGameObject> marker;
};

// The tests of a group open on the same loaded race.
class Checkpoints : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(race.loaded); }
    CheckpointRace race;
};
using CheckpointMarker = Checkpoints;

TEST_F(Checkpoints, TheStartMomentRevealsTheFirstWithItsFlags) {
    EXPECT_TRUE(race.Visible(0));
    EXPECT_TRUE(race.FlagB(0));
    EXPECT_FALSE(race.Visible(1));

    RulesRace none;
    ASSERT_TRUE(none.loaded);
    CPLevelParts::Checkpoints(none.level).checkpoints.clear();
    none.level->RevealFirstCheckpoint();
    // A checkpoint without an object: nothing to show, nothing breaks.
    CPLevelParts::Checkpoints(none.level).checkpoints.push_back(SPCheckpoint{});
    none.level->RevealFirstCheckpoint();
    EXPECT_FALSE(CPLevelParts::Checkpoints(none.level).checkpoints[0].object);
}

TEST_F(Checkpoints, FirstSendsNoBonusAndZeroLaterOnesOne) {
    CPLevelParts::Racers(race.level)
        .humanRacer->SetPosition(CPLevelParts::Checkpoints(race.level).checkpoints[0].object->GetPosition());
    race.Frame(0.02f);
    EXPECT_EQ(race.Sent({"bonus_points", "checkpoint", "helper_in"}),
              (Lines{"game_interface checkpoint checkpoint!,0", "helper helper_in 4"}));
    EXPECT_FALSE(race.Visible(0));
    EXPECT_FALSE(race.FlagB(0));
    EXPECT_EQ(CPLevelParts::Checkpoints(race.level).announcedCheckpoint, 0);
    EXPECT_EQ(CPLevelParts::Checkpoints(race.level).nextCheckpoint, 1);
    EXPECT_FLOAT_EQ(CPLevelParts::Checkpoints(race.level).checkpointTimer, 20.0f);

    race.router.sent.clear();
    CPLevelParts::Checkpoints(race.level).checkpointTimer = 12.34f;
    race.Pass(1);
    EXPECT_EQ(race.Sent({"bonus_points", "checkpoint"}),
              (Lines{"game_interface bonus_points time,Bonus,12.300000", "game_interface checkpoint checkpoint!,1"}));
    EXPECT_FLOAT_EQ(CPLevelParts::Checkpoints(race.level).checkpointTimer, 32.0f);
    EXPECT_EQ(CPLevelParts::Checkpoints(race.level).announcedCheckpoint, 1);
}

// Tests that build races of their own: another layout, or more than one race.
TEST(CheckpointRaces, SingleModeAndHintFlagAndTheThirdRoundsLast) {
    {
        CheckpointRace race;
        ASSERT_TRUE(race.loaded);
        CPLevelParts::Clock(race.level).singleMode = true;
        race.Pass(0);
        EXPECT_EQ(race.Sent({"bonus_points", "checkpoint", "helper_in"}), Lines{});
        EXPECT_EQ(CPLevelParts::Checkpoints(race.level).announcedCheckpoint, 0);
    }
    {
        CheckpointRace race;
        ASSERT_TRUE(race.loaded);
        race.store->helperFlags[3] = true;
        race.store->playerLap.currentLap = 3;
        CPLevelParts::Checkpoints(race.level).nextCheckpoint = 2;
        race.Pass(2);
        EXPECT_EQ(race.Sent({"checkpoint", "helper_in"}), Lines{});
        EXPECT_EQ(CPLevelParts::Checkpoints(race.level).nextCheckpoint, 0);
        race.Pass(0);
        EXPECT_EQ(race.Sent({"checkpoint", "helper_in"}), Lines{"game_interface checkpoint checkpoint!,1"});
    }
}

TEST(CheckpointRaces, OnlyOnePerFrameAndOnlyAVisibleOne) {
    CheckpointRace race({0.0f, 0.5f, 180.0f});
    ASSERT_TRUE(race.loaded);
    CPLevelParts::Checkpoints(race.level).checkpoints[1].object->SetVisible(true);
    CPLevelParts::Racers(race.level).humanRacer->SetPosition(OnRing(0.25f));
    race.Frame(0.02f);
    EXPECT_EQ(race.Sent({"checkpoint"}).size(), 1u);
    EXPECT_FALSE(race.Visible(0));
    EXPECT_TRUE(race.Visible(1));
    race.Frame(0.02f);
    EXPECT_EQ(race.Sent({"checkpoint"}).size(), 2u);
    EXPECT_FALSE(race.Visible(1));
    // Nothing visible is left.
    race.Frame(0.02f);
    EXPECT_EQ(race.Sent({"checkpoint"}).size(), 2u);
}

// No checkpoint counts once the race is over; one passed in a win that a negative place to finish
// lets run on counts as in a running race.
TEST(CheckpointRaces, NotAfterTheRaceButInAWinThatRunsOn) {
    struct Case {
        const char* name;
        bool raceOver;
        bool counts;
    };
    const Case cases[] = {{"the race over", true, false}, {"a win run on by a negative place to finish", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckpointRace race;
        ASSERT_TRUE(race.loaded);
        CPLevelParts::Racers(race.level).podium = {{CPLevel::kHumanPodiumIndex, -1, -1}};
        CPLevelParts::Racers(race.level).placeToFinish = -1;
        CPLevelParts::Clock(race.level).resultDecided = true;
        CPLevelParts::Clock(race.level).raceOver = c.raceOver;
        race.Pass(0);
        EXPECT_EQ(race.Sent({"checkpoint"}), c.counts ? Lines{"game_interface checkpoint checkpoint!,0"} : Lines{});
        EXPECT_EQ(race.Visible(0), !c.counts);
        EXPECT_EQ(CPLevelParts::Checkpoints(race.level).nextCheckpoint, c.counts ? 1 : 0);
    }
}

TEST(CheckpointRaces, TheFinishShowsPastHalfAndTheFinishCheckpointCountsARound) {
    CheckpointRace race({0.0f, 90.0f, 180.0f, 270.0f});
    ASSERT_TRUE(race.loaded);
    CPLevelParts::Checkpoints(race.level).finishObject->SetVisible(false);
    race.Pass(0);
    race.Pass(1);
    EXPECT_FALSE(CPLevelParts::Checkpoints(race.level).finishObject->IsVisible());
    // The next one, 3, is past half of the four.
    race.Pass(2);
    EXPECT_TRUE(CPLevelParts::Checkpoints(race.level).finishObject->IsVisible());
    race.Pass(3);
    EXPECT_EQ(CPLevelParts::Checkpoints(race.level).nextCheckpoint, 0);

    CheckpointRace finish({0.0f, 90.0f, 180.0f, 270.0f});
    ASSERT_TRUE(finish.loaded);
    CPLevelParts::Checkpoints(finish.level).finishCheckpointIndex = 1;
    CPLevelParts::Checkpoints(finish.level).finishObject->SetVisible(false);
    CPLevelParts::Checkpoints(finish.level).nextCheckpoint = 1;
    finish.store->playerLap.currentLap = 1;
    finish.Pass(1);
    // Half of two checkpoints is one: the next, 2, is past it.
    EXPECT_TRUE(CPLevelParts::Checkpoints(finish.level).finishObject->IsVisible());
    EXPECT_EQ(CPLevelParts::Racers(finish.level).podium[0], CPLevel::kHumanPodiumIndex);
    EXPECT_EQ(finish.store->playerLap.currentLap, 2);
}

TEST(CheckpointRaces, AFinishIndexOutsideTheListNeverShowsTheFinishNorTakesAPlace) {
    for (int finishIndex : {4, 7, -1, -5}) {
        SCOPED_TRACE(finishIndex);
        CheckpointRace race({0.0f, 90.0f, 180.0f, 270.0f});
        ASSERT_TRUE(race.loaded);
        CPLevelParts::Checkpoints(race.level).finishCheckpointIndex = finishIndex;
        CPLevelParts::Checkpoints(race.level).finishObject->SetVisible(false);
        race.store->playerLap.currentLap = 1;
        for (int lap = 0; lap < 2; ++lap)
            for (int i = 0; i < 4; ++i) {
                race.Pass(i);
                EXPECT_FALSE(CPLevelParts::Checkpoints(race.level).finishObject->IsVisible()) << i;
            }
        EXPECT_EQ(CPLevelParts::Racers(race.level).podium, (std::array<int, 3>{{-1, -1, -1}}));
        EXPECT_EQ(race.store->playerLap.currentLap, 1);
        EXPECT_EQ(CPLevelParts::Checkpoints(race.level).announcedCheckpoint, 3);
    }
}

TEST(CheckpointRaces, WithoutCheckpointsTheFrameSkipsTheMarkerAndTheReveal) {
    CheckpointRace race(std::vector<float>{});
    ASSERT_TRUE(race.loaded);
    CPLevelParts::Checkpoints(race.level).nextCheckpoint = 0;
    race.level->RevealFirstCheckpoint();
    race.level->PlaceCheckpointMarker();
    for (int i = 0; i < 5; ++i) race.Frame(0.05f);
    CPLevelParts::Clock(race.level).raceTime = CPLevelParts::Racers(race.level).gridLength + 1.0f;
    race.Frame(0.05f);
    EXPECT_TRUE(CPLevelParts::Map(race.level).mapCheckpoints.empty());
    EXPECT_EQ(CPLevelParts::Checkpoints(race.level).announcedCheckpoint, -1);
    EXPECT_EQ(race.Sent({"checkpoint", "bonus_points"}), Lines{});
}

TEST_F(Checkpoints, OpponentsPassByProximityOnceInARow) {
    CPLevelParts::Checkpoints(race.level).finishCheckpointIndex = 1;
    const D3DXVECTOR3 c0 = CPLevelParts::Checkpoints(race.level).checkpoints[0].object->GetPosition();
    const D3DXVECTOR3 c1 = CPLevelParts::Checkpoints(race.level).checkpoints[1].object->GetPosition();
    CPSmartPtr<CPPlayer> a = race.Opponent(c0 + D3DXVECTOR3(4.9f, 0.0f, 0.0f));
    CPSmartPtr<CPPlayer> b = race.Opponent(c0 + D3DXVECTOR3(5.0f, 0.0f, 0.0f));
    CPLevelParts::Racers(race.level).humanRacer->SetPosition(OnRing(60.0f));
    race.Frame(0.02f);
    EXPECT_EQ(CPPlayerParts::Standing(a).lastCheckpoint, 0);
    EXPECT_EQ(CPPlayerParts::Standing(b).lastCheckpoint, -1);
    // The checkpoint object need not be visible, and the human passes nothing.
    EXPECT_TRUE(race.Visible(0));
    a->SetPosition(c1);
    race.Frame(0.02f);
    EXPECT_EQ(CPPlayerParts::Standing(a).lastCheckpoint, 1);
    EXPECT_EQ(CPLevelParts::Racers(race.level).podium[0], 0);
    CPPlayerParts::Standing(a).lastCheckpoint = 1;
    race.Frame(0.02f);
    EXPECT_EQ(CPLevelParts::Racers(race.level).podium, (std::array<int, 3>{{0, -1, -1}}));
}

TEST_F(Checkpoints, TheGateIsTheBoxsCircleInXAndY) {
    const CPGameObject& c = *CPLevelParts::Checkpoints(race.level).checkpoints[0].object;
    const D3DXVECTOR3 centre = c.GetPosition();
    const CPBoundingBox& box = c.GetVisibleBounds();
    const float dx = std::max(std::fabs(box.maximum.x - centre.x), std::fabs(box.minimum.x - centre.x));
    const float dy = std::max(std::fabs(box.maximum.y - centre.y), std::fabs(box.minimum.y - centre.y));
    const float r = std::sqrt(dx * dx + dy * dy);
    ASSERT_GT(r, 1.0f);
    struct Case {
        D3DXVECTOR3 offset;
        bool inside;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, true},
        {{r - 0.01f, 0.0f, 0.0f}, true},
        {{0.0f, r + 0.01f, 0.0f}, false},
        // Height does not count.
        {{0.0f, 0.0f, 50.0f}, true},
    };
    for (const Case& k : cases) {
        CPLevelParts::Racers(race.level).humanRacer->SetPosition(centre + k.offset);
        EXPECT_EQ(race.level->IsInCheckpointGate(c), k.inside) << k.offset.x << " " << k.offset.y;
    }
}

TEST_F(Checkpoints, TheGateAlsoTakesAnyOfTheFirstFourWheelContacts) {
    const CPGameObject& c = *CPLevelParts::Checkpoints(race.level).checkpoints[0].object;
    const D3DXVECTOR3 centre = c.GetPosition();
    CPPlayer& human = *CPLevelParts::Racers(race.level).humanRacer;
    CPSmartPtr<CPCar> car(new CPCar(&human));
    human.SetCar(CPSmartPtr<IPMMObject>(car.Get()));
    // The car stands outside the gate's circle (radius sqrt 8 for the 4 x 4 box).
    human.SetPosition(centre + D3DXVECTOR3(6.0f, 0.0f, 0.0f));
    const D3DXVECTOR3 out = centre + D3DXVECTOR3(5.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 in = centre + D3DXVECTOR3(2.7f, 0.0f, 30.0f);
    struct Case {
        std::vector<D3DXVECTOR3> contacts;
        bool inside;
    };
    const Case cases[] = {
        {{out, out, out, out}, false},
        {{in, out, out, out}, true},
        {{out, out, out, in}, true},
        // A fifth wheel does not count.
        {{out, out, out, out, in}, false},
        {{}, false},
    };
    for (const Case& k : cases) {
        car->SetContactPointsForTest(k.contacts);
        EXPECT_EQ(race.level->IsInCheckpointGate(c), k.inside) << k.contacts.size();
    }
    // With every wheel outside, the racer's own position still counts.
    car->SetContactPointsForTest({out, out, out, out});
    human.SetPosition(centre + D3DXVECTOR3(0.0f, 2.7f, 0.0f));
    EXPECT_TRUE(race.level->IsInCheckpointGate(c));
    human.SetCar(nullptr);
}

// A checkpoint race on the null audio system with the sound "fast" in the table, the human's
// and an opponent's cars charged by the checkpoints.
struct NitroCheckpointRace : CheckpointRace {
    NitroCheckpointRace() {
        if (!loaded) return;
        kxtest::WaveLayout layout;
        layout.samples = kxtest::Pattern(400);
        store.Write("Data/Sounds/fast.wav", kxtest::MakeWave(layout));
        store.Write("Data/Sounds/Sounds.dat", "fast;fast.wav;2d\n");
        audioReady = sound.Init(nullptr) == 1;
        fast = sound.GetSound("fast");
        humanCar = CPSmartPtr<CPCar>(new CPCar(CPLevelParts::Racers(level).humanRacer.Get()));
        humanCar->SetHumanCar(true);
        CPLevelParts::Racers(level).humanRacer->SetCar(CPSmartPtr<IPMMObject>(humanCar.Get()));
        store->AddGotAchievement("nitro_1st");
    }
    // The level goes while the sounds and the null system it stops still exist.
    ~NitroCheckpointRace() {
        if (level) {
            if (CPLevelParts::Racers(level).humanRacer) CPLevelParts::Racers(level).humanRacer->SetCar(nullptr);
            for (const auto& racer : CPLevelParts::Racers(level).opponents)
                if (racer) racer->SetCar(nullptr);
            level->Stop();
            delete level;
            level = nullptr;
        }
        humanCar = nullptr;
        fast = nullptr;
        sound.ReleaseSounds();
        sound.Release();
        for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
    }
    Platform::Audio::ScopedNullAudio nullAudio;
    CNAudio sound;
    bool audioReady = false;
    CPSmartPtr<CNSound> fast;
    CPSmartPtr<CPCar> humanCar;
};

class CheckpointNitro : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(race.loaded); }
    NitroCheckpointRace race;
};

TEST_F(CheckpointNitro, APassChargesTheMeterAndAFullOnePlaysFastOncePerCooldown) {
    ASSERT_TRUE(race.audioReady);
    ASSERT_TRUE(race.fast);
    // A meter at 70 fills with the checkpoint's 60: the boost and the marker's boosted look.
    race.humanCar->SetNitroMeter(70.0f);
    race.Pass(0);
    EXPECT_EQ(race.humanCar->GetNitroMeter(), 100.0f);
    EXPECT_EQ(CPPlayerParts::Driving(CPLevelParts::Racers(race.level).humanRacer).superNitroTime, 10.0f);
    EXPECT_FALSE(race.fast->IsPlaying()) << "the meter was not full on arrival";
    EXPECT_EQ(CPLevelParts::Clock(race.level).cooldownTimer, 0.0f);

    // Arriving full: "fast" plays and the cooldown starts.
    race.Pass(1);
    EXPECT_TRUE(race.fast->IsPlaying());
    EXPECT_EQ(CPLevelParts::Clock(race.level).cooldownTimer, 2.0f);
    race.fast->Stop();
    // Within the cooldown the next full arrival stays quiet.
    race.Pass(2);
    EXPECT_FALSE(race.fast->IsPlaying());
    EXPECT_LT(CPLevelParts::Clock(race.level).cooldownTimer, 2.0f);
}

TEST_F(CheckpointNitro, OpponentsPassingChargeTheirOwnCars) {
    CPSmartPtr<CPPlayer> opponent =
        race.Opponent(CPLevelParts::Checkpoints(race.level).checkpoints[1].object->GetPosition());
    CPSmartPtr<CPCar> car(new CPCar(opponent.Get()));
    opponent->SetCar(CPSmartPtr<IPMMObject>(car.Get()));
    car->SetNitroMeter(10.0f);
    race.Frame(0.02f);
    EXPECT_EQ(car->GetNitroMeter(), 70.0f);
    EXPECT_EQ(CPPlayerParts::Standing(opponent).lastCheckpoint, 1);
    race.Frame(0.02f);
    EXPECT_EQ(car->GetNitroMeter(), 70.0f) << "once in a row";
    // Opponents need no achievement: a full meter takes the boost.
    race.store->gotAchievements.clear();
    opponent->SetPosition(CPLevelParts::Checkpoints(race.level).checkpoints[2].object->GetPosition());
    race.Frame(0.02f);
    EXPECT_EQ(car->GetNitroMeter(), 100.0f);
    EXPECT_EQ(CPPlayerParts::Driving(opponent).superNitroTime, 10.0f);
}

// ---- the marker --------------------------------------------------------------------------

TEST_F(CheckpointMarker, RunsToTheNextCheckpointAndRevealsIt) {
    CPLevel& level = *race.level;
    race.Pass(0);
    ASSERT_EQ(CPLevelParts::Checkpoints(level).nextCheckpoint, 1);
    EXPECT_FALSE(race.Visible(1));
    // Placed at the passed checkpoint, showing its plain look.
    EXPECT_TRUE(race.marker->IsVisible());
    EXPECT_TRUE(race.marker->FindObject("checkered")->IsVisible());
    EXPECT_FALSE(race.marker->FindObject("checkered_a")->IsVisible());

    // Standing still the marker runs 5 units a second, capped at a 0.05 s step.
    CPLevelParts::Racers(level).humanRacer->SetPosition(OnRing(300.0f));
    const float before = CPLevelParts::Checkpoints(level).markerPhase;
    race.Frame(0.2f);
    const float moved = CPLevelParts::Checkpoints(level).markerPhase - before;
    const float total = CPLevelParts::Route(level).centrePath->GetTotalLength();
    const float wrapped = std::fabs(moved) > total / 2.0f ? moved + (moved < 0.0f ? total : -total) : moved;
    EXPECT_NEAR(std::fabs(wrapped), 0.25f, 1e-3f);

    // It reaches the next checkpoint: that one shows, with its flags, and the marker hides.
    int frames = 0;
    while (!race.Visible(1) && frames < 20000) {
        race.Frame(0.05f);
        ++frames;
    }
    EXPECT_TRUE(race.Visible(1));
    EXPECT_TRUE(race.FlagB(1));
    EXPECT_FALSE(race.marker->IsVisible());
    D3DXVECTOR3 p, t;
    CPLevelParts::Route(level).centrePath->GetPointAtDistance(CPLevelParts::Checkpoints(level).markerPhase, p, t);
    const D3DXVECTOR3 d = p - CPLevelParts::Checkpoints(level).checkpoints[1].object->GetPosition();
    EXPECT_LT(D3DXVec3LengthSq(&d), 9.0f);
}

TEST_F(CheckpointMarker, BoostedLookAndHeading) {
    CPLevel& level = *race.level;
    CPLevelParts::Checkpoints(level).nitroCharged = true;
    CPLevelParts::Checkpoints(level).markerPhase = 10.0f;
    CPLevelParts::Checkpoints(level).nextCheckpoint = 1;
    level.PlaceCheckpointMarker();
    EXPECT_TRUE(race.marker->FindObject("checkered_a")->IsVisible());
    EXPECT_TRUE(race.marker->FindObject("glarefront")->IsVisible());
    EXPECT_FALSE(race.marker->FindObject("checkered")->IsVisible());
    D3DXVECTOR3 p, t;
    CPLevelParts::Route(level).centrePath->GetPointAtDistance(10.0f, p, t);
    EXPECT_NEAR(race.marker->GetPosition().x, p.x, 1e-4f);
    EXPECT_NEAR(race.marker->GetPosition().y, p.y, 1e-4f);
    // The marker's (-1, 0, 0) faces along the path's direction, turned half round.
    for (bool reversed : {false, true}) {
        CPLevelParts::Route(level).reversed = reversed;
        level.PlaceCheckpointMarker();
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &race.marker->GetRotationQuaternion());
        const D3DXVECTOR3 left(-1.0f, 0.0f, 0.0f);
        D3DXVECTOR3 facing;
        D3DXVec3TransformNormal(&facing, &left, &m);
        D3DXVECTOR3 flat(t.x, t.y, 0.0f);
        D3DXVec3Normalize(&flat, &flat);
        const float sign = reversed ? 1.0f : -1.0f;
        EXPECT_NEAR(facing.x, sign * flat.x, 1e-4f) << reversed;
        EXPECT_NEAR(facing.y, sign * flat.y, 1e-4f) << reversed;
    }
    CPLevelParts::Checkpoints(level).nitroCharged = false;
    CPPlayerParts::Driving(CPLevelParts::Racers(level).humanRacer).superNitroTime = 1.0f;
    level.PlaceCheckpointMarker();
    EXPECT_TRUE(race.marker->FindObject("checkered_a")->IsVisible());
}

// ---- pieces, rounds and places -----------------------------------------------------------

// A straight route of pieces 100 units apart along x, owned by the test.
struct StraightRoute {
    explicit StraightRoute(int count) {
        for (int i = 0; i < count; ++i) {
            pieces.push_back(std::make_unique<CPLine>());
            pieces.back()->centre = D3DXVECTOR3(100.0f * static_cast<float>(i), 5000.0f, 0.0f);
            lines.push_back(pieces.back().get());
        }
    }
    D3DXVECTOR3 At(int i) const { return lines[static_cast<std::size_t>(i)]->centre; }
    std::vector<std::unique_ptr<CPLine>> pieces;
    std::vector<CPLine*> lines;
};

// A rules race whose level takes the route pieces of a straight route of that many pieces for
// as long as it lives.
struct LapRace : RulesRace {
    explicit LapRace(int pieces) : route(pieces) {
        if (loaded) CPLevelParts::Route(level).routeLines = route.lines;
    }
    ~LapRace() {
        if (level) CPLevelParts::Route(level).routeLines.clear();
    }
    // The start line across piece 0, the human on it at the start of a lap's measure; without
    // start posts the whole start piece is the line.
    void StartAtPieceZero() {
        CPLevelParts::Route(level).startRouteIndex = 0;
        CPLevelParts::Route(level).playerRouteIndex = 0;
        CPLevelParts::Route(level).playerRouteSteps = 0;
        CPLevelParts::Route(level).startLineSpan = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        CPLevelParts::Route(level).startLineCentre = route.At(0) + D3DXVECTOR3(0.0f, 30.0f, 0.0f);
    }
    // The human's car driven once round and over the line, 30 s of race time, as the round timing
    // and the place see it frame by frame.
    void DriveATimedRound() {
        for (int i = 1; i < 40; ++i) {
            CPLevelParts::Racers(level).humanRacer->SetPosition(route.At(i));
            g_deltaTime = 30.0f / 40.0f;
            level->UpdateTimeTable();
            level->UpdatePlayerPlace();
        }
        CPLevelParts::Racers(level).humanRacer->SetPosition(route.At(0));
        level->UpdateTimeTable();
    }
    StraightRoute route;
};

TEST(Laps, ASeamJumpCountsTheShortWay) {
    struct Case {
        int from, to, steps;
    };
    // The seam is corrected by pieces - 1, so the step across it between the last and the first
    // piece counts nothing.
    const Case cases[] = {{2, 98, -3}, {98, 2, 3}, {10, 24, 14}, {24, 10, -14}, {0, 99, 0}, {99, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        LapRace race(100);
        ASSERT_TRUE(race.loaded);
        const StraightRoute& route = race.route;
        CPLevel& level = *race.level;
        CPLevelParts::Route(level).startRouteIndex = 50;
        CPLevelParts::Route(level).playerRouteIndex = c.from;
        CPLevelParts::Route(level).playerRouteSteps = 0;
        race.store->playerLap.progressKey = 100;
        CPLevelParts::Racers(level).humanRacer->SetPosition(route.At(c.to));
        level.OnLap();
        EXPECT_EQ(CPLevelParts::Route(level).playerRouteSteps, c.steps);
        EXPECT_EQ(race.store->playerLap.progressKey, 100 + c.steps);
        EXPECT_EQ(CPLevelParts::Route(level).playerRouteIndex, c.to);
    }
}

TEST(Laps, NoPieceNearLeavesTheCountsAlone) {
    LapRace race(40);
    ASSERT_TRUE(race.loaded);
    const StraightRoute& route = race.route;
    CPLevel& level = *race.level;
    CPLevelParts::Route(level).playerRouteIndex = 3;
    CPLevelParts::Route(level).playerRouteSteps = 7;
    CPLevelParts::Racers(level).humanRacer->SetPosition(route.At(10) + D3DXVECTOR3(0.0f, 400.0f, 0.0f));
    level.OnLap();
    EXPECT_EQ(CPLevelParts::Route(level).playerRouteIndex, 3);
    EXPECT_EQ(CPLevelParts::Route(level).playerRouteSteps, 7);
}

// Drives the human from piece 1 to the last of the 40 pieces of a straight "ring" (piece 39 to
// 0 is the seam), short of the start piece 0.
void DriveToTheSeam(RulesRace& race, const StraightRoute& route) {
    for (int i = 1; i < 40; ++i) {
        CPLevelParts::Racers(race.level).humanRacer->SetPosition(route.At(i));
        race.level->OnLap();
    }
}

// Drives the human once round the ring and over the start piece 0.
void DriveARound(RulesRace& race, const StraightRoute& route) {
    DriveToTheSeam(race, route);
    CPLevelParts::Racers(race.level).humanRacer->SetPosition(route.At(0));
    race.level->OnLap();
}

TEST(Laps, ThreeRoundsGiveTwoMessagesThenAPlace) {
    LapRace race(40);
    ASSERT_TRUE(race.loaded);
    const StraightRoute& route = race.route;
    CPLevel& level = *race.level;
    CPLevelParts::Route(level).startRouteIndex = 0;
    CPLevelParts::Route(level).playerRouteIndex = 0;
    CPLevelParts::Route(level).playerRouteSteps = 0;
    // Without start posts the whole start piece is the line.
    CPLevelParts::Route(level).startLineSpan = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    CPLevelParts::Route(level).startLineCentre = route.At(0) + D3DXVECTOR3(0.0f, 30.0f, 0.0f);
    race.store->roundCount = 3;
    race.store->playerLap.currentLap = 1;
    race.store->playerLap.lapTimes = {61.0f};
    race.router.sent.clear();
    DriveARound(race, route);
    EXPECT_EQ(race.Sent({"show_message"}), Lines{"game_interface show_message krug_proiden!"});
    EXPECT_EQ(race.store->playerLap.currentLap, 2);
    EXPECT_EQ(race.store->playerLap.lapTimes, (std::vector<float>{61.0f, 0.0f}));
    EXPECT_EQ(race.store->playerLap.progressKey, 39);
    EXPECT_EQ(CPLevelParts::Route(level).playerRouteSteps, 0);
    DriveARound(race, route);
    EXPECT_EQ(race.Sent({"show_message"}),
              (Lines{"game_interface show_message krug_proiden!", "game_interface show_message posledniy_krug!"}));
    EXPECT_EQ(CPLevelParts::Racers(level).podium, (std::array<int, 3>{{-1, -1, -1}}));
    DriveARound(race, route);
    EXPECT_EQ(race.Sent({"show_message"}).size(), 2u);
    EXPECT_EQ(CPLevelParts::Racers(level).podium, (std::array<int, 3>{{10, -1, -1}}));
    EXPECT_EQ(race.store->playerLap.currentLap, 4);
    // Driving on does not take a second place.
    DriveARound(race, route);
    EXPECT_EQ(CPLevelParts::Racers(level).podium, (std::array<int, 3>{{10, -1, -1}}));
}

// Once the race has ended, the computer drives the human's car on behind the results; nothing of
// that counts for the player, whether the race was won or lost: a round driven on is no lap (no
// message, no place on the podium, no lap time), the place held at the end stays while the
// opponents lap on, and the best finished lap, the record's candidate, is one finished before the
// end. The opponents are still measured.
TEST(Laps, AfterTheRaceEndsNothingTheHumanDrivesCounts) {
    struct Case {
        const char* name;
        bool won;          // the human took the first place on the podium at the end
        int rivalProgress; // the rival's progress in its second lap when the race ended
        int placeAtEnd;
    };
    const Case cases[] = {{"won", true, 39 + 10, 1}, {"lost", false, 39 + 30, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LapRace race(40);
        ASSERT_TRUE(race.loaded);
        const StraightRoute& route = race.route;
        CPLevel& level = *race.level;
        race.StartAtPieceZero();
        CPSmartPtr<CPPlayer> rival = race.Opponent(route.At(0));
        CPLevelParts::Route(level).opponentLineIndex.assign(20, 0);
        CPLevelParts::Route(level).opponentProgress.assign(20, 0);
        CPGameData& data = race.store.Data();
        data.racerLaps.clear();
        data.roundCount = 2;
        // One lap of 61 s finished, the second under way for 20 s; the rival half a lap behind.
        data.playerLap.currentLap = 2;
        data.playerLap.lapTimes = {61.0f, 20.0f};
        data.playerLap.progressKey = 39 + 20;
        data.racerLaps["0"].currentLap = 2;
        data.racerLaps["0"].progressKey = c.rivalProgress;
        if (c.won) CPLevelParts::Racers(level).podium[0] = CPLevel::kHumanPodiumIndex;
        level.UpdatePlayerPlace();
        const int placeAtEnd = CPLevelParts::Racers(level).playerPlace;
        ASSERT_EQ(placeAtEnd, c.placeAtEnd);
        const std::array<int, 3> podium = CPLevelParts::Racers(level).podium;
        CPLevelParts::Clock(level).raceOver = true;
        CPLevelParts::Clock(level).resultDecided = true;
        CPLevelParts::Clock(level).raceStarted = true;
        race.router.sent.clear();

        // The human's car is driven round twice more and over the line.
        for (int round = 0; round < 2; ++round) race.DriveATimedRound();
        EXPECT_EQ(data.playerLap.currentLap, 2);
        EXPECT_EQ(data.playerLap.lapTimes, (std::vector<float>{61.0f, 20.0f}));
        EXPECT_EQ(data.playerLap.progressKey, 39 + 20);
        EXPECT_TRUE(race.Sent({"show_message"}).empty());
        EXPECT_EQ(CPLevelParts::Racers(level).podium[1], podium[1]);
        EXPECT_EQ(CPLevelParts::Racers(level).podium[0], podium[0]);
        EXPECT_EQ(CPLevelParts::Racers(level).playerPlace, placeAtEnd);
        EXPECT_FLOAT_EQ(data.GetBestFinishedLap(), 61.0f);

        // The rival drives round meanwhile: its lap counts, and it takes a place on the podium;
        // the human's place stays the one it held at the end.
        for (int i = 1; i < 40; ++i) {
            rival->SetPosition(route.At(i));
            level.OnLap();
        }
        rival->SetPosition(route.At(0));
        level.OnLap();
        level.UpdatePlayerPlace();
        EXPECT_EQ(data.racerLaps["0"].currentLap, 3);
        EXPECT_NE(std::find(CPLevelParts::Racers(level).podium.begin(), CPLevelParts::Racers(level).podium.end(), 0),
                  CPLevelParts::Racers(level).podium.end());
        EXPECT_EQ(CPLevelParts::Racers(level).playerPlace, placeAtEnd);

        // The record kept with the results is the lap finished before the end.
        data.realLevelNumber = 1;
        data.missionRecords[0].bestTime = 0.0f;
        data.UpdateBestTimeRecord();
        EXPECT_FLOAT_EQ(data.missionRecords[0].bestTime, 61.0f);
    }
}

// A first place under a negative place to finish decides the result without ending the race: the
// player drives on, and the laps count as in a running race (progress, lap, lap time), until the
// race is over; from then on nothing counts.
TEST(Laps, AWinThatRunsOnCountsUntilTheRaceIsOver) {
    LapRace race(40);
    ASSERT_TRUE(race.loaded);
    CPLevel& level = *race.level;
    race.StartAtPieceZero();
    CPGameData& data = race.store.Data();
    data.racerLaps.clear();
    data.roundCount = 2;
    data.playerLap.currentLap = 3;
    data.playerLap.lapTimes = {61.0f, 58.0f, 0.0f};
    data.playerLap.progressKey = 2 * 39;
    CPLevelParts::Racers(level).podium = {{CPLevel::kHumanPodiumIndex, -1, -1}};
    CPLevelParts::Racers(level).placeToFinish = -1;
    CPLevelParts::Clock(level).resultDecided = true;
    CPLevelParts::Clock(level).raceStarted = true;
    race.router.sent.clear();

    race.DriveATimedRound();
    EXPECT_EQ(data.playerLap.currentLap, 4);
    ASSERT_EQ(data.playerLap.lapTimes.size(), 4u);
    EXPECT_NEAR(data.playerLap.lapTimes[2], 39 * 0.75f, 0.01f);
    EXPECT_EQ(data.playerLap.progressKey, 3 * 39);
    EXPECT_EQ(CPLevelParts::Racers(level).podium, (std::array<int, 3>{{CPLevel::kHumanPodiumIndex, -1, -1}}));
    EXPECT_FALSE(CPLevelParts::Clock(level).raceOver);

    const std::vector<float> times = data.playerLap.lapTimes;
    CPLevelParts::Clock(level).raceOver = true;
    race.DriveATimedRound();
    EXPECT_EQ(data.playerLap.currentLap, 4);
    EXPECT_EQ(data.playerLap.lapTimes, times);
    EXPECT_EQ(data.playerLap.progressKey, 3 * 39);
}

TEST(Laps, TheStartLineIsTwoUnitsEitherSide) {
    for (float offset : {1.9f, 2.1f}) {
        SCOPED_TRACE(offset);
        LapRace race(40);
        ASSERT_TRUE(race.loaded);
        const StraightRoute& route = race.route;
        CPLevel& level = *race.level;
        CPLevelParts::Route(level).startRouteIndex = 0;
        CPLevelParts::Route(level).playerRouteIndex = 0;
        CPLevelParts::Route(level).playerRouteSteps = 0;
        // Posts across the route (along y) through piece 0: the line is x = piece 0's x.
        CPLevelParts::Route(level).startLineCentre = route.At(0);
        CPLevelParts::Route(level).startLineSpan = D3DXVECTOR3(0.0f, 16.0f, 0.0f);
        race.store->roundCount = 3;
        DriveToTheSeam(race, route);
        CPLevelParts::Racers(level).humanRacer->SetPosition(route.At(0) + D3DXVECTOR3(offset, 7.0f, 0.0f));
        level.OnLap();
        EXPECT_EQ(race.store->playerLap.currentLap, offset < 2.0f ? 2 : 1);
    }
}

TEST(Laps, AStartBehindTheLineIsNoProgress) {
    LapRace race(40);
    ASSERT_TRUE(race.loaded);
    const StraightRoute& route = race.route;
    CPLevel& level = *race.level;
    CPLevelParts::Route(level).startRouteIndex = 0;
    CPLevelParts::Route(level).playerRouteIndex = 38;
    race.store->playerLap.progressKey = 5;
    // 38 to 39 counts, the start piece in the first round puts the progress back to 0.
    CPLevelParts::Racers(level).humanRacer->SetPosition(route.At(39));
    level.OnLap();
    EXPECT_EQ(race.store->playerLap.progressKey, 6);
    CPLevelParts::Racers(level).humanRacer->SetPosition(route.At(0));
    level.OnLap();
    EXPECT_EQ(race.store->playerLap.progressKey, 0);
}

TEST(Laps, OpponentsCountRoundsInTheirRecordsAndTakePlaces) {
    LapRace race(40);
    ASSERT_TRUE(race.loaded);
    const StraightRoute& route = race.route;
    CPLevel& level = *race.level;
    CPLevelParts::Route(level).startRouteIndex = 0;
    CPLevelParts::Route(level).playerRouteIndex = 0;
    CPLevelParts::Racers(level).humanRacer->SetPosition(route.At(0));
    race.store->roundCount = 1;
    CPSmartPtr<CPPlayer> a = race.Opponent(route.At(0));
    CPSmartPtr<CPPlayer> unmeasured = race.Opponent(route.At(0), 8);
    CPLevelParts::Route(level).opponentLineIndex.assign(20, 0);
    CPLevelParts::Route(level).opponentProgress.assign(20, 0);
    race.store->racerLaps.clear();
    // Standing on the start piece counts no round.
    for (int i = 0; i < 3; ++i) level.OnLap();
    EXPECT_EQ(race.store->racerLaps["0"].currentLap, 1);
    EXPECT_EQ(race.store->racerLaps["0"].progressKey, 0);
    for (int i = 1; i < 40; ++i) {
        a->SetPosition(route.At(i));
        unmeasured->SetPosition(route.At(i));
        level.OnLap();
    }
    EXPECT_EQ(CPLevelParts::Route(level).opponentProgress[0], 39);
    EXPECT_EQ(race.store->racerLaps["0"].progressKey, 39);
    a->SetPosition(route.At(0));
    level.OnLap();
    EXPECT_EQ(race.store->racerLaps["0"].currentLap, 2);
    EXPECT_EQ(race.store->racerLaps["0"].progressKey, 39);
    EXPECT_EQ(CPLevelParts::Route(level).opponentProgress[0], 0);
    EXPECT_EQ(CPLevelParts::Racers(level).podium, (std::array<int, 3>{{0, -1, -1}}));
    EXPECT_EQ(race.store->racerLaps.count("1"), 0u);
    EXPECT_EQ(CPLevelParts::Route(level).opponentProgress[1], 0);
}

TEST(Places, TheHumansPlaceAmongTheStandings) {
    RulesRace race;
    ASSERT_TRUE(race.loaded);
    for (float degrees : {90.0f, 180.0f, 270.0f}) race.Opponent(kxrules::OnRing(degrees));
    CPGameData& data = race.store.Data();
    data.racerLaps.clear();
    // Opponents "0" to "2" at 1 x 50, 2 x 10 and 1 x 5; the rest at the defaults (1 x -1).
    data.racerLaps["0"].progressKey = 50;
    data.racerLaps["1"].currentLap = 2;
    data.racerLaps["1"].progressKey = 10;
    data.racerLaps["2"].progressKey = 5;
    struct Case {
        int lap, progress, place;
    };
    // An opponent level with the human keeps the standing it had (1 x 20 against "1", ahead since
    // 1 x 1) while the others count as they stand; a human behind every opponent is last, never
    // behind the records that no racer of this race drives.
    const Case cases[] = {{1, 60, 1}, {1, 30, 2}, {1, 15, 3}, {1, 1, 4}, {1, 20, 3}, {1, -5, 4}, {1, 0, 4}, {2, 2, 4}};
    for (const Case& c : cases) {
        data.playerLap.currentLap = c.lap;
        data.playerLap.progressKey = c.progress;
        race.level->UpdatePlayerPlace();
        EXPECT_EQ(CPLevelParts::Racers(race.level).playerPlace, c.place) << c.lap << " x " << c.progress;
    }
    // The missing records were made with the defaults.
    EXPECT_EQ(data.racerLaps.size(), 11u);
    EXPECT_EQ(data.racerLaps["10"].progressKey, -1);
}

// Every rival ahead counts, however many stand level with each other: rivals over the finish line
// together, or side by side in a pack, stand on one key. A rival that has finished is ahead of a
// human who has not (whatever its key: the finish checkpoint takes a place without a lap), and the
// podium's order stands between finished racers. A rival level with the human keeps the standing
// it had a frame before (ahead, before any frame: the place starts last), so the place changes
// hands only when one of them draws ahead, and the other rivals count as they stand.
TEST(Places, EveryRivalAheadCountsLevelOrFinished) {
    struct Rival {
        int lap, progress;
    };
    struct Standing {
        Rival rivals[3];
        int humanLap, humanProgress;
    };
    struct Case {
        const char* name;
        std::optional<Standing> before; // the frame before, when there was one
        Standing now;
        std::array<int, 3> podium; // racer numbers, 10 the human, -1 free
        int place;
    };
    // 40 pieces: a rival's progress at the start of its third lap is 2 x 39.
    const Case cases[] = {
        {"three rivals over the finish line together",
         std::nullopt,
         {{{3, 78}, {3, 78}, {3, 78}}, 2, 39 + 30},
         {{0, 1, 2}},
         4},
        {"two of them together, the third behind the human",
         std::nullopt,
         {{{2, 60}, {2, 60}, {1, 20}}, 1, 30},
         {{-1, -1, -1}},
         3},
        {"all three in a pack ahead", std::nullopt, {{{1, 25}, {1, 25}, {1, 25}}, 1, 20}, {{-1, -1, -1}}, 4},
        {"a rival finished at the finish checkpoint",
         std::nullopt,
         {{{1, 5}, {1, 2}, {1, 1}}, 1, 30},
         {{0, -1, -1}},
         2},
        {"the human over the line after one rival",
         std::nullopt,
         {{{3, 79}, {2, 70}, {2, 70}}, 3, 78},
         {{0, 10, -1}},
         2},
        {"the human over the line first", std::nullopt, {{{2, 70}, {2, 70}, {2, 60}}, 3, 78}, {{10, -1, -1}}, 1},
        {"a rival the human drew level with from behind still counts ahead",
         Standing{{{1, 40}, {1, 10}, {1, 5}}, 1, 35},
         {{{1, 40}, {1, 10}, {1, 5}}, 1, 40},
         {{-1, -1, -1}},
         2},
        {"a rival that drew level with the human from behind does not count ahead",
         Standing{{{1, 35}, {1, 10}, {1, 5}}, 1, 40},
         {{{1, 40}, {1, 10}, {1, 5}}, 1, 40},
         {{-1, -1, -1}},
         1},
        {"level with one rival that was ahead while passing another",
         Standing{{{1, 40}, {1, 30}, {1, 5}}, 1, 25},
         {{{1, 40}, {1, 30}, {1, 5}}, 1, 40},
         {{-1, -1, -1}},
         2},
        {"level with every rival on the grid", std::nullopt, {{{1, 0}, {1, 0}, {1, 0}}, 1, 0}, {{-1, -1, -1}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RulesRace race;
        ASSERT_TRUE(race.loaded);
        for (float degrees : {90.0f, 180.0f, 270.0f}) race.Opponent(kxrules::OnRing(degrees));
        CPGameData& data = race.store.Data();
        data.racerLaps.clear();
        CPLevelParts::Racers(race.level).podium = c.podium;
        const auto measure = [&](const Standing& standing) {
            for (int i = 0; i < 3; ++i) {
                data.racerLaps[std::to_string(i)].currentLap = standing.rivals[i].lap;
                data.racerLaps[std::to_string(i)].progressKey = standing.rivals[i].progress;
            }
            data.playerLap.currentLap = standing.humanLap;
            data.playerLap.progressKey = standing.humanProgress;
            race.level->UpdatePlayerPlace();
        };
        if (c.before) measure(*c.before);
        CPLevelParts::Racers(race.level).playerPlace = 0;
        measure(c.now);
        EXPECT_EQ(CPLevelParts::Racers(race.level).playerPlace, c.place);
    }
}

} // namespace
