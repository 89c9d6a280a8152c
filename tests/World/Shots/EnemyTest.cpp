// Enemies: the record read from a description's "enemy" element through the installed maker, a
// copy's own record, the animation requests, melee blows, fire by kind, damage, reward, death
// report and gibs, and the handlers of stopped animations.
#include <gtest/gtest.h>

#include <cmath>

#include "Physics/RbBody.h"
#include "ShotsFixture.h"
#include "World/Binding/PPhysicData.h"
#include "World/Level/LevelParts.h"
#include "World/Shots/PEnemy.h"

namespace {

using kxshots::Near;
using kxshots::ShotWorld;

// The grunt description most tests load. It has three melee elements and four states, which feed
// the limits checked in the first test. Its facing "0,-2,0" is read back as (0,-1,0), so the
// record keeps the facing at unit length.
const char* const kGrunt = R"(<?xml version="1.0"?>
<enemy name="grunt" kind="mgun" health="10" reward="25" effect="blood1" gibs="1" gibheight="2.5"
       ignoredamage="0" fireframe="7" muzzle="0,-1,1" facing="0,-2,0" hit1="punch.wav" hit2="kick.wav">
  <melee frame="3" reach="0,-5,0" push="0,-1,0" impulse="40" damage="12"/>
  <melee frame="4" reach="0,-4,0" push="1,0,0" impulse="20" damage="6"/>
  <melee frame="5" reach="0,-9,0" push="1,0,0" impulse="20" damage="99"/>
  <state number="1" value="11"/>
  <state number="4" value="44"/>
  <state number="99999999999" value="5"/>
  <state number="2" value="x"/>
</enemy>
)";

// Each test starts with the enemy maker installed and grunt.xml written. Pool is also called with
// 1 for every shot name the enemy code is expected to fire or spawn, so that Active(name) and
// GetActiveShots can find them.
class EnemyTest : public ShotWorld {
protected:
    void SetUp() override {
        // The maker has to be in place before any LoadDescription: without it no record is made,
        // as OnlyDescriptionsWithAnEnemyElementMakeOne shows.
        SetEnemyMaker(&GetEnemyRecordMaker());
        root.Write("Data/Descriptions/grunt.xml", kGrunt);
        for (const char* name : {"rocket_exp2", "trasser21", "trasser22", "trasser23", "srocket2", "plazma_shot2",
                                 "blood1", "oil1", "gib1", "gib2"})
            Pool(name, 1);
    }
    // Clears the maker again, so tests outside this fixture start without one.
    void TearDown() override { SetEnemyMaker(nullptr); }

    // An enemy object at the origin facing -y, made from the description file.
    CPSmartPtr<CPGameObject> MakeEnemy(const char* file = "grunt.xml") {
        CPSmartPtr<CPGameObject> object(new CPGameObject("enemy"));
        object->SetDescriptionFile(file);
        // A failed load is only reported and the object is still returned. This lets a test go on
        // to check that no record came of it.
        EXPECT_TRUE(object->LoadDescription());
        return object;
    }
    static CPEnemy* Record(const CPSmartPtr<CPGameObject>& object) {
        // GetEnemy returns the base pointer. The cast gives null when the object has no record,
        // which several tests assert against.
        return dynamic_cast<CPEnemy*>(object->GetEnemy());
    }
    // Sets the current animation without the object being told, then reports it.
    static void Report(CPEnemy& enemy, const std::string& animation) {
        // Writing the name directly bypasses PlayAnimation's rules, so loop limit and report frame
        // stay as they were before the handler runs.
        enemy.animation.name = animation;
        enemy.OnAnimationReport();
    }
    // Same as Report, but drives the stopped-animation handler instead.
    static void Stopped(CPEnemy& enemy, const std::string& animation) {
        enemy.animation.name = animation;
        enemy.OnAnimationStopped();
    }
    static float Angle(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
        // The cosine is clamped to [-1, 1] because rounding can push it just past 1 for parallel
        // vectors, where acos would give NaN.
        const float cosine = D3DXVec3Dot(&a, &b) / (D3DXVec3Length(&a) * D3DXVec3Length(&b));
        return std::acos(std::fmin(1.0f, std::fmax(-1.0f, cosine)));
    }
};

