// The shot and the shot manager: the sound parameter, the launch rotation, the pools, spawning,
// retiring and reuse, spawns and retirement from inside a pass, and the bound on nested spawns.
#include <gtest/gtest.h>

#include <cmath>

#include "ShotsFixture.h"
#include "World/Shots/PShot.h"
#include "World/Shots/PShotManager.h"

namespace {

using kxshots::Near;
using kxshots::ShotWorld;
using kxshots::TestShot;

// All the shared setup (manager, pools, Active and the rest) comes from ShotWorld.
class ShotManagerTest : public ShotWorld {};

TEST_F(ShotManagerTest, SoundParameter) {
    struct Case {
        std::vector<std::string> params;
        std::string file;
        bool twoD;
    };
    // Each case gives the parameters, the file read from the last one, and whether it plays in 2D.
    // Only a lowercase `,2d` suffix makes it 2D, `none` never plays in 2D, and a quoted name keeps
    // its comma.
    const Case cases[] = {
        {{"none"}, "none", false},
        {{"none,2d"}, "none", false},
        {{"x", "y", "shot.wav"}, "shot.wav", false},
        {{"shot.wav,3D"}, "shot.wav", false},
        {{"shot.wav,2D"}, "shot.wav", false},
        {{"shot.wav,2d"}, "shot.wav", true},
        {{"\"a,b.wav\",2d"}, "a,b.wav", true},
    };
    for (const Case& c : cases) {
        CPSmartPtr<TestShot> shot(new TestShot("t"));
        EXPECT_TRUE(shot->ParseParams(c.params));
        EXPECT_EQ(shot->GetSoundFile(), c.file) << c.params.back();
        EXPECT_EQ(shot->IsSound2D(), c.twoD) << c.params.back();
        // No sound cache here: every shot is silent, and launching it plays nothing.
        EXPECT_FALSE(shot->GetSound());
    }
    CPSmartPtr<TestShot> shot(new TestShot("t"));
    // An empty parameter list still parses.
    EXPECT_TRUE(shot->ParseParams({}));
}

TEST_F(ShotManagerTest, LaunchTurnsLocalMinusYOntoTheDirection) {
    // Both axis signs, directions that are not unit length such as (0, 0, -3) and (0, 5, 0), and
    // +y, the half-turn from -y, are all covered.
    const D3DXVECTOR3 directions[] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0},    {0, 0, 1},
                                      {0, 0, -3}, {1, 1, 1}, {0, 5, 0}, {-2, -1, 0.5f}};
    for (const D3DXVECTOR3& d : directions) {
        const D3DXQUATERNION q = CPShot::LaunchRotation(d);
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &q);
        D3DXVECTOR3 turned;
        const D3DXVECTOR3 minusY(0, -1, 0);
        D3DXVec3TransformNormal(&turned, &minusY, &m);
        D3DXVECTOR3 n;
        D3DXVec3Normalize(&n, &d);
        // Local -y, turned by the quaternion, must land on the normalised direction, and the
        // quaternion must stay unit length.
        EXPECT_TRUE(Near(turned, n, 1e-5f)) << d.x << "," << d.y << "," << d.z;
        EXPECT_NEAR(D3DXQuaternionLength(&q), 1.0f, 1e-5f);
    }
    // Along -y nothing turns; a zero direction (or one that is not finite) keeps the identity.
    const D3DXQUATERNION identity(0, 0, 0, 1);
    // Each of these gives back the identity exactly, compared field by field.
    for (const D3DXVECTOR3& d : {D3DXVECTOR3(0, -1, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(NAN, 0, 0)}) {
        const D3DXQUATERNION q = CPShot::LaunchRotation(d);
        EXPECT_EQ(q.x, identity.x);
        EXPECT_EQ(q.y, identity.y);
        EXPECT_EQ(q.z, identity.z);
        EXPECT_EQ(q.w, identity.w);
    }
}

