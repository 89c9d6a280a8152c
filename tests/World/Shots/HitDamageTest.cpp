// What a hit does to a racer: the shot table's damage less the armour of the human's car set-up,
// raised on the racer as well as told to its script; the computer racers and the live enemies,
// which the level's own ray test does not see, are hit as well; a blast reaches them; a strike
// hurts the racer it hit once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework/PGlobalTimer.h"
#include "Framework/StartupRegistry.h"
#include "GameData/PGameData.h"
#include "Platform/System/NumberText.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRenderSeams.h"
#include "Scene/SceneInterfaces.h"
#include "ShotsFixture.h"
#include "World/Racers/PlayerParts.h"
#include "World/Shots/PEnemy.h"
#include "World/Shots/PLightningStrike.h"
#include "World/Shots/PProjectileShot.h"

namespace {

using kxshots::ShotWorld;

// name; kind; model; speed; lifetime; gravity; damage; radius; impact; launch particles and
// count; end particles and count; sound.
const char* const kShots = "// the test's shots\n"
                           "bullet;projectile;none;100;2;0;7.5;0;none;none;0;none;0;none\n"
                           "rocket;projectile;none;100;2;0;30;0;none;none;0;none;0;none\n"
                           "blast;effect;none;0;0.5;0;12;5;none;none;0;none;0;none\n"
                           "sparks;effect;none;0;0.2;0;15;0;none;none;0;none;0;none\n"
                           "bonus_health;bonus:repair;none;0;60;0;35;0;none;none;0;none;0;none\n"
                           "bonus_ammo;bonus:ammo;none;0;60;0;0.5;0;none;none;0;none;0;none\n"
                           "bonus_money;bonus:money;none;0;60;0;100;0;none;none;0;none;0;none\n";

// The renderer's view of a level whose race camera looks from the eye: a strike needs one.
class FakeRaceWorld : public IPRaceWorld {
public:
    bool HasLevel() const override { return true; }
    CPPerspectiveCamera* GetViewCamera() const override { return camera; }
    CPPerspectiveCamera* GetFarCamera() const override { return camera; }
    bool GetTerrain(SPTerrainView&) const override { return false; }
    CPPerspectiveCamera* camera = nullptr;
};

const char* const kTarget = R"(<?xml version="1.0"?>
<enemy name="target" kind="mgun" health="10" reward="5" effect="none" facing="0,-1,0"/>
)";

class HitDamage : public ShotWorld {
protected:
    void SetUp() override {
        root.Write("Data/shots.dat", kShots);
        ASSERT_TRUE(manager->Start());
        CPGameData* data = GetGameData();
        ASSERT_NE(data, nullptr);
        data->coefficients[1] = 1.0f;
        data->armorCatalog.Clear();
        for (const auto& [name, value] : {std::pair<const char*, float>{"plates", 1.5f}, {"paper", 0.5f}}) {
            SPArmorInfo info;
            info.value1 = value;
            data->armorCatalog.byName[name] = info;
            data->armorCatalog.items.emplace_back(name, info);
        }
    }
    // A racer ready for the race (full health) standing in the line of fire at y = -20.
    CPSmartPtr<CPPlayer> Prepared(bool human, const D3DXVECTOR3& at = D3DXVECTOR3(0, -20, 1)) {
        CPSmartPtr<CPPlayer> racer = Racer(at, human);
        CPPlayerParts::Identity(racer).isHuman = human;
        racer->PrepareForRace();
        return racer;
    }
    // The next case of a table starts on a fresh level, with nothing sent yet.
    CPGameData* NextCase() {
        delete level;
        level = nullptr;
        router.sent.clear();
        return GetGameData();
    }
    // The shot flies from the launcher at the origin along -y until it has ended.
    void Fire(const std::string& name, const CPSmartPtr<CPGameObject>& launcher) {
        ASSERT_TRUE(manager->Spawn(name, D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, -1, 0), 0.0f, launcher));
        Frames(20, 0.05f);
    }
};

