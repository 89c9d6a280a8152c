/*
 * Tests a gear box that turns a throttle and a car speed into a drive force, watched through its
 * force, engine speed, gear, state and traction time. A fake host stands in for the car, so the
 * box's brake requests land in plain fields the tests can read. Before each test the fixture
 * resets the box, installs its default tables, attaches the fake car and marks it as a player's
 * box. Run then feeds the car's current speed before every Update of one sixtieth of a second.
 * Several tests force a gear or an engine speed directly, to reach a case without driving up to
 * it.
 */
#include <gtest/gtest.h>

#include "World/Car/PGearBox.h"
#include "support/FreshStore.h"

namespace {

// Stands in for the car: its speed, its brake flag, and every brake request it got.
class FakeCar : public IPGearBoxHost {
public:
    bool IsBraking() const override { return braking; }
    float GetSpeed() const override { return speed; }
    // Counts every call, repeated calls with the same value included, while the flag keeps only
    // the latest request.
    void RequestBrake(bool on) override {
        braking = on;
        ++requests;
    }
    bool braking = false;
    float speed = 0.0f;
    int requests = 0;
};

// One frame at 60 per second: 60 steps make a second, so Run(240) drives four seconds.
constexpr float kStep = 1.0f / 60.0f;

struct GearBoxFixture : ::testing::Test {
    GearBoxFixture() {
        box.Reset();
        box.InstallDefaults();
        box.SetCar(&car);
        box.SetPlayerBox(true);
    }
    // The speed is read from the fake car at every step, so a test that changes car.speed between
    // calls sees it on the next step. Only the last step's force is returned, and 0 when steps is
    // 0.
    float Run(int steps) {
        float force = 0.0f;
        for (int i = 0; i < steps; ++i) {
            box.SetCarSpeed(car.speed);
            force = box.Update(kStep);
        }
        return force;
    }
    FakeCar car;
    GearBox box;
};

TEST_F(GearBoxFixture, PressingFromRestGivesNoForceForAQuarterSecondThenGearOneDrives) {
    box.SetThrottle(1.0f);
    int firstDrivingStep = -1;
    for (int step = 1; step <= 60 && firstDrivingStep < 0; ++step) {
        box.SetCarSpeed(0.0f);
        if (box.Update(kStep) > 0.0f) firstDrivingStep = step;
    }
    ASSERT_GT(firstDrivingStep, 0);
    // The step leaving idle, the step deciding the shift, then a quarter second of delay.
    EXPECT_GE(static_cast<float>(firstDrivingStep - 1) * kStep, 0.25f);
    // A quarter second is 15 steps; after the two steps before the delay that gives step 17, and
    // 19 leaves two steps of slack.
    EXPECT_LE(firstDrivingStep, 19);
    EXPECT_EQ(box.GetCurrentGear(), 1);
}

TEST_F(GearBoxFixture, EngineSpeedIsCappedForwardAndInReverse) {
    box.SetThrottle(1.0f);
    car.speed = 0.0f;
    // Holding the box in its last gear keeps the engine rising with nothing to shift to.
    Run(1);
    box.SetCurrentGear(5);
    Run(600);
    // EXPECT_EQ on floats demands the constant itself, so the engine speed must be clamped to it,
    // not just end near it.
    EXPECT_EQ(box.GetEngineSpeed(), GearBox::kMaxForwardEngineSpeed);

    // Built without SetCar, so this box has no host to ask for brakes; 1200 steps are twenty
    // seconds with the throttle fully back.
    GearBox reverse;
    reverse.Reset();
    reverse.InstallDefaults();
    reverse.SetPlayerBox(true);
    reverse.SetThrottle(-1.0f);
    for (int i = 0; i < 1200; ++i) reverse.Update(kStep);
    EXPECT_EQ(reverse.GetState(), GearBox::kReverse);
    EXPECT_EQ(reverse.GetEngineSpeed(), GearBox::kMaxReverseEngineSpeed);
    // In reverse the test expects the force to be the negated engine speed, here minus the reverse
    // cap.
    EXPECT_EQ(reverse.GetEngineForce(), -GearBox::kMaxReverseEngineSpeed);
}

TEST(GearBoxDifficulty, ComputerForceScalesWithTheDifficulty) {
    struct Case {
        int camSpeed;
        float ratio;
    };
    // cam_speed 10, 5 and 0 give ratios 1, 0.5 and 0: in each case the computer's force is the
    // player's times cam_speed / 10.
    for (const Case c : {Case{10, 1.0f}, Case{5, 0.5f}, Case{0, 0.0f}}) {
        kxtest::CamSpeed difficulty(c.camSpeed);
        GearBox player, computer;
        for (GearBox* box : {&player, &computer}) {
            box->Reset();
            box->InstallDefaults();
            box->SetThrottle(1.0f);
            box->SetCarSpeed(30.0f);
        }
        player.SetPlayerBox(true);
        for (int i = 0; i < 120; ++i) {
            player.Update(kStep);
            computer.Update(kStep);
        }
        // A zero player force would let every ratio pass, so the test first requires it to be
        // positive.
        ASSERT_GT(player.GetEngineForce(), 0.0f);
        EXPECT_FLOAT_EQ(computer.GetEngineForce(), player.GetEngineForce() * c.ratio) << "cam_speed " << c.camSpeed;
    }
}

TEST_F(GearBoxFixture, ReleasingAtTheGearMinimumShiftsDownToTheMiddleOfTheOldGear) {
    box.SetThrottle(1.0f);
    Run(1);
    box.SetCurrentGear(3);
    box.SetEngineSpeed(2.0f); // gear 3's minimum
    box.SetThrottle(0.0f);
    // The throttle is released with the engine exactly at gear 3's minimum; one step is enough for
    // the shift down.
    Run(1);
    EXPECT_EQ(box.GetCurrentGear(), 2);
    // The mean of the two bounds: (2 + 5) / 2 = 3.5.
    EXPECT_FLOAT_EQ(box.GetEngineSpeed(), (2.0f + 5.0f) / 2.0f);
}

TEST_F(GearBoxFixture, PullingWhileRollingBrakesAndReversesOnlyAtRestInGearZero) {
    box.SetThrottle(1.0f);
    car.speed = 20.0f;
    // Four seconds at full throttle, with the car at 20, bring the box into a forward gear above
    // 0.
    Run(240);
    ASSERT_EQ(box.GetState(), GearBox::kForward);
    ASSERT_GT(box.GetCurrentGear(), 0);
    box.SetThrottle(-1.0f);
    Run(1);
    EXPECT_TRUE(car.braking);
    int steps = 1;
    // car.speed stays at 20 throughout. The loop waits up to 6000 steps (100 s) for the box to
    // leave forward, and while it is forward each step must still show an engine speed, a gear or
    // a pending traction time.
    while (box.GetState() == GearBox::kForward && steps < 6000) {
        EXPECT_TRUE(box.GetEngineSpeed() > 0.0f || box.GetCurrentGear() > 0 || box.GetTractionTime() >= 0.0f);
        Run(1);
        ++steps;
    }
    EXPECT_EQ(box.GetState(), GearBox::kIdle);
    EXPECT_EQ(box.GetCurrentGear(), 0);
    EXPECT_EQ(box.GetEngineSpeed(), 0.0f);
    // From idle with the throttle still back, one more step enters reverse.
    Run(1);
    EXPECT_EQ(box.GetState(), GearBox::kReverse);
    // Pulling in reverse releases the brake.
    Run(1);
    EXPECT_FALSE(car.braking);
}

TEST_F(GearBoxFixture, TheLastGearNeverSchedulesAnUpShift) {
    box.SetThrottle(1.0f);
    car.speed = 100.0f;
    Run(1);
    box.SetCurrentGear(5);
    box.SetEngineSpeed(8.0f);
    Run(120);
    EXPECT_EQ(box.GetCurrentGear(), 5);
    // The test takes a traction time of -1 to mean no shift is pending.
    EXPECT_EQ(box.GetTractionTime(), -1.0f);
}

TEST_F(GearBoxFixture, GearsRiseInOrderUnderFullThrottle) {
    box.SetThrottle(1.0f);
    int last = 0;
    for (int i = 0; i < 60 * 30; ++i) {
        // The car speed rises by 1/6 per step and reaches about 300 after 30 s. At each step the
        // gear may stay or climb by one; it may never skip a gear or fall.
        car.speed = 1.0f * static_cast<float>(i) / 6.0f;
        Run(1);
        EXPECT_TRUE(box.GetCurrentGear() == last || box.GetCurrentGear() == last + 1) << "step " << i;
        last = box.GetCurrentGear();
    }
    EXPECT_EQ(last, 5);
}

TEST(GearBoxPick, PickLowerGearTakesTheLowestGearWhoseChangeSpeedIsAbove) {
    GearBox box;
    box.Reset();
    box.InstallDefaults();
    box.SetCurrentGear(5);
    box.SetCarSpeed(6.0f); // x = 11: gear 3 (15) is the lowest above
    EXPECT_EQ(box.PickLowerGear(), 3);
    EXPECT_FLOAT_EQ(box.GetEngineSpeed(), 3.5f);
    box.SetCarSpeed(30.0f);
    box.SetEngineSpeed(1.0f);
    // At car speed 30 no lower gear qualifies, so the current gear 5 comes back and the engine
    // speed set just before is left alone.
    EXPECT_EQ(box.PickLowerGear(), 5);
    EXPECT_EQ(box.GetEngineSpeed(), 1.0f);
}

} // namespace
