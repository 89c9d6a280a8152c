// The shot table's kind: projectiles that fly, fall, hit and end, effects that hurt what is
// near them once, the table read when the manager starts, and the manager's place at start-up.
#include <gtest/gtest.h>

#include "Framework/StartupRegistry.h"
#include "Render/PPlanarShadowSource.h"
#include "Render/PRenderSeams.h"
#include "Scene/PAnimationLibrary.h"
#include "Scene/SceneInterfaces.h"
#include "ShotsFixture.h"
#include "World/RaceWorldStartup.h"
#include "World/Shots/PEnemy.h"
#include "World/Shots/PProjectileShot.h"
#include "World/Shots/WorldTables.h"

namespace {

using kxshots::Near;
using kxshots::ShotWorld;

// name; kind; model; speed; lifetime; gravity; damage; radius; impact; launch particles and
// count; end particles and count; sound.
const char* const kProjectileShots = "// the test's shots\n"
                                     "bullet;projectile;none;100;2;0;7.5;0;spark;none;0;none;0;none\n"
                                     "lob;projectile;none;10;5;1;1;0;spark;none;0;none;0;none\n"
                                     "spark;effect;none;0;0.25;0;0;0;none;none;0;none;0;none\n"
                                     "blast;effect;none;0;0.5;0;3;5;none;none;0;none;0;none,2d\n";

class ProjectileTest : public ShotWorld {
protected:
    void SetUp() override {
        // Start reads Data/shots.dat, so the table has to be written into the fixture's root
        // before the manager starts.
        root.Write("Data/shots.dat", kProjectileShots);
        ASSERT_TRUE(manager->Start());
    }
};

TEST_F(ProjectileTest, TheTableMakesOnePoolPerLine) {
    // The leading `//` line is not a shot, so the four data lines give four pools, each holding
    // only its prototype, which stays out of the scene.
    EXPECT_EQ(manager->GetPoolCount(), 4u);
    for (const char* name : {"bullet", "lob", "spark", "blast"}) {
        const auto* pool = manager->FindPool(name);
        ASSERT_NE(pool, nullptr) << name;
        ASSERT_EQ(pool->size(), 1u) << name;
        auto* prototype = dynamic_cast<CPProjectileShot*>(pool->front().Get());
        ASSERT_NE(prototype, nullptr) << name;
        EXPECT_EQ(prototype->GetShotName(), name);
        EXPECT_FALSE(prototype->IsInScene());
    }
    const auto* blast = dynamic_cast<CPProjectileShot*>(manager->FindPool("blast")->front().Get());
    // The blast's kind is `effect`, so its record is no projectile, and its sound `none,2d` keeps
    // only the file part, as `none`.
    EXPECT_FALSE(blast->GetRecord().projectile);
    EXPECT_EQ(blast->GetSoundFile(), "none");
}

TEST_F(ProjectileTest, AMissingTableLeavesNoPoolsAndTheManagerRuns) {
    CPSmartPtr<CPShotManager> empty(new CPShotManager());
    // A second game root with no shots table, in which the fresh manager starts.
    kxtest::TempGameRoot other;
    // Start still succeeds without the file; it only logs the file's name and leaves no pools.
    EXPECT_TRUE(empty->Start());
    EXPECT_EQ(empty->GetPoolCount(), 0u);
    EXPECT_TRUE(Logged("shots.dat"));
    EXPECT_FALSE(empty->Spawn("bullet", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f));
    // The manager is released here, before the second root goes out of scope at the end of the
    // test.
    empty = nullptr;
}

TEST_F(ProjectileTest, AHitDamagesTheOwnerWithTheTablesAmountAndSpawnsTheImpact) {
    // The racer's box lies 20 units down the flight line; the launcher stands at the launch point
    // itself.
    CPSmartPtr<CPPlayer> racer = Racer(D3DXVECTOR3(0, -20, 1), true);
    CPSmartPtr<CPGameObject> launcher = Target("launcher", D3DXVECTOR3(0, 0, 1));
    // A speed of 0 is passed, so the bullet flies at the table's 100 units a second.
    CPSmartPtr<CPShot> bullet = manager->Spawn("bullet", D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, -1, 0), 0.0f, launcher);
    ASSERT_TRUE(bullet);
    // Launched into the scene at the launch point, turned along its flight.
    EXPECT_TRUE(bullet->IsInScene());
    EXPECT_TRUE(Near(bullet->GetPosition(), D3DXVECTOR3(0, 0, 1)));
    // A launch speed not above 0 takes the table's.
    const auto* projectile = dynamic_cast<CPProjectileShot*>(bullet.Get());
    EXPECT_TRUE(Near(projectile->GetVelocity(), D3DXVECTOR3(0, -100, 0)));