TEST_F(HitDamage, ARacerTakesTheTablesDamageLessTheArmourOfTheHumansCar) {
    struct Case {
        const char* shot;
        const char* armour;
        bool human;
        float damage;
    };
    const Case cases[] = {
        {"bullet", "", true, 7.5f},
        {"bullet", "plates", true, 5.0f},
        {"rocket", "plates", true, 20.0f},
        {"rocket", "", true, 30.0f},
        // Only the human's car set-up carries armour.
        {"rocket", "plates", false, 30.0f},
        // An armour that would make the car weaker, or a name the catalog lacks, is no armour.
        {"bullet", "paper", true, 7.5f},
        {"bullet", "tin", true, 7.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shot) + " armour \"" + c.armour + "\"" + (c.human ? " human" : " computer"));
        delete level;
        level = nullptr;
        GetGameData()->realCar.armor = c.armour;
        CPSmartPtr<CPGameObject> launcher = Target("launcher", D3DXVECTOR3(0, 0, 1));
        CPSmartPtr<CPPlayer> racer = Prepared(c.human);
        Fire(c.shot, launcher);
        EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).damage, c.damage);
        EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).health, CPPlayer::kFullHealth - c.damage);
        // Its script hears the table's amount, whatever the armour takes off.
        const auto* record = dynamic_cast<CPProjectileShot*>(manager->FindPool(c.shot)->front().Get());
        EXPECT_EQ(Count(Events(racer), "damage " + Platform::FormatC("%.2f", record->GetRecord().damage)), 1);
    }
}

TEST_F(HitDamage, TheDifficultyScalesAHitAsItScalesTheScriptsDamage) {
    GetGameData()->coefficients[1] = 0.5f;
    CPSmartPtr<CPGameObject> launcher = Target("launcher", D3DXVECTOR3(0, 0, 1));
    CPSmartPtr<CPPlayer> racer = Prepared(true);
    Fire("rocket", launcher);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).damage, 15.0f);
}

TEST_F(HitDamage, HitsAddUpToAWreckThatIsHeldWhereItStands) {
    CPSmartPtr<CPGameObject> launcher = Target("launcher", D3DXVECTOR3(0, 0, 1));
    CPSmartPtr<CPPlayer> racer = Prepared(false);
    for (int i = 0; i < 3; ++i) Fire("rocket", launcher);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).damage, 90.0f);
    EXPECT_FALSE(CPPlayerParts::Driving(racer).locked);
    EXPECT_TRUE(Sent("player_dead").empty());
    Fire("rocket", launcher);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).damage, 100.0f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).health, 0.0f);
    EXPECT_TRUE(CPPlayerParts::Driving(racer).locked);
    EXPECT_EQ(Sent("player_dead").size(), 1u);
}

TEST_F(HitDamage, TheNearestOfAnOpponentAndTheLevelsObjectsTakesTheShot) {
    CPSmartPtr<CPGameObject> launcher = Target("launcher", D3DXVECTOR3(0, 0, 1));
    CPSmartPtr<CPPlayer> near = Prepared(false, D3DXVECTOR3(0, -10, 1));
    CPSmartPtr<CPPlayer> far = Prepared(false, D3DXVECTOR3(0, -30, 1));
    Fire("bullet", launcher);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(near).damage, 7.5f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(far).damage, 0.0f);
    // A racer out of the race (killed) lets shots pass.
    near->Kill();
    Fire("bullet", launcher);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(near).damage, 7.5f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(far).damage, 7.5f);
}

TEST_F(HitDamage, TheLaunchersOwnCarIsNeverHit) {
    CPSmartPtr<CPPlayer> shooter = Prepared(true, D3DXVECTOR3(0, 0, 1));
    CPSmartPtr<CPPlayer> target = Prepared(false);
    ASSERT_TRUE(manager->Spawn("bullet", D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, -1, 0), 0.0f,
                               CPSmartPtr<CPGameObject>(shooter.Get())));
    Frames(20, 0.05f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(shooter).damage, 0.0f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(target).damage, 7.5f);
}

TEST_F(HitDamage, ABlastReachesTheOpponentsWithinItsRadius) {
    CPSmartPtr<CPPlayer> inside = Prepared(false, D3DXVECTOR3(3, 0, 1));
    CPSmartPtr<CPPlayer> outside = Prepared(false, D3DXVECTOR3(9, 0, 1));
    ASSERT_TRUE(manager->Spawn("blast", D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 1), 0.0f));
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(inside).damage, 12.0f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(outside).damage, 0.0f);
}