TEST_F(EnemyTest, TheMakerReadsTheEnemyElement) {
    CPSmartPtr<CPGameObject> object = MakeEnemy();
    CPEnemy* enemy = Record(object);
    ASSERT_NE(enemy, nullptr);
    EXPECT_EQ(&enemy->GetObject(), object.Get());
    EXPECT_EQ(enemy->name, "grunt");
    EXPECT_EQ(enemy->kind, "mgun");
    EXPECT_EQ(enemy->health, 10.0f);
    EXPECT_EQ(enemy->reward, 25);
    EXPECT_EQ(enemy->effectName, "blood1");
    EXPECT_TRUE(enemy->gibs);
    EXPECT_EQ(enemy->gibHeight, 2.5f);
    EXPECT_FALSE(enemy->ignoresDamage);
    EXPECT_FALSE(enemy->deathReportOff);
    EXPECT_EQ(enemy->fireReportFrame, 7);
    EXPECT_TRUE(Near(enemy->muzzleOffset, D3DXVECTOR3(0, -1, 1)));
    EXPECT_TRUE(Near(enemy->referenceFacing, D3DXVECTOR3(0, -1, 0)));
    EXPECT_EQ(enemy->sounds["hit1"], "punch.wav");
    EXPECT_EQ(enemy->sounds["hit2"], "kick.wav");
    // Two blows at most; the third element is ignored.
    EXPECT_EQ(enemy->meleeCount, 2);
    // Blows are numbered from 1, in line with the animation names melee1 and melee2, so melee[1]
    // is the first element and melee[2] the second.
    EXPECT_EQ(enemy->melee[1].reportFrame, 3);
    EXPECT_TRUE(Near(enemy->melee[1].reach, D3DXVECTOR3(0, -5, 0)));
    EXPECT_TRUE(Near(enemy->melee[1].push, D3DXVECTOR3(0, -1, 0)));
    EXPECT_EQ(enemy->melee[1].impulse, 40.0f);
    EXPECT_EQ(enemy->melee[1].damage, 12.0f);
    EXPECT_EQ(enemy->melee[2].damage, 6.0f);
    // States outside the int range, or with a bad value, are ignored.
    EXPECT_EQ(enemy->stateMap, (std::map<int, int>{{1, 11}, {4, 44}}));
}

// Each attribute here fails to parse and keeps its default: "lots", a fractional reward, nan, an
// empty frame, a two-part vector, a zero facing and "maybe". deathreport="off" is the one value
// that takes effect. The single melee element still counts as a blow, though all its values fall
// back.
TEST_F(EnemyTest, BadValuesKeepTheirDefaults) {
    root.Write("Data/Descriptions/bad.xml",
               R"(<enemy health="lots" reward="1.5" gibheight="nan" fireframe="" muzzle="1,2" facing="0,0,0"
                         gibs="maybe" deathreport="off"><melee frame="x" reach="1,2,3,4" damage="inf"/></enemy>)");
    CPSmartPtr<CPGameObject> object = MakeEnemy("bad.xml");
    CPEnemy* enemy = Record(object);
    ASSERT_NE(enemy, nullptr);
    // A record built straight from the object holds the defaults the loaded one is compared with.
    const CPEnemy defaults(*object);
    EXPECT_EQ(enemy->health, defaults.health);
    EXPECT_EQ(enemy->reward, defaults.reward);
    EXPECT_EQ(enemy->gibHeight, defaults.gibHeight);
    EXPECT_EQ(enemy->fireReportFrame, defaults.fireReportFrame);
    EXPECT_TRUE(Near(enemy->muzzleOffset, defaults.muzzleOffset));
    EXPECT_TRUE(Near(enemy->referenceFacing, defaults.referenceFacing));
    EXPECT_EQ(enemy->gibs, defaults.gibs);
    EXPECT_TRUE(enemy->deathReportOff);
    EXPECT_EQ(enemy->meleeCount, 1);
    EXPECT_EQ(enemy->melee[1].reportFrame, defaults.melee[1].reportFrame);
    EXPECT_TRUE(Near(enemy->melee[1].reach, defaults.melee[1].reach));
    EXPECT_EQ(enemy->melee[1].damage, defaults.melee[1].damage);
}

