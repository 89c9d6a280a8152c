// The nitro meter: checkpoint charges scaled by the level's gain, the boost look at exactly 100
// with the owner's super nitro, the human's wait for its first nitro achievement, and the normal
// flames back once the super nitro has run out.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GameData/PGameData.h"
#include "Render/PRenderObject.h"
#include "World/Car/CarWorldFixture.h"
#include "World/Car/PCar.h"
#include "World/Level/LevelParts.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PlayerParts.h"

namespace {

using kxcar::CarWorld;
using kxcar::TestEmitter;

// A flame object with a mesh and one emitter, as the car finds its exhaust and front fires.
CPSmartPtr<CPGameObject> Flame(const char* name) {
    // The render object is attached as the fire's mesh and carries one TestEmitter as its vertex
    // effect, so each named flame has a mesh and an emitter the tests can query through the car's
    // flame getters.
    CPSmartPtr<CPGameObject> fire(new CPGameObject(name));
    CPSmartPtr<CPRenderObject> mesh(new CPRenderObject(fire.Get()));
    mesh->AddVertexEffect(new TestEmitter);
    fire->SetAttachment(CPSmartPtr<IPMMObject>(mesh.Get()), IPSceneObject::KindMesh);
    return fire;
}

// Each test gets its own CPLevel, and the checkpoints' nitroCharged flag the tests read is taken
// from it through CPLevelParts::Checkpoints.
struct Nitro : CarWorld {
    Nitro() { level = std::make_unique<CPLevel>(); }
    // Every racer in racers has its car cleared first and the level is released last, so the cars
    // are detached while the level still exists.
    ~Nitro() override {
        for (CPSmartPtr<CPPlayer>& racer : racers) racer->SetCar(nullptr);
        level.reset();
    }

    // A racer whose car has both flame pairs and the front fire; the normal pair running.
    CPCar* FlamedCar(bool human) {
        // The six named flames are children of the racer before the CPCar is created and
        // initialised on it; without them the car has no flames, as the flameless-car test shows.
        CPSmartPtr<CPPlayer> racer = MakeRacerBody("");
        for (const char* name : {"fire_a", "fire_b", "fire_aa", "fire_bb", "fire_front", "glare_front"})
            racer->AddChild(Flame(name));
        CPSmartPtr<CPCar> car(new CPCar(racer.Get()));
        racer->SetCar(CPSmartPtr<IPMMObject>(car.Get()));
        // Init gets the fixture's simulator and the human flag, which decides whether the
        // first-boost achievement rule applies. Starting emitters 0 and 1 gives the running normal
        // pair that ExpectNormalLook and the hand-over test start from.
        car->Init(physics.GetSimulator(), human);
        car->GetFlameEmitter(0)->Start();
        car->GetFlameEmitter(1)->Start();
        return car.Get();
    }
    // The car's owner is the racer it was built on; its Driving part holds superNitroTime, which
    // the tests read and also set to steer the boost.
    static CPPlayer& Owner(CPCar* car) { return *static_cast<CPPlayer*>(car->GetOwner()); }
    // A missing emitter counts as not running, so an absent slot fails an expectation that wants
    // it running instead of dereferencing null.
    static bool Running(CPVertexEffect* e) { return e && e->IsPlaying(); }