TEST_F(ShotManagerTest, LaunchKeepsPointDirectionSpeedAndTurnsTheObject) {
    auto pool = Pool("t", 1);
    const float speedReference = 12.0f;
    CPSmartPtr<CPGameObject> owner(new CPGameObject("owner"));
    CPSmartPtr<CPShot> shot =
        manager->Spawn("t", D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(2, 0, 0), 40.0f, owner, &speedReference);
    ASSERT_TRUE(shot);
    auto* test = dynamic_cast<TestShot*>(shot.Get());
    EXPECT_TRUE(Near(shot->GetShotPosition(), D3DXVECTOR3(1, 2, 3)));
    // The direction is kept as passed, not normalised.
    EXPECT_TRUE(Near(shot->GetShotDirection(), D3DXVECTOR3(2, 0, 0)));
    EXPECT_EQ(shot->GetSpeed(), 40.0f);
    EXPECT_EQ(test->launcher, owner.Get());
    EXPECT_EQ(test->reference, &speedReference);
    // The rotation is the one for the normalised direction (1, 0, 0), though (2, 0, 0) was passed;
    // only z and w are compared.
    const D3DXQUATERNION expected = CPShot::LaunchRotation(D3DXVECTOR3(1, 0, 0));
    EXPECT_FLOAT_EQ(shot->GetRotationQuaternion().z, expected.z);
    EXPECT_FLOAT_EQ(shot->GetRotationQuaternion().w, expected.w);
    // The base launch does not move the scene object.
    EXPECT_TRUE(Near(shot->GetPosition(), D3DXVECTOR3(0, 0, 0)));
}

TEST_F(ShotManagerTest, PoolsHandOutSparesThenClones) {
    struct Case {
        int entries;
        // Which pool entry each of four spawns gives (-1: a fresh clone).
        int expected[4];
        std::size_t poolAfter;
    };
    // With n entries, entry 0 is the prototype and the spares go out from the back. Three entries
    // give entry 2, then entry 1, then clones, and every pool ends with only its prototype.
    const Case cases[] = {
        {1, {-1, -1, -1, -1}, 1},
        {2, {1, -1, -1, -1}, 1},
        {3, {2, 1, -1, -1}, 1},
    };
    for (const Case& c : cases) {
        const std::string name = "p" + std::to_string(c.entries);
        auto pool = Pool(name, c.entries);
        for (int i = 0; i < 4; ++i) {
            CPSmartPtr<CPShot> shot = manager->Spawn(name, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f);
            ASSERT_TRUE(shot);
            if (c.expected[i] >= 0) {
                EXPECT_EQ(shot.Get(), pool[static_cast<std::size_t>(c.expected[i])].Get()) << name << " " << i;
            } else {
                for (const auto& entry : pool) EXPECT_NE(shot.Get(), entry.Get()) << name << " " << i;
            }
        }
        EXPECT_EQ(manager->FindPool(name)->size(), c.poolAfter) << name;
        EXPECT_EQ(manager->FindPool(name)->front().Get(), pool[0].Get()) << name;
        EXPECT_EQ(pool[0]->launches, 0) << "the prototype itself is never launched";
        EXPECT_EQ(Active(name).size(), 4u);
    }
    // Three cases with four live shots each and none retired: at most 12 active at once.
    EXPECT_EQ(manager->GetMostActive(), 12u);
}

TEST_F(ShotManagerTest, NamesWithoutPoolsAndEmptyClonesSpawnNothing) {
    // An unknown name spawns nothing.
    EXPECT_FALSE(manager->Spawn("unknown", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f));
    // The lookup leaves an empty pool behind, which spawns nothing either.
    ASSERT_NE(manager->FindPool("unknown"), nullptr);
    EXPECT_TRUE(manager->FindPool("unknown")->empty());
    EXPECT_FALSE(manager->Spawn("unknown", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f));

    // With `false`, the prototype yields no usable clone: the spawn asks it once, launches nothing
    // and adds no active shot.
    auto pool = Pool("strike", 1, false);
    EXPECT_FALSE(manager->Spawn("strike", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f));
    EXPECT_EQ(pool[0]->clones, 1);
    EXPECT_EQ(pool[0]->launches, 0);
    EXPECT_TRUE(manager->GetActiveShots().empty());
    // No update, nothing to do.
    manager->Update();
}

