// The combat functions and the camera switch on a race as the level load sets it up: the racers
// stand on the level's start places with their cars and bodies, the human's camera settings come
// from its car description, and the scripts run as tasks of the kernel.

#include <string>
#include <vector>

#include "Game/ScriptApi/Combat/CombatFixture.h"
#include "GameData/PGameData.h"
#include "Physics/RbBody.h"
#include "World/Car/PCar.h"
#include "World/Level/LevelParts.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PlayerParts.h"
#include "World/View/PRaceCamera.h"

namespace {

using kxcombat::Reports;
using kxcombat::ScriptWorld;
using kxcombat::Strings;

class LoadedRace : public ScriptWorld {
protected:
    void SetUp() override {
        race.store->levelSettings.racerCount = 4;
        race.carDescription = "<camera distance='9' height='3' angle='0.125' angle_div='4' distance_div='5' fov='60'/>"
                              "<camera2 distance='6' height='1.5' angle='0.25' angle_div='7' distance_div='8' "
                              "fov='75'/>";
        kxtest::RacingLevelSpec layout;
        layout.startPlaces = 4;
        ASSERT_TRUE(race.Load(kxtest::RaceFixture::RacingLevel(layout))) << race.level->GetLoadError();
        ASSERT_EQ(CPLevelParts::Racers(race.level).opponents.size(), 3u);
        ASSERT_TRUE(CPLevelParts::Racers(race.level).humanRacer);
        ASSERT_EQ(CPLevelParts::Racers(race.level).player, CPLevelParts::Racers(race.level).humanRacer.Get());
        const char* const names[] = {"racer1", "racer2", "racer3"};
        for (std::size_t i = 0; i < 3; ++i) Global(names[i], CPLevelParts::Racers(race.level).opponents[i].Get());
        Global("human", CPLevelParts::Racers(race.level).humanRacer.Get());
    }
};

TEST_F(LoadedRace, DamageAndDeathReachTheLoadedOpponents) {
    race.store->coefficients[1] = 1.0f;
    for (const CPSmartPtr<CPPlayer>& racer : CPLevelParts::Racers(race.level).opponents)
        CPPlayerParts::Condition(racer).health = 50.0f;
    EXPECT_EQ(Run(Globals() + "Report(GetEnemiesCount())\n"
                              "Report(DamagePlayer(racer1, 20), DamagePlayer(racer1, 30), DamagePlayer(racer1, 1))\n"
                              "Report(DamagePlayer(racer2, 10))\n"
                              "KillPlayer(racer3)\n"),
              (Strings{"3", "true|true|false", "true"}));
    EXPECT_EQ(CPPlayerParts::Condition(CPLevelParts::Racers(race.level).opponents[0]).health, 0.0f);
    EXPECT_EQ(CPPlayerParts::Condition(CPLevelParts::Racers(race.level).opponents[1]).health, 40.0f);
    EXPECT_FALSE(CPLevelParts::Racers(race.level).opponents[2]->IsVisible());
    EXPECT_FALSE(CPLevelParts::Racers(race.level).opponents[2]->IsCollision());
    EXPECT_TRUE(CPLevelParts::Racers(race.level).opponents[1]->IsVisible());
}

TEST_F(LoadedRace, TheAttacksWreckTheLoadedHumansCar) {
    CPCar* car = CPLevelParts::Racers(race.level).humanRacer->GetCar();
    ASSERT_NE(car, nullptr) << "the load gives the human its car";
    ASSERT_NE(car->GetRigidBody(), nullptr);
    Run("Attack1()\n");
    EXPECT_TRUE(car->IsCrashed());
    EXPECT_EQ(car->GetRigidBody()->GetAngularMomentum().z, 100.0f);
    car->SetCrashed(false);
    Run("Attack2()\n");
    EXPECT_TRUE(car->IsCrashed());
    EXPECT_TRUE(CPPlayerParts::Condition(CPLevelParts::Racers(race.level).humanRacer).knockedOut);
    EXPECT_EQ(car->GetRigidBody()->GetAngularMomentum().y, 200.0f);
}

// Nothing in the race gives a racer mines, so the mine trigger never holds for a loaded one.
TEST_F(LoadedRace, TheMineTriggerNeverHoldsForALoadedRacer) {
    Run(Globals() + "SetMineShot(human, true) SetMineShot(racer1, true)\n");
    EXPECT_FALSE(CPPlayerParts::Weapons(CPLevelParts::Racers(race.level).humanRacer).mineShot);
    EXPECT_FALSE(CPPlayerParts::Weapons(CPLevelParts::Racers(race.level).opponents[0]).mineShot);
    EXPECT_FALSE(CPPlayerParts::Weapons(CPLevelParts::Racers(race.level).humanRacer).hasMines);
}

TEST_F(LoadedRace, TheSmartBombFallsWhereTheLoadedHumanStands) {
    race.store->realCar.superWeaponCount = 1;
    const D3DXVECTOR3 at = CPLevelParts::Racers(race.level).humanRacer->GetPosition();
    Run("SmartBomb()\n");
    ASSERT_EQ(shots->GetActiveShots().size(), 1u);
    const CPSmartPtr<CPShot>& bomb = shots->GetActiveShots().front();
    EXPECT_EQ(bomb->GetShotName(), "super");
    EXPECT_EQ(bomb->GetPosition(), at);
}

TEST_F(LoadedRace, TheNearestRacerIsOneOfTheLoadedOnes) {
    const int light = 1;
    for (const CPSmartPtr<CPPlayer>& racer : CPLevelParts::Racers(race.level).opponents) racer->SetFlags(light);
    const CPPlayer& second = *CPLevelParts::Racers(race.level).opponents[1];
    const D3DXVECTOR3 p = second.GetPosition();
    const std::string where = std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z);
    const Strings got = Run("x, y, z = GetNearestSolvanePlayer(" + where + ")\nReport(x, y, z)\n");
    ASSERT_EQ(got.size(), 1u);
    char text[128];
    std::snprintf(text, sizeof text, "%.14g|%.14g|%.14g", p.x, p.y, p.z);
    EXPECT_EQ(got[0], text);
}