// The enemy element is found both as the root and nested inside an object element. A description
// without one leaves GetEnemy null.
TEST_F(EnemyTest, OnlyDescriptionsWithAnEnemyElementMakeOne) {
    root.Write("Data/Descriptions/barrel.xml", "<object><mass value=\"3\"/></object>");
    root.Write("Data/Descriptions/inner.xml", "<object><enemy name=\"inner\" kind=\"rocket\"/></object>");
    CPSmartPtr<CPGameObject> barrel = MakeEnemy("barrel.xml");
    EXPECT_EQ(barrel->GetEnemy(), nullptr);
    CPSmartPtr<CPGameObject> inner = MakeEnemy("inner.xml");
    ASSERT_NE(Record(inner), nullptr);
    EXPECT_EQ(Record(inner)->name, "inner");
    // Without the maker installed nothing is made.
    SetEnemyMaker(nullptr);
    EXPECT_EQ(MakeEnemy()->GetEnemy(), nullptr);
}

// The copy's record is bound to the copy and rebuilt from the description, so it starts at 10
// rather than the source's 3. Damage of 4 takes it to 6 while the source stays at 3.
TEST_F(EnemyTest, ACopyGetsItsOwnRecord) {
    CPSmartPtr<CPGameObject> source = MakeEnemy();
    Record(source)->health = 3.0f;
    CPSmartPtr<CPGameObject> copy(new CPGameObject("copy"));
    copy->CopyFrom(*source);
    CPEnemy* record = Record(copy);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record, Record(source));
    EXPECT_EQ(&record->GetObject(), copy.Get());
    // Made afresh from the description, not from the source's record.
    EXPECT_EQ(record->health, 10.0f);
    record->OnDamage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), 4.0f, true, false);
    EXPECT_EQ(record->health, 6.0f);
    EXPECT_EQ(Record(source)->health, 3.0f);
    // Dropping the source and collecting garbage several times checks that the copy's record no
    // longer depends on the source: a further 1 of damage still takes it from 6 to 5.
    source = nullptr;
    for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
    record->OnDamage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), 1.0f, true, false);
    EXPECT_EQ(record->health, 5.0f);
}

// With the second argument false the animation loops (limit 0), and the report frame 5 is not kept
// (it stays -1). With it true the limit is 1 and frame 5 is set, but only once the third argument
// forces a replay of the same name. A new name takes effect without forcing.
TEST_F(EnemyTest, PlayAnimationKeepsTheSameNameUnlessForced) {
    CPSmartPtr<CPGameObject> object = MakeEnemy();
    CPEnemy& enemy = *Record(object);
    enemy.PlayAnimation("walk", false, false, 5);
    EXPECT_EQ(enemy.animation.name, "walk");
    EXPECT_EQ(enemy.animation.loopLimit, 0);
    EXPECT_EQ(enemy.animation.reportFrame, -1);
    EXPECT_EQ(enemy.animation.speed, 1.0f);
    enemy.PlayAnimation("walk", true, false, 5);
    EXPECT_EQ(enemy.animation.loopLimit, 0) << "the same name without force changes nothing";
    enemy.PlayAnimation("walk", true, true, 5);
    EXPECT_EQ(enemy.animation.loopLimit, 1);
    EXPECT_EQ(enemy.animation.reportFrame, 5);
    enemy.PlayAnimation("fire", true, false, 7);
    EXPECT_EQ(enemy.animation.name, "fire");
    EXPECT_EQ(enemy.animation.reportFrame, 7);
}