TEST_F(HitDamage, ALiveEnemyTakesTheShotsThatTheLevelDoesNotSee) {
    SetEnemyMaker(&GetEnemyRecordMaker());
    root.Write("Data/Descriptions/target.xml", kTarget);
    CPSmartPtr<CPGameObject> enemy = Target("target", D3DXVECTOR3(0, -20, 1), D3DXVECTOR3(1, 1, 1), false);
    enemy->SetDescriptionFile("target.xml");
    ASSERT_TRUE(enemy->LoadDescription());
    auto* record = dynamic_cast<CPEnemy*>(enemy->GetEnemy());
    ASSERT_NE(record, nullptr);
    CPSmartPtr<CPGameObject> launcher = Target("launcher", D3DXVECTOR3(0, 0, 1));
    // Out of the scene, it is a prototype or gone: shots pass it.
    Fire("bullet", launcher);
    EXPECT_FLOAT_EQ(record->health, 10.0f);
    enemy->AddToScene(200);
    Fire("bullet", launcher);
    EXPECT_FLOAT_EQ(record->health, 2.5f);
    Fire("bullet", launcher);
    EXPECT_TRUE(record->deathDone);
    EXPECT_EQ(Sent("enemy_death").size(), 1u);
    enemy->RemoveFromScene();
    enemy = nullptr;
    for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
    EXPECT_TRUE(LiveEnemyObjects().empty());
    SetEnemyMaker(nullptr);
}

TEST_F(HitDamage, AStrikeHurtsTheRacerItHitOnceByItsImpactsTableDamage) {
    CPPerspectiveCamera camera;
    camera.eye = D3DXVECTOR3(0, 0, 100);
    FakeRaceWorld world;
    world.camera = &camera;
    SetRaceWorld(&world);
    CPSmartPtr<CPPlayer> racer = Prepared(false, D3DXVECTOR3(0, -2.5f, 1));
    CPSmartPtr<CPLightningStrike> strike(new CPLightningStrike("strike"));
    ASSERT_TRUE(
        strike->ParseParams({"enemy", "10", "1.5", "0.5", "razlom.dds", "light.fx", "103", "sparks", "2", "none"}));
    strike->Launch(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, -1, 0), 10.0f, CPSmartPtr<CPGameObject>(), nullptr);
    // A unit of flight a frame: the racer's face at y = -1.5 is met in the second frame, and the
    // strike keeps reporting the hit from there on.
    g_deltaTime = 0.1f;
    std::vector<int> results;
    CPSmartPtr<CPGameObject> hit;
    for (int i = 0; i < 6; ++i) results.push_back(strike->Update(hit));
    EXPECT_EQ(results, (std::vector<int>{1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(hit.Get(), racer.Get());
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).damage, 15.0f);
    EXPECT_EQ(Count(Events(racer), "damage 15.00"), 1);
    SetRaceWorld(nullptr);
}