    // The boost pair shown and running, the normal pair hidden and stopped.
    static void ExpectBoostLook(CPCar* car) {
        // Slots 2 and 3 are the boost pair and must become the current flames and emitters; slots
        // 0 and 1 are the normal pair.
        EXPECT_EQ(car->GetCurrentFlame(0), car->GetFlameObject(2));
        EXPECT_EQ(car->GetCurrentFlame(1), car->GetFlameObject(3));
        EXPECT_EQ(car->GetCurrentEmitter(0), car->GetFlameEmitter(2));
        EXPECT_EQ(car->GetCurrentEmitter(1), car->GetFlameEmitter(3));
        EXPECT_FALSE(car->GetFlameObject(0)->IsVisible());
        EXPECT_FALSE(car->GetFlameObject(1)->IsVisible());
        EXPECT_TRUE(car->GetFlameObject(2)->IsVisible());
        EXPECT_TRUE(car->GetFlameObject(3)->IsVisible());
        EXPECT_FALSE(Running(car->GetFlameEmitter(0)));
        EXPECT_FALSE(Running(car->GetFlameEmitter(1)));
        EXPECT_TRUE(Running(car->GetFlameEmitter(2)));
        EXPECT_TRUE(Running(car->GetFlameEmitter(3)));
    }
    // Only the current flame of slot 0 and the current emitter of slot 1 are compared, plus the
    // visibility of all four and that the boost emitters are stopped; whether the normal emitters
    // run is left to the callers.
    static void ExpectNormalLook(CPCar* car) {
        EXPECT_EQ(car->GetCurrentFlame(0), car->GetFlameObject(0));
        EXPECT_EQ(car->GetCurrentEmitter(1), car->GetFlameEmitter(1));
        EXPECT_TRUE(car->GetFlameObject(0)->IsVisible());
        EXPECT_TRUE(car->GetFlameObject(1)->IsVisible());
        EXPECT_FALSE(car->GetFlameObject(2)->IsVisible());
        EXPECT_FALSE(car->GetFlameObject(3)->IsVisible());
        EXPECT_FALSE(Running(car->GetFlameEmitter(2)));
        EXPECT_FALSE(Running(car->GetFlameEmitter(3)));
    }