// For the explosion kind, melee1 spawns rocket_exp2 at the enemy's position plus the reach:
// (10,20,0) + (0,-5,0) = (10,15,0). This happens though the racer at (500,500,1) is far out of
// reach. The enemy then switches to state 4's value 44 and reports its death to "level" by
// category, with params of the name and position to two decimals.
TEST_F(EnemyTest, AnExplosionEnemysBlowGoesOffEvenOutOfReachAndReportsOnce) {
    CPSmartPtr<CPGameObject> object = MakeEnemy();
    object->SetPosition(D3DXVECTOR3(10, 20, 0));
    CPEnemy& enemy = *Record(object);
    enemy.kind = "explosion";
    Racer(D3DXVECTOR3(500, 500, 1), true);
    Report(enemy, "melee1");
    const auto blasts = Active("rocket_exp2");
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_TRUE(Near(blasts[0]->GetShotPosition(), D3DXVECTOR3(10, 15, 0)));
    EXPECT_EQ(blasts[0]->GetSpeed(), -1.0f);
    EXPECT_EQ(enemy.stateValue, 44);
    const auto deaths = Sent("enemy_death");
    ASSERT_EQ(deaths.size(), 1u);
    EXPECT_EQ(deaths[0].route, kxtest::Route::Category);
    EXPECT_EQ(deaths[0].target, "level");
    EXPECT_EQ(deaths[0].params, "grunt,10.00,20.00,0.00");
    // A second melee1 does not report the death again.
    Report(enemy, "melee1");
    EXPECT_EQ(Sent("enemy_death").size(), 1u);
    // Its second blow is an ordinary one.
    Report(enemy, "melee2");
    EXPECT_EQ(Active("rocket_exp2").size(), 2u);
}

// The player at (0,-3,1) lies within both reaches ((0,-5,0) and (0,-4,0)), so each blow sends its
// damage: 12, then 6.
TEST_F(EnemyTest, ABlowOnThePlayerDamagesIt) {
    CPSmartPtr<CPGameObject> object = MakeEnemy();
    CPEnemy& enemy = *Record(object);
    CPSmartPtr<CPPlayer> player = Racer(D3DXVECTOR3(0, -3, 1), true);
    Report(enemy, "melee1");
    EXPECT_EQ(Events(player), (std::vector<std::string>{"damage 12.00"}));
    Report(enemy, "melee2");
    EXPECT_EQ(Events(player), (std::vector<std::string>{"damage 12.00", "damage 6.00"}));
    // Turned with the enemy: facing +x, the reach along -y becomes +x, and the player is behind.
    object->SetRotation(D3DXQUATERNION(0, 0, 1, 0));
    Report(enemy, "melee1");
    // The test expects a third hit after the rotation, so the blow's ray is aimed at the player
    // rather than along the rotated reach.
    EXPECT_EQ(Events(player).size(), 3u) << "the ray goes towards the player whatever the facing";
}