    // 5 units a frame: the box's face at y = -19 is reached in the fourth frame.
    Frames(3, 0.05f);
    EXPECT_TRUE(Events(racer).empty());
    EXPECT_TRUE(Near(bullet->GetPosition(), D3DXVECTOR3(0, -15, 1), 1e-3f));
    // The fourth frame takes the bullet from y = -15 to -20, across the face at -19.
    Frames(1, 0.05f);
    EXPECT_EQ(Events(racer), (std::vector<std::string>{"damage 7.50"}));
    // The damage goes to the racer only, never to the launcher.
    EXPECT_EQ(Count(Events(launcher), "damage 7.50"), 0);
    const auto sparks = Active("spark");
    ASSERT_EQ(sparks.size(), 1u);
    EXPECT_TRUE(Near(sparks[0]->GetShotPosition(), D3DXVECTOR3(0, -19, 1), 1e-3f));
    EXPECT_TRUE(Active("bullet").empty());
    EXPECT_FALSE(bullet->IsInScene());
    // The spent bullet is back in its pool behind the prototype: two entries.
    EXPECT_EQ(manager->FindPool("bullet")->size(), 2u);
    // Nothing more reaches the racer.
    Frames(10, 0.05f);
    // Ten more frames pass with no further event, since the bullet is out of the active list.
    EXPECT_EQ(Events(racer).size(), 1u);
}

TEST_F(ProjectileTest, ItsOwnLauncherIsNeverHit) {
    // The human racer fires from inside its own box.
    CPSmartPtr<CPPlayer> racer = Racer(D3DXVECTOR3(0, 0, 1), true, D3DXVECTOR3(2, 2, 2));
    CPSmartPtr<CPShot> bullet = manager->Spawn("bullet", D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, -1, 0), 0.0f,
                                               CPSmartPtr<CPGameObject>(racer.Get()));
    Frames(3, 0.05f);
    EXPECT_TRUE(Events(racer).empty());
    // After three frames the bullet is still active, since its owner's box does not count as a
    // hit.
    EXPECT_EQ(Active("bullet").size(), 1u);
    // Nor is it held by the shot: the test's handle and the level's.
    EXPECT_EQ(racer->GetRefCount(), 2);
}

TEST_F(ProjectileTest, ItEndsBelowTheGroundWithItsImpact) {
    FlatGround();
    // A lob thrown level at 10 units a second from 1 unit up, pulled down at full gravity.
    CPSmartPtr<CPShot> lob = manager->Spawn("lob", D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0), 0.0f);
    int frames = 0;
    // The 200-frame cap stops the loop if the lob were never to land.
    while (!Active("lob").empty() && frames < 200) {
        Frames(1, 0.05f);
        ++frames;
    }
    // At 0.05 s a frame, the lob lands after more than 5 and fewer than 20 frames.
    EXPECT_LT(frames, 20);
    EXPECT_GT(frames, 5);
    const auto sparks = Active("spark");
    ASSERT_EQ(sparks.size(), 1u);
    // The spark is spawned where the lob went below the ground, past z = 0 and more than 3 units
    // along x.
    EXPECT_LT(sparks[0]->GetShotPosition().z, 0.0f);
    EXPECT_GT(sparks[0]->GetShotPosition().x, 3.0f);
}