// The camera switch on the loaded race: each mode's setting as the human's car description gave
// it, the external view in mode 2, and the player the loaded human.
TEST_F(LoadedRace, TheCameraSwitchTakesTheSettingsOfTheHumansCar) {
    CPLevel& level = *race.level;
    EXPECT_EQ(CPLevelParts::Cameras(level).camera1Distance, 9.0f);
    EXPECT_EQ(CPLevelParts::Cameras(level).camera2Distance, 6.0f);
    EXPECT_EQ(CPLevelParts::Cameras(level).cameraMode, 0);
    CPLevelParts::Racers(level).player = nullptr;
    EXPECT_EQ(Run("Report(ChangeGameCamera(), GetCameraPlayer())\n"), (Strings{"1|1"}));
    EXPECT_EQ(CPLevelParts::Racers(level).player, CPLevelParts::Racers(level).humanRacer.Get());
    EXPECT_EQ(CPLevelParts::Cameras(level).cameraDistance, 6.0f);
    EXPECT_EQ(CPLevelParts::Cameras(level).cameraHeight, 1.5f);
    EXPECT_EQ(CPLevelParts::Cameras(level).cameraAngleDiv, 7.0f);
    EXPECT_FALSE(CPLevelParts::Cameras(level).camera->IsExternalView());
    EXPECT_EQ(Run("Report(ChangeGameCamera())\n"), (Strings{"2"}));
    EXPECT_EQ(CPLevelParts::Cameras(level).cameraDistance, 9.0f);
    EXPECT_EQ(CPLevelParts::Cameras(level).cameraHeight, 3.0f);
    EXPECT_TRUE(CPLevelParts::Cameras(level).camera->IsExternalView());
    EXPECT_EQ(Run("Report(ChangeGameCamera())\n"), (Strings{"0"}));
    EXPECT_EQ(CPLevelParts::Cameras(level).cameraDistance, 9.0f);
    EXPECT_EQ(CPLevelParts::Cameras(level).cameraDistanceDiv, 5.0f);
    EXPECT_FALSE(CPLevelParts::Cameras(level).camera->IsExternalView());
    EXPECT_EQ(CPLevelParts::Cameras(level).camera->targetYaw,
              CPLevel::HeadingOf(CPLevelParts::Racers(level).humanRacer.Get()));
    Run("SetCameraPlayer(true)\n");
    EXPECT_EQ(CPLevelParts::Cameras(level).cameraMode, 1);
    EXPECT_EQ(CPLevelParts::Cameras(level).cameraDistance, 6.0f);
}

} // namespace