// A real physics world and a 2×2×2 box body for the player let the test see the blow's push. With
// push (0,-1,0) and impulse 40, the body moves along -y only.
TEST_F(EnemyTest, ABlowPushesThePlayersBody) {
    CPSmartPtr<CPGameObject> object = MakeEnemy();
    CPEnemy& enemy = *Record(object);
    physics = CPSmartPtr<CPPhysics>(new CPPhysics());
    ASSERT_TRUE(physics->CreateWorld());
    CPSmartPtr<CPPlayer> player = Racer(D3DXVECTOR3(0, -3, 1), true);
    CPSmartPtr<CPPhysicData> data(new CPPhysicData(player.Get()));
    data->SetShape(2, 2, 2, 10);
    data->AddBoxShape(D3DXVECTOR3(0, 0, 0), D3DXQUATERNION(0, 0, 0, 1), 2, 2, 2, 10);
    player->SetPhysicData(CPSmartPtr<IPPhysicData>(data.Get()));
    physics->AddBody(CPSmartPtr<CPGameObject>(player.Get()), true, 0);
    ASSERT_NE(data->GetRigidBody(), nullptr);
    Report(enemy, "melee1");
    // Push (0, -1, 0) times 40, at the blow's point.
    const RbVector v = data->GetRigidBody()->GetVelocity();
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_LT(v.y, 0.0f);
    EXPECT_EQ(Events(player), (std::vector<std::string>{"damage 12.00"}));
    physics->DestroyWorld();
}

TEST_F(EnemyTest, ABlowThatMeetsAnotherObjectFirstOrNothingDoesNothing) {
    CPSmartPtr<CPGameObject> object = MakeEnemy();
    CPEnemy& enemy = *Record(object);
    CPSmartPtr<CPPlayer> player = Racer(D3DXVECTOR3(0, -3, 1), true);
    // The crate at y = -1.5 sits between the enemy at the origin and the player at y = -3. Once it
    // is active, the blow's ray meets it first, and neither object is damaged.
    CPSmartPtr<CPGameObject> crate = Target("crate", D3DXVECTOR3(0, -1.5f, 1), D3DXVECTOR3(0.25f, 0.25f, 1));
    CPLevelParts::Track(Level()).activeObjects.push_back(crate);
    Report(enemy, "melee1");
    EXPECT_TRUE(Events(player).empty());
    EXPECT_TRUE(Events(crate).empty());
    CPLevelParts::Track(Level()).activeObjects.clear();
    // Out of reach.
    player->SetPosition(D3DXVECTOR3(0, -20, 1));
    // The move has to count for the next blow's hit test. At y = -20 the player is past melee1's
    // reach of 5.
    player->UpdateTransform();
    Report(enemy, "melee1");
    EXPECT_TRUE(Events(player).empty());
    // Without a level nothing happens either.
    delete level;
    level = nullptr;
    Report(enemy, "melee1");
    Report(enemy, "fire");
    EXPECT_TRUE(manager->GetActiveShots().empty());
}

// The table pairs each kind with its shot name, the number of shots and the largest angle in
// radians from the aim. For example, the shotgun sends 8 pellets within 0.4, and hmgun one shot
// within 0.1. The explosion and spear kinds fire nothing.
TEST_F(EnemyTest, FireByKind) {
    struct Case {
        const char* kind;
        const char* shot;
        std::size_t count;
        float spread;
    };
    const Case cases[] = {
        {"hmgun", "trasser22", 1, 0.1f},   {"plasma", "plazma_shot2", 1, 0.0f},
        {"mgun", "trasser21", 1, 0.0f},    {"lgun", "trasser21", 1, 0.0f},
        {"shotgun", "trasser23", 8, 0.4f}, {"rocket", "plazma_shot2", 1, 0.0f},
        {"explosion", "", 0, 0.0f},        {"spear", "", 0, 0.0f},
    };
    for (const Case& c : cases) {
        CPSmartPtr<CPGameObject> object = MakeEnemy();
        object->SetPosition(D3DXVECTOR3(0, 10, 0));
        CPEnemy& enemy = *Record(object);
        enemy.kind = c.kind;
        // A racer is added for every case. RetireAll then clears the previous case's shots, and
        // the fixed seed makes the spread repeatable.
        Racer(D3DXVECTOR3(0, 0, 0.7f), true);
        manager->RetireAll();
        Platform::EngineSeed(7);
        Report(enemy, "fire");
        ASSERT_EQ(manager->GetActiveShots().size(), c.count) << c.kind;
        // From the muzzle at (0, 9, 1), at the point 0.3 above the player.
        const D3DXVECTOR3 muzzle(0, 9, 1);
        const D3DXVECTOR3 aim(0, -9, 0);
        for (const CPSmartPtr<CPShot>& shot : manager->GetActiveShots()) {
            EXPECT_EQ(shot->GetShotName(), c.shot) << c.kind;
            EXPECT_TRUE(Near(shot->GetShotPosition(), muzzle)) << c.kind;
            EXPECT_LE(Angle(shot->GetShotDirection(), aim), c.spread + 1e-3f) << c.kind;
            EXPECT_NEAR(D3DXVec3Length(&shot->GetShotDirection()), 1.0f, 1e-4f) << c.kind;
            EXPECT_EQ(shot->GetSpeed(), -1.0f);
        }
    }
}