    std::unique_ptr<CPLevel> level;
};

TEST_F(Nitro, SeventyAndSixtyFillTheMeterExactlyAndSwitchToTheBoost) {
    CPCar* car = FlamedCar(false);
    car->SetNitroMeter(70.0f);
    car->AddNitro(60.0f);
    // 70 plus 60 is 130, held at the cap of 100; reaching 100 sets the owner's superNitroTime to
    // 10 and switches the look. The car is not human, so the checkpoint's nitroCharged stays
    // false.
    EXPECT_EQ(car->GetNitroMeter(), 100.0f);
    EXPECT_EQ(CPPlayerParts::Driving(Owner(car)).superNitroTime, 10.0f);
    ExpectBoostLook(car);
    EXPECT_FALSE(CPLevelParts::Checkpoints(level).nitroCharged) << "only the human's meter marks the checkpoint marker";

    // A full meter charged again switches again: the super nitro starts over.
    CPPlayerParts::Driving(Owner(car)).superNitroTime = 3.0f;
    car->AddNitro(60.0f);
    EXPECT_EQ(car->GetNitroMeter(), 100.0f);
    EXPECT_EQ(CPPlayerParts::Driving(Owner(car)).superNitroTime, 10.0f);
    ExpectBoostLook(car);
}

TEST_F(Nitro, TheGainScalesEveryChargeAndAMeterJustShortNeverSwitches) {
    struct Case {
        float meter, amount, gain, expected;
        bool boost;
    };
    // Each row is meter + amount x gain, capped at 100, and only a meter that ends at 100 boosts:
    // 0 + 60 x 0.5 = 30, 40 + 60 x 0.99 = 99.4 and 99 + 0.5 = 99.5 stay normal, 50 + 60 x 2 = 170
    // is capped and boosts, and a gain of 0 leaves 10 untouched.
    const Case cases[] = {
        {70.0f, 60.0f, 1.0f, 100.0f, true}, {0.0f, 60.0f, 0.5f, 30.0f, false},  {40.0f, 60.0f, 0.99f, 99.4f, false},
        {99.0f, 0.5f, 1.0f, 99.5f, false},  {50.0f, 60.0f, 2.0f, 100.0f, true}, {10.0f, 60.0f, 0.0f, 10.0f, false},
    };
    for (const Case& c : cases) {
        // The gain comes from the level settings, so it is set before each fresh car is built and
        // charged.
        gameData->levelSettings.nitroGainFactor = c.gain;
        CPCar* car = FlamedCar(false);
        car->SetNitroMeter(c.meter);
        car->AddNitro(c.amount);
        // EXPECT_NEAR allows for float rounding such as 60 x 0.99; the message prints the meter
        // and gain of a failing row.
        EXPECT_NEAR(car->GetNitroMeter(), c.expected, 1e-4f) << c.meter << " " << c.gain;
        EXPECT_EQ(CPPlayerParts::Driving(Owner(car)).superNitroTime > 0.0f, c.boost) << c.meter << " " << c.gain;
        if (c.boost)
            ExpectBoostLook(car);
        else
            ExpectNormalLook(car);
    }
    // Charged below the cap again and again, a meter short of 100 by a hair stays normal.
    gameData->levelSettings.nitroGainFactor = 1.0f;
    CPCar* car = FlamedCar(false);
    car->SetNitroMeter(99.9f);
    // AddNitro(0) from 99.9 leaves the meter below 100 every time, so no super nitro ever starts.
    for (int i = 0; i < 5; ++i) {
        car->AddNitro(0.0f);
        EXPECT_EQ(CPPlayerParts::Driving(Owner(car)).superNitroTime, 0.0f);
    }
    ExpectNormalLook(car);
}

TEST_F(Nitro, TheHumansFirstBoostWaitsForItsAchievement) {
    CPCar* car = FlamedCar(true);
    car->SetNitroMeter(70.0f);
    // A human car fills to 100 but, without the nitro_1st achievement, neither marks the
    // checkpoint nor starts the super nitro, and its look stays normal.
    car->AddNitro(60.0f);
    EXPECT_EQ(car->GetNitroMeter(), 100.0f);
    EXPECT_FALSE(CPLevelParts::Checkpoints(level).nitroCharged);
    EXPECT_EQ(CPPlayerParts::Driving(Owner(car)).superNitroTime, 0.0f);
    ExpectNormalLook(car);

    // With the achievement granted, the next charge on the already full meter both marks the
    // checkpoint and starts the 10 s super nitro.
    gameData->AddGotAchievement("nitro_1st");
    car->AddNitro(60.0f);
    EXPECT_TRUE(CPLevelParts::Checkpoints(level).nitroCharged);
    EXPECT_EQ(CPPlayerParts::Driving(Owner(car)).superNitroTime, 10.0f);
    ExpectBoostLook(car);

    // Once the boost was taken with a reserve, the achievement no longer matters.
    CPCar* engaged = FlamedCar(true);
    engaged->SetNitroMeter(50.0f);
    // SetNitro(1) engages the boost; the achievement and the checkpoint flag are then cleared, so
    // only the engaged boost can explain the switch that follows.
    engaged->SetNitro(1.0f);
    ASSERT_TRUE(engaged->IsBoostEngaged());
    gameData->gotAchievements.clear();
    ASSERT_FALSE(gameData->HasGotAchievement("nitro_1st"));
    CPLevelParts::Checkpoints(level).nitroCharged = false;
    // 50 + 60 reaches 100, and the switch happens despite the missing achievement.
    engaged->AddNitro(60.0f);
    EXPECT_TRUE(CPLevelParts::Checkpoints(level).nitroCharged);
    EXPECT_EQ(CPPlayerParts::Driving(Owner(engaged)).superNitroTime, 10.0f);
}

TEST_F(Nitro, TheSwitchReportsARunningNitroAndKeepsTimingWithAReserve) {
    // The achievement is granted first so that the human car's switch is not held back.
    gameData->AddGotAchievement("nitro_1st");
    CPCar* car = FlamedCar(true);
    car->SetNitroMeter(50.0f);
    car->SetNitro(1.0f);
    ASSERT_EQ(car->GetNitroTimer(), 0.0f);
    // Clearing the router's log leaves only what the switch itself sends.
    router.sent.clear();
    car->AddNitro(60.0f);
    // The normal pair's timing is reported, and a new one starts for the boost.
    ASSERT_EQ(router.sent.size(), 1u);
    EXPECT_EQ(router.sent[0].command, "achievement_status");
    // rfind(prefix, 0) == 0 is a starts-with test: the params must begin with "nitro,0,"; the rest
    // is not checked.
    EXPECT_EQ(router.sent[0].params.rfind("nitro,0,", 0), 0u) << router.sent[0].params;
    // Afterwards the timer is 0 again and the boost is still engaged.
    EXPECT_EQ(car->GetNitroTimer(), 0.0f);
    EXPECT_TRUE(car->IsBoostEngaged());
}

TEST_F(Nitro, TheNextChargeAfterTheSuperNitroPutsTheNormalFlamesBack) {
    CPCar* car = FlamedCar(false);
    car->SetNitroMeter(70.0f);
    car->AddNitro(60.0f);
    ExpectBoostLook(car);
    // The front emitter, front object 1 and the front effect are switched on so the hand-over can
    // be seen turning them off; the meter drops to 10 so the 5-unit charges below (15, then 20)
    // never reach 100 and cannot restart the boost.
    car->GetFrontEmitter()->Start();
    car->GetFrontObject(1)->SetVisible(true);
    car->SetFrontEffect(true);
    car->SetNitroMeter(10.0f);

    // Still boosting: the charge leaves the look alone.
    CPPlayerParts::Driving(Owner(car)).superNitroTime = 0.5f;
    // A superNitroTime of 0.5 still counts as running, so the charge leaves the boost look in
    // place.
    car->AddNitro(5.0f);
    ExpectBoostLook(car);

    // At 0 the super nitro has run out, and the next charge restores the normal look.
    CPPlayerParts::Driving(Owner(car)).superNitroTime = 0.0f;
    car->AddNitro(5.0f);
    ExpectNormalLook(car);
    // The running boost emitters handed over to the normal ones.
    EXPECT_TRUE(Running(car->GetFlameEmitter(0)));
    EXPECT_TRUE(Running(car->GetFlameEmitter(1)));
    EXPECT_FALSE(Running(car->GetFrontEmitter()));
    EXPECT_FALSE(car->GetFrontObject(1)->IsVisible());
    EXPECT_FALSE(car->GetFrontEffect());
}

TEST_F(Nitro, ACarWithoutFlamesOnlyChargesAndTimes) {
    // MakeRacer with false gives a racer whose car has no flame children.
    CPSmartPtr<CPPlayer> racer = MakeRacer("", false);
    CPCar* car = racer->GetCar();
    car->SetNitroMeter(70.0f);
    car->AddNitro(60.0f);
    EXPECT_EQ(car->GetNitroMeter(), 100.0f);
    EXPECT_EQ(CPPlayerParts::Driving(racer).superNitroTime, 10.0f);
    // A negative superNitroTime counts as run out, yet with no flames there is nothing to switch,
    // and the current flame stays null.
    CPPlayerParts::Driving(racer).superNitroTime = -1.0f;
    car->AddNitro(1.0f);
    EXPECT_EQ(car->GetCurrentFlame(0), nullptr);
    racer->SetCar(nullptr);
}

TEST(Throttle, AReleasedPedalCountsAsForward) {
    // A racer without a car is enough: the throttle lives in its Driving part.
    CPSmartPtr<CPPlayer> racer(new CPPlayer());
    // Any throttle not below zero is forward: -0.0 compares equal to 0.0, so it counts as forward
    // too, while -0.25 does not.
    for (const auto& [throttle, forward] :
         {std::pair{1.0f, true}, std::pair{0.0f, true}, std::pair{-0.0f, true}, std::pair{-0.25f, false}}) {
        CPPlayerParts::Driving(racer).throttle = throttle;
        EXPECT_EQ(racer->IsThrottleForward(), forward) << throttle;
    }
}

} // namespace