TEST_F(HitDamage, DrivingThroughACrateGivesItsBonusAndTheCrateGoes) {
    struct Case {
        const char* crate;
        // What the readout it promises shows before and after: the damage, the first gun's load
        // or the money.
        float before;
        float after;
        const char* told;
    };
    const Case cases[] = {
        {"bonus_health", 60.0f, 25.0f, "update_game_interface"},
        {"bonus_ammo", 0.25f, 0.75f, "update_game_interface"},
        {"bonus_money", 40.0f, 140.0f, "change_money"},
    };
    FlatGround();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crate);
        CPGameData* data = NextCase();
        data->realCar.weapons = {"mgun", "", ""};
        data->money = 40.0f;
        CPSmartPtr<CPPlayer> human = Prepared(true, D3DXVECTOR3(0, 0, 1));
        human->Damage(60.0f);
        CPPlayerParts::Weapons(human).ammo[0] = 0.25f;
        const auto readout = [&] {
            const std::string crate = c.crate;
            if (crate == "bonus_health") return CPPlayerParts::Condition(human).damage;
            if (crate == "bonus_ammo") return CPPlayerParts::Weapons(human).ammo[0];
            return GetGameData()->money;
        };
        // Dropped above the road, it lies on it, turning, ahead of the car.
        CPSmartPtr<CPShot> crate = manager->Spawn(c.crate, D3DXVECTOR3(0, -10, 5), D3DXVECTOR3(0, -10, 0), -1.0f);
        ASSERT_TRUE(crate);
        Frames(3, 0.1f);
        EXPECT_FLOAT_EQ(crate->GetPosition().z, 0.0f);
        EXPECT_EQ(Active(c.crate).size(), 1u);
        EXPECT_FLOAT_EQ(readout(), c.before);
        // A computer car through it takes nothing.
        CPSmartPtr<CPPlayer> other = Prepared(false, D3DXVECTOR3(0, -10, 1));
        Frames(1, 0.1f);
        EXPECT_EQ(Active(c.crate).size(), 1u);
        other->Kill();
        // The player's car through it.
        human->SetPosition(D3DXVECTOR3(0, -10, 1));
        human->UpdateTransform();
        Frames(1, 0.1f);
        EXPECT_TRUE(Active(c.crate).empty());
        EXPECT_FLOAT_EQ(readout(), c.after);
        int message = 0, told = 0;
        for (const kxtest::SentCommand& sent : router.sent) {
            message += sent.target == "game_interface" && sent.command == "show_message" && sent.params == c.crate;
            told += sent.target == "gamemenu" && sent.command == c.told;
        }
        EXPECT_EQ(message, 1);
        EXPECT_GE(told, 1);
        // It is gone for good: the car stays where it was taken and nothing more is given.
        Frames(3, 0.1f);
        EXPECT_FLOAT_EQ(readout(), c.after);
    }
}

// Once the race is over nothing pays or counts: the computer drives the car on through the
// crates, which stay where they lie, and an enemy takes no more hits, so its reward and its kill
// are never had. A first place under a negative place to finish decides the result and leaves the
// race running: crates and hits count as before it.
TEST_F(HitDamage, OnceTheRaceIsOverNothingPaysOrCounts) {
    struct Case {
        const char* name;
        bool raceOver;
        bool resultDecided;
        bool counts;
    };
    const Case cases[] = {{"the race over", true, true, false},
                          {"a first place under a negative place to finish", false, true, true}};
    FlatGround();
    SetEnemyMaker(&GetEnemyRecordMaker());
    root.Write("Data/Descriptions/target.xml", kTarget);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPGameData* data = NextCase();
        data->money = 40.0f;
        data->kills = 0;
        CPSmartPtr<CPPlayer> human = Prepared(true, D3DXVECTOR3(0, 0, 1));
        CPLevelParts::Clock(Level()).raceOver = c.raceOver;
        CPLevelParts::Clock(Level()).resultDecided = c.resultDecided;

        CPSmartPtr<CPShot> crate = manager->Spawn("bonus_money", D3DXVECTOR3(0, -10, 5), D3DXVECTOR3(0, -10, 0), -1.0f);
        ASSERT_TRUE(crate);
        Frames(3, 0.1f);
        human->SetPosition(D3DXVECTOR3(0, -10, 1));
        human->UpdateTransform();
        Frames(1, 0.1f);
        EXPECT_EQ(Active("bonus_money").size(), c.counts ? 0u : 1u);

        CPSmartPtr<CPGameObject> enemy = Target("target", D3DXVECTOR3(30, 0, 1), D3DXVECTOR3(1, 1, 1), false);
        enemy->SetDescriptionFile("target.xml");
        ASSERT_TRUE(enemy->LoadDescription());
        auto* record = dynamic_cast<CPEnemy*>(enemy->GetEnemy());
        ASSERT_NE(record, nullptr);
        record->OnDamage(D3DXVECTOR3(30, 0, 1), D3DXVECTOR3(0, 1, 0), 20.0f, true, false);
        Frames(1, 0.1f);
        EXPECT_EQ(record->deathDone, c.counts);

        if (c.counts) {
            EXPECT_GT(data->money, 40.0f);
            EXPECT_FALSE(Sent("change_money").empty());
            EXPECT_FALSE(Sent("enemy_death").empty());
        } else {
            EXPECT_FLOAT_EQ(data->money, 40.0f);
            EXPECT_EQ(data->kills, 0);
            EXPECT_TRUE(Sent("change_money").empty());
            EXPECT_TRUE(Sent("enemy_death").empty());
        }
        manager->RetireAll();
    }
    SetEnemyMaker(nullptr);
}

} // namespace