// For each seed, a second generator with the same seed predicts the engine's first draw: even
// means srocket2, odd means plazma_shot2. The first two rockets are always plazma_shot2. After six
// shots the counter is back at 0, so it wraps every third shot. The prediction rests on the first
// two shots drawing no random number.
TEST_F(EnemyTest, EveryThirdRocketIsChosenAtRandom) {
    CPSmartPtr<CPGameObject> object = MakeEnemy();
    CPEnemy& enemy = *Record(object);
    enemy.kind = "rocket";
    Racer(D3DXVECTOR3(0, -10, 1), true);
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        manager->RetireAll();
        enemy.rocketCounter = 0;
        Platform::EngineSeed(seed);
        Platform::EngineRandom copy(seed);
        const char* third = copy.Next() % 2 == 0 ? "srocket2" : "plazma_shot2";
        for (int i = 0; i < 6; ++i) Report(enemy, "fire");
        const auto& shots = manager->GetActiveShots();
        ASSERT_EQ(shots.size(), 6u);
        EXPECT_EQ(shots[0]->GetShotName(), "plazma_shot2");
        EXPECT_EQ(shots[1]->GetShotName(), "plazma_shot2");
        EXPECT_EQ(shots[2]->GetShotName(), third) << seed;
        EXPECT_EQ(shots[3]->GetShotName(), "plazma_shot2");
        EXPECT_EQ(shots[4]->GetShotName(), "plazma_shot2");
        EXPECT_EQ(enemy.rocketCounter, 0);
    }
}

// Health 10 minus 15 leaves -5. The reward of 25 takes money from 100 to 125, and kills go from 2
// to 3. The new sum goes by name to "gamemenu" as "125.00". Gibs are switched off, so the kill
// leaves the body alone.
TEST_F(EnemyTest, DamageToDeathPaysOnceAndReportsOnce) {
    root->money = 100.0f;
    root->kills = 2;
    CPSmartPtr<CPGameObject> object = MakeEnemy();
    object->SetPosition(D3DXVECTOR3(1, 2, 3));
    CPEnemy& enemy = *Record(object);
    enemy.gibs = false;
    enemy.OnDamage(D3DXVECTOR3(1, 2, 4), D3DXVECTOR3(0, 1, 0), 15.0f, false, false);
    EXPECT_EQ(enemy.health, -5.0f);
    EXPECT_EQ(root->money, 125.0f);
    EXPECT_EQ(root->kills, 3);
    const auto money = Sent("change_money");
    ASSERT_EQ(money.size(), 1u);
    EXPECT_EQ(money[0].route, kxtest::Route::Name);
    EXPECT_EQ(money[0].target, "gamemenu");
    EXPECT_EQ(money[0].params, "125.00");
    ASSERT_EQ(Sent("enemy_death").size(), 1u);
    EXPECT_EQ(Sent("enemy_death")[0].params, "grunt,1.00,2.00,3.00");
    EXPECT_EQ(enemy.stateValue, 44);
    EXPECT_TRUE(enemy.deathDone);
    // The blood, against the blow, scaled by the amount.
    const auto blood = Active("blood1");
    ASSERT_EQ(blood.size(), 1u);
    EXPECT_TRUE(Near(blood[0]->GetShotPosition(), D3DXVECTOR3(1, 2, 4)));
    EXPECT_TRUE(Near(blood[0]->GetShotDirection(), D3DXVECTOR3(0, -15, 0)));
    // Further damage only switches to the dead state again.
    enemy.stateValue = 0;
    enemy.stateTimer = 3.0f;
    // On a dead enemy, a further hit only resets the state to 44 and its timer to 0. With the
    // fourth argument true, no blood is spawned either.
    enemy.OnDamage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), 5.0f, true, false);
    EXPECT_EQ(root->money, 125.0f);
    EXPECT_EQ(root->kills, 3);
    EXPECT_EQ(Sent("enemy_death").size(), 1u);
    EXPECT_EQ(enemy.stateValue, 44);
    EXPECT_EQ(enemy.stateTimer, 0.0f);
    EXPECT_EQ(Active("blood1").size(), 1u) << "no effect asked for";
}