TEST_F(ProjectileTest, ALifetimeRunsOutWithoutAnImpact) {
    CPSmartPtr<CPShot> bullet = manager->Spawn("bullet", D3DXVECTOR3(0, 0, 50), D3DXVECTOR3(0, -1, 0), 1.0f);
    // Two seconds of life, give or take the sum's rounding.
    Frames(19, 0.1f);
    EXPECT_EQ(Active("bullet").size(), 1u);
    // 2.1 s have passed: the bullet is gone, and running out of life spawns no impact.
    Frames(2, 0.1f);
    EXPECT_TRUE(Active("bullet").empty());
    EXPECT_TRUE(Active("spark").empty());
}

TEST_F(ProjectileTest, AShotAScriptTookOutOfTheSceneEnds) {
    CPSmartPtr<CPShot> bullet = manager->Spawn("bullet", D3DXVECTOR3(0, 0, 50), D3DXVECTOR3(0, -1, 0), 1.0f);
    Frames(1, 0.05f);
    // Taken out of the scene by hand, the bullet is ended and pooled at the next update.
    bullet->RemoveFromScene();
    Frames(1, 0.05f);
    EXPECT_TRUE(Active("bullet").empty());
    EXPECT_EQ(manager->FindPool("bullet")->size(), 2u);
}

TEST_F(ProjectileTest, AnEffectDamagesWithinItsRadiusOnce) {
    CPSmartPtr<CPPlayer> racer = Racer(D3DXVECTOR3(4, 0, 1), true);
    // The blast hurts at once, during the spawn and before any frame: the racer is 4 units away,
    // inside the radius of 5, and takes the table's damage of 3.
    manager->Spawn("blast", D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 1), -1.0f);
    EXPECT_EQ(Events(racer), (std::vector<std::string>{"damage 3.00"}));
    // 0.25 s into the blast's 0.5 s life it has not hurt again and is still active.
    Frames(5, 0.05f);
    EXPECT_EQ(Events(racer).size(), 1u);
    EXPECT_EQ(Active("blast").size(), 1u);
    // After 0.55 s in all it has ended.
    Frames(6, 0.05f);
    EXPECT_TRUE(Active("blast").empty());

    // Out of reach: nothing.
    racer->SetPosition(D3DXVECTOR3(10, 0, 1));
    racer->UpdateTransform();
    manager->Spawn("blast", D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 1), -1.0f);
    EXPECT_EQ(Events(racer).size(), 1u);
}

TEST_F(ProjectileTest, TheLevelsStopRetiresEveryShot) {
    Racer(D3DXVECTOR3(0, 50, 0), true);
    CPSmartPtr<CPShot> bullet = manager->Spawn("bullet", D3DXVECTOR3(0, 0, 50), D3DXVECTOR3(0, -1, 0), 1.0f);
    manager->Spawn("blast", D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 1), -1.0f);
    ASSERT_EQ(manager->GetActiveShots().size(), 2u);
    // Stopping the level retires the flying bullet and the blast alike: both leave the active
    // list, and each pool holds its prototype and the returned shot.
    Level().Stop();
    EXPECT_TRUE(manager->GetActiveShots().empty());
    EXPECT_FALSE(bullet->IsInScene());
    EXPECT_EQ(manager->FindPool("bullet")->size(), 2u);
    EXPECT_EQ(manager->FindPool("blast")->size(), 2u);
}

TEST_F(ProjectileTest, WithoutALevelNothingIsHit) {
    // No Level() is made in this test.
    CPSmartPtr<CPShot> bullet = manager->Spawn("bullet", D3DXVECTOR3(0, 0, 50), D3DXVECTOR3(0, -1, 0), 1.0f);
    manager->Spawn("blast", D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 1), -1.0f);
    Frames(3, 0.05f);
    // With no level the bullet hits nothing and is still active after three frames.
    EXPECT_EQ(Active("bullet").size(), 1u);
}