TEST_F(ShotManagerTest, FinishedShotsLeaveTheSceneForTheirPoolAndAreReused) {
    auto pool = Pool("t", 1);
    CPSmartPtr<CPShot> first = manager->Spawn("t", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f);
    CPSmartPtr<CPShot> second = manager->Spawn("t", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f);
    // Only the first shot is put into the scene; the second stays out of it.
    first->AddToScene(200);
    auto* firstShot = dynamic_cast<TestShot*>(first.Get());
    auto* secondShot = dynamic_cast<TestShot*>(second.Get());
    // Each pass asks every active shot once whether it is alive.
    manager->Update();
    EXPECT_EQ(firstShot->checks, 1);
    EXPECT_EQ(secondShot->checks, 1);
    EXPECT_EQ(manager->GetActiveShots().size(), 2u);

    firstShot->alive = false;
    // The dead shot is asked once more, then leaves the scene and the active list and is pushed
    // onto the back of its pool.
    manager->Update();
    EXPECT_EQ(firstShot->checks, 2);
    ASSERT_EQ(manager->GetActiveShots().size(), 1u);
    EXPECT_EQ(manager->GetActiveShots()[0].Get(), second.Get());
    EXPECT_FALSE(first->IsInScene());
    ASSERT_EQ(manager->FindPool("t")->size(), 2u);
    EXPECT_EQ(manager->FindPool("t")->back().Get(), first.Get());

    // The spare goes out again before any new clone is made.
    const int clonesBefore = pool[0]->clones;
    CPSmartPtr<CPShot> again = manager->Spawn("t", D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(1, 0, 0), 2.0f);
    EXPECT_EQ(again.Get(), first.Get());
    EXPECT_EQ(pool[0]->clones, clonesBefore);
    // Its second launch, which gives it the new position.
    EXPECT_EQ(firstShot->launches, 2);
    EXPECT_TRUE(Near(again->GetShotPosition(), D3DXVECTOR3(5, 0, 0)));
}

TEST_F(ShotManagerTest, RetireAllSendsEveryShotBack) {
    auto pool = Pool("t", 1);
    auto other = Pool("u", 1, true);
    std::vector<CPSmartPtr<CPShot>> shots;
    for (const char* name : {"t", "t", "u"}) {
        shots.push_back(manager->Spawn(name, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f));
        shots.back()->AddToScene(200);
    }
    // RetireAll sends back every shot: the two `t` shots join their prototype, making three, and
    // the `u` shot makes two.
    manager->RetireAll();
    EXPECT_TRUE(manager->GetActiveShots().empty());
    for (const auto& shot : shots) EXPECT_FALSE(shot->IsInScene());
    EXPECT_EQ(manager->FindPool("t")->size(), 3u);
    EXPECT_EQ(manager->FindPool("u")->size(), 2u);
    manager->Update();
    // Retired shots are no longer asked in later passes.
    for (const auto& shot : shots) EXPECT_EQ(dynamic_cast<TestShot*>(shot.Get())->checks, 0);
}

TEST_F(ShotManagerTest, ShotsSpawnedDuringAPassJoinAfterTheOthers) {
    auto pool = Pool("t", 1);
    auto impacts = Pool("impact", 1);
    CPSmartPtr<CPShot> first = manager->Spawn("t", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f);
    CPSmartPtr<CPShot> second = manager->Spawn("t", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f);
    auto* firstShot = dynamic_cast<TestShot*>(first.Get());
    // During the pass the first shot ends itself and spawns an impact at its position.
    firstShot->onAlive = [this](TestShot& self) {
        self.alive = false;
        manager->Spawn("impact", self.GetShotPosition(), D3DXVECTOR3(0, 0, 1), -1.0f);
    };
    manager->Update();
    const auto& active = manager->GetActiveShots();
    ASSERT_EQ(active.size(), 2u);
    // The dead shot is gone, the second keeps its place, and the impact is appended after it.
    EXPECT_EQ(active[0].Get(), second.Get());
    EXPECT_EQ(active[1]->GetShotName(), "impact");
    // The new shot is first asked in the next pass.
    EXPECT_EQ(dynamic_cast<TestShot*>(active[1].Get())->checks, 0);
}