// A hit with the fifth argument true leaves a blood-effect enemy unharmed and spawns nothing. With
// effect "oil1", the same hit takes 5 and spawns oil. ignoresDamage blocks health loss and death.
// deathReportOff still pays 25 and counts the kill, but sends no enemy_death.
TEST_F(EnemyTest, SilentIgnoredAndUnreportedHits) {
    CPSmartPtr<CPGameObject> object = MakeEnemy();
    CPEnemy& enemy = *Record(object);
    // A silent hit passes an enemy that does not bleed oil.
    enemy.OnDamage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), 5.0f, false, true);
    EXPECT_EQ(enemy.health, 10.0f);
    EXPECT_TRUE(manager->GetActiveShots().empty());
    enemy.effectName = "oil1";
    enemy.OnDamage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), 5.0f, false, true);
    EXPECT_EQ(enemy.health, 5.0f);
    EXPECT_EQ(Active("oil1").size(), 1u);
    // Ignoring damage: nothing at all.
    enemy.ignoresDamage = true;
    enemy.OnDamage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), 50.0f, false, false);
    EXPECT_EQ(enemy.health, 5.0f);
    EXPECT_FALSE(enemy.deathDone);
    // A suppressed report: still paid and counted.
    enemy.ignoresDamage = false;
    enemy.deathReportOff = true;
    root->money = 0.0f;
    enemy.OnDamage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), 50.0f, true, false);
    EXPECT_TRUE(enemy.deathDone);
    EXPECT_EQ(root->money, 25.0f);
    EXPECT_EQ(root->kills, 1);
    EXPECT_TRUE(Sent("enemy_death").empty());
    // Through the object: "damage" to its script first, then the record.
    CPSmartPtr<CPGameObject> other = MakeEnemy();
    // Damage sent to the object reaches its record: 10 minus 4 leaves 6.
    other->NotifyDamage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), 4.0f, true, false);
    EXPECT_EQ(Record(other)->health, 6.0f);
}