TEST_F(ProjectileTest, AClonedShotIsOutOfTheSceneWithItsOwnRecordAndMesh) {
    const auto* prototype = dynamic_cast<CPProjectileShot*>(manager->FindPool("bullet")->front().Get());
    // The pool hands the prototype out as const, hence the cast before cloning.
    CPSmartPtr<CPShot> copy = const_cast<CPProjectileShot*>(prototype)->Clone();
    auto* clone = dynamic_cast<CPProjectileShot*>(copy.Get());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, prototype);
    EXPECT_EQ(clone->GetRecord().damage, 7.5f);
    EXPECT_FALSE(clone->IsInScene());
    ASSERT_TRUE(clone->GetRenderPart());
    // The clone gets its own render part, owned by the clone, not one shared with the prototype.
    EXPECT_NE(clone->GetRenderPart().Get(), prototype->GetRenderPart().Get());
    EXPECT_EQ(clone->GetRenderPart()->GetOwner(), clone);
}

TEST_F(ProjectileTest, AModelThatCannotBeLoadedLeavesTheShotWithoutOne) {
    SPShotRecord record;
    record.name = "bonus";
    record.model = "missing.xml";
    record.lifetime = 10.0f;
    record.sound = "none";
    // With `missing.xml`, no model is loaded, with no animation library present.
    CPSmartPtr<CPProjectileShot> without(new CPProjectileShot(record));
    EXPECT_FALSE(without->GetModel());
    CPAnimationLibrary library;
    // Nor is one loaded with a library alive, and the shot is left with no children.
    CPSmartPtr<CPProjectileShot> missing(new CPProjectileShot(record));
    EXPECT_FALSE(missing->GetModel());
    EXPECT_TRUE(missing->GetChildren().empty());
}

TEST_F(ProjectileTest, RaceWorldStartupMakesTheManagerAndTheEnemyMaker) {
    // One enemy line whose fields are read back below as `value2` (2.5) and `text3` (`c`).
    root.Write("Data/enemies.dat", "grunt;10;2.5;a;b;c\n");
    manager->Clear();
    // The fixture's manager is cleared and dropped so the startup hook has to make the instance
    // itself.
    manager = nullptr;
    SPStartupRegistry registry;
    InstallRaceWorld(registry);
    ASSERT_TRUE(registry.createShotManager);
    {
        CPSmartPtr<IPTask> task = registry.createShotManager();
        ASSERT_TRUE(task);
        // The task the hook makes is the manager's own instance.
        EXPECT_EQ(task.Get(), static_cast<IPTask*>(CPShotManager::GetInstance()));
        EXPECT_EQ(GetEnemyData("grunt").value2, 2.5f);
        EXPECT_EQ(GetEnemyData("grunt").text3, "c");
        kernel.AddTask(task);
        // Once added to the kernel, the new manager holds the four pools from the fixture's table.
        EXPECT_EQ(CPShotManager::GetInstance()->GetPoolCount(), 4u);
        // The fixture takes the new manager back as its own.
        manager = CPSmartPtr<CPShotManager>(CPShotManager::GetInstance());
    }
    // InstallRaceWorld installed the enemy record maker; it and the other globals it set are reset
    // here so no later test sees them.
    EXPECT_EQ(GetEnemyMaker(), &GetEnemyRecordMaker());
    SetEnemyMaker(nullptr);
    SetPhysicDataMaker(nullptr);
    // Its race world would otherwise answer for every later test of the program.
    SetRaceWorld(nullptr);
    SetPlanarShadowSource(nullptr);
    // The enemy table read at startup is emptied too.
    EnemyData().clear();
}

} // namespace