TEST_F(ShotManagerTest, RetireAllFromInsideAPassRetiresEverything) {
    auto pool = Pool("t", 1);
    std::vector<CPSmartPtr<CPShot>> shots;
    for (int i = 0; i < 3; ++i) shots.push_back(manager->Spawn("t", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f));
    // The middle shot spawns a fourth shot and then retires everything, in the middle of the pass.
    dynamic_cast<TestShot*>(shots[1].Get())->onAlive = [this](TestShot&) {
        manager->Spawn("t", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f);
        manager->RetireAll();
    };
    manager->Update();
    EXPECT_TRUE(manager->GetActiveShots().empty());
    // The pass stops at once: the third shot is never asked.
    EXPECT_EQ(dynamic_cast<TestShot*>(shots[2].Get())->checks, 0);
    // The prototype and the four instances.
    EXPECT_EQ(manager->FindPool("t")->size(), 5u);
}

// A kind that spawns another of its name while it launches, as an effect that hurts an enemy
// that bleeds the same effect would.
class EchoShot : public TestShot {
public:
    // Every launch bumps the shared count and spawns another echo, so spawning recurses from
    // inside Launch.
    explicit EchoShot(int& launches) : TestShot("echo"), m_launches(launches) {
        onLaunch = [this](TestShot&) {
            ++m_launches;
            CPShotManager::GetInstance()->Spawn("echo", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f);
        };
    }
    // Clones share the same counter, so the count covers the whole chain.
    CPSmartPtr<CPShot> Clone() override { return CPSmartPtr<CPShot>(new EchoShot(m_launches)); }

private:
    // A reference to the test's local counter, which must outlive every echo.
    int& m_launches;
};

TEST_F(ShotManagerTest, NestedSpawnsAreBounded) {
    int launches = 0;
    manager->AddToPool("echo", CPSmartPtr<CPShot>(new EchoShot(launches)));
    manager->Spawn("echo", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f);
    // The recursion stops at kMaxSpawnDepth launches, each of which stays active.
    EXPECT_EQ(launches, CPShotManager::kMaxSpawnDepth);
    EXPECT_EQ(manager->GetActiveShots().size(), static_cast<std::size_t>(CPShotManager::kMaxSpawnDepth));
    // Each spawn from outside a launch starts a new ring of the same depth.
    launches = 0;
    // Called from outside a launch, the spawn starts at depth zero again and succeeds, launching
    // another kMaxSpawnDepth shots.
    EXPECT_TRUE(manager->Spawn("echo", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f));
    EXPECT_EQ(launches, CPShotManager::kMaxSpawnDepth);
}

TEST_F(ShotManagerTest, ClearDropsPoolsAndShots) {
    auto pool = Pool("t", 2);
    CPSmartPtr<CPShot> shot = manager->Spawn("t", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -1, 0), 1.0f);
    shot->AddToScene(200);
    // Clear takes active shots out of the scene and drops every pool and the active list.
    manager->Clear();
    EXPECT_FALSE(shot->IsInScene());
    EXPECT_EQ(manager->GetPoolCount(), 0u);
    EXPECT_TRUE(manager->GetActiveShots().empty());
}

TEST_F(ShotManagerTest, TheManagerIsTheInstanceWhileItLives) {
    // GetInstance answers the fixture's manager, while it is alive.
    EXPECT_EQ(CPShotManager::GetInstance(), manager.Get());
    EXPECT_EQ(manager->GetClassName(), "CPShotManager");
}

} // namespace