TEST_F(EnemyTest, GibsBurstFromAboveTheBody) {
    // For each seed, the gib count is the first draw of the matching generator modulo 5, plus 5,
    // so it lies between 5 and 9. Each gib starts gibHeight above the body, (4,5,6+2.5), with a
    // unit direction. The killed body is hidden.
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        manager->RetireAll();
        CPSmartPtr<CPGameObject> object = MakeEnemy();
        object->SetPosition(D3DXVECTOR3(4, 5, 6));
        CPEnemy& enemy = *Record(object);
        Platform::EngineSeed(seed);
        Platform::EngineRandom copy(seed);
        enemy.OnDamage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), 20.0f, true, false);
        const int expected = copy.Next() % 5 + 5;
        EXPECT_FALSE(object->IsVisible());
        std::size_t gibs = 0;
        for (const CPSmartPtr<CPShot>& shot : manager->GetActiveShots()) {
            if (shot->GetShotName() != "gib1" && shot->GetShotName() != "gib2") continue;
            ++gibs;
            EXPECT_TRUE(Near(shot->GetShotPosition(), D3DXVECTOR3(4, 5, 8.5f)));
            EXPECT_NEAR(D3DXVec3Length(&shot->GetShotDirection()), 1.0f, 1e-4f);
        }
        EXPECT_EQ(gibs, static_cast<std::size_t>(expected)) << seed;
        EXPECT_GE(gibs, 5u);
        EXPECT_LE(gibs, 9u);
    }
    // Gibs only come out of a bleeding enemy.
    manager->RetireAll();
    // An oil enemy killed by the same hit stays visible and spawns no gibs. The fourth argument
    // true also keeps its oil from being spawned, so no shots are active.
    CPSmartPtr<CPGameObject> object = MakeEnemy();
    Record(object)->effectName = "oil1";
    Record(object)->OnDamage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), 20.0f, true, false);
    EXPECT_TRUE(object->IsVisible());
    EXPECT_TRUE(manager->GetActiveShots().empty());
}

TEST_F(EnemyTest, StoppedAnimationsChooseTheNext) {
    CPSmartPtr<CPGameObject> object = MakeEnemy();
    CPEnemy& enemy = *Record(object);
    // Once fire_in stops, fire plays once with the description's fire frame 7 as its report frame,
    // and firing becomes 1. While firing, a stopped fire is replayed by force, which restores
    // frame 7 over -9.
    Stopped(enemy, "fire_in");
    EXPECT_EQ(enemy.animation.name, "fire");
    EXPECT_EQ(enemy.animation.loopLimit, 1);
    EXPECT_EQ(enemy.animation.reportFrame, 7);
    EXPECT_EQ(enemy.firing, 1);
    enemy.animation.reportFrame = -9;
    Stopped(enemy, "fire");
    EXPECT_EQ(enemy.animation.reportFrame, 7) << "the fire loop starts again, forced";
    enemy.stateTimer = 2.0f;
    // A stopped fire_out ends firing and returns to state 1's value 11 with the timer cleared.
    // After that, a stopped fire changes nothing.
    Stopped(enemy, "fire_out");
    EXPECT_EQ(enemy.firing, 0);
    EXPECT_EQ(enemy.stateValue, 11);
    EXPECT_EQ(enemy.stateTimer, 0.0f);
    enemy.animation.reportFrame = -9;
    Stopped(enemy, "fire");
    EXPECT_EQ(enemy.animation.reportFrame, -9) << "not firing: nothing";
    // Blows follow blows, chosen at random among the two.
    bool seen[3] = {false, false, false};
    // Each stopped blow picks melee1 or melee2 at random and plays it once with that blow's report
    // frame. Forty rounds are expected to show both.
    for (int i = 0; i < 40; ++i) {
        Stopped(enemy, i % 2 ? "melee1" : "melee2");
        ASSERT_TRUE(enemy.meleeName == "melee1" || enemy.meleeName == "melee2");
        const int n = enemy.meleeName == "melee1" ? 1 : 2;
        seen[n] = true;
        EXPECT_EQ(enemy.animation.name, enemy.meleeName);
        EXPECT_EQ(enemy.animation.reportFrame, enemy.melee[n].reportFrame);
        EXPECT_EQ(enemy.animation.loopLimit, 1);
    }
    EXPECT_TRUE(seen[1] && seen[2]);
    EXPECT_TRUE(object->IsCollision());
    // Only the death2 stop turns collision off; a stopped walk leaves it on.
    Stopped(enemy, "death2");
    EXPECT_FALSE(object->IsCollision());
    // Any other animation: nothing.
    object->SetCollision(true);
    Stopped(enemy, "walk");
    EXPECT_TRUE(object->IsCollision());
}

} // namespace
