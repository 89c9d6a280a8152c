// The racer's weapons: the kind table, slot stepping, ammunition and rate of fire, what each
// kind launches, the flamethrower's ticks and the shell casings.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Framework/CommandRouter.h"
#include "Framework/PGlobalTimer.h"
#include "Platform/System/Random.h"
#include "Scene/PParticleDesc.h"
#include "World/Binding/PPhysicData.h"
#include "World/Level/LevelParts.h"
#include "World/Level/PLevel.h"
#include "World/Racers/PPlayer.h"
#include "World/Racers/PlayerParts.h"
#include "World/Shots/WeaponMath.h"
#include "support/EngineGlobals.h"
#include "support/FreshStore.h"
#include "support/RecordingRouter.h"

namespace {

// Counts the damage an object is told of.
class DamageLog : public IPEnemyHooks {
public:
    // The vector is not owned by the hooks; in the flamethrower test it is declared before the
    // objects that hold these hooks, so it outlives them.
    explicit DamageLog(std::vector<float>* log) : m_log(log) {}
    void OnAnimationStopped() override {}
    void OnAnimationReport() override {}
    // Only the amount is kept; the two vectors and both flags are dropped, so a test can compare
    // the exact sequence of amounts, such as {7, 7} for two burned objects.
    void OnDamage(const D3DXVECTOR3&, const D3DXVECTOR3&, float amount, bool, bool) override {
        m_log->push_back(amount);
    }

private:
    std::vector<float>* m_log;
};

// Each test gets a racer at (10, 20, 1) whose sounds, shot requests and particles land in the
// vectors below instead of the engine, with a fixed 60 Hz frame and a seeded random generator.
struct Weapons : ::testing::Test {
    // Every engine global the test sets is put back when the fixture goes.
    kxtest::EngineGlobals globals;

    // The router and observers are installed before the racer is built, so anything the racer
    // reports from its first call on is recorded.
    Weapons() {
        SetCommandRouter(&router);
        SPRacerObservers observers;
        observers.sound = [this](const std::string& name) { sounds.push_back(name); };
        observers.shot = [this](const SPShotRequest& shot) { shots.push_back(shot); };
        observers.particle = [this](const SPParticleDesc& p) { particles.push_back(p); };
        CPPlayer::SetObservers(observers);
        // Several expectations are written in terms of this step, for example the barrel turning
        // by g_deltaTime * 10.5 and the ten seconds of frames in the rate test.
        g_deltaTime = 1.0f / 60.0f;
        // A fixed seed keeps the random parts (pellet spread, casing speed, particle life) the
        // same from run to run, so the range checks behave the same each time.
        Platform::EngineSeed(7);
        racer = CPSmartPtr<CPPlayer>(new CPPlayer);
        racer->SetPosition(10.0f, 20.0f, 1.0f);
    }
    // The observers capture this, so they are cleared before the fixture's vectors go; the router
    // that was active before the test is then put back.
    ~Weapons() override {
        CPPlayer::SetObservers({});
        SetCommandRouter(old);
    }

    // The weapon's model, its four flares and its catalog record, mounted in the slot.
    CPGameObject* Mount(int slot, const std::string& name, int value1 = 1, int value6 = 4, float value7 = 10.0f,
                        float value4 = 30.0f) {
        // The model hangs 1 below and 0.5 above the racer's origin, and each flare another 0.5
        // below the model, so shots and flashes have distinct world positions to check.
        CPSmartPtr<CPGameObject> model(new CPGameObject(name));
        model->SetPosition(0.0f, -1.0f, 0.5f);
        racer->AddChild(model);
        // Exactly four flares are named flare_<name>, flare_<name>_01, _02 and _03; the
        // missing-flare case builds only three and then gets no weapon.
        for (const char* suffix : {"", "_01", "_02", "_03"}) {
            CPSmartPtr<CPGameObject> flare(new CPGameObject("flare_" + name + suffix));
            flare->SetPosition(0.0f, -0.5f, 0.0f);
            model->AddChild(flare);
        }
        // The tests read these fields back as: value1 shots per pull (eight shotgun pellets),
        // value6 the load size (each shot costs 1/value6 of the slot's ammo), value7 the rate of
        // fire, and value4 both the shot speed (30) and the flamethrower's damage per tick (7).
        SPWeaponInfo info;
        info.value1 = value1;
        info.value4 = value4;
        info.value6 = value6;
        info.value7 = value7;
        gameData->weaponCatalog.byName[name] = info;
        gameData->realCar.weapons[static_cast<std::size_t>(slot)] = name;
        // World matrices must be current before tests read a model's or flare's translation, as
        // the casing and flare-position checks do.
        racer->UpdateTransform();
        // The raw pointer stays valid after the local smart pointer is gone because the racer
        // keeps the model as a child.
        return model.Get();
    }

    // Setting the trigger and a negative cooldown lets a single UpdateFiring call shoot at once,
    // whatever the weapon's rate; passing an empty target takes the path with no rigid target.
    void Fire(const D3DXVECTOR3& aim = D3DXVECTOR3(10.0f, 0.0f, 1.0f)) {
        CPPlayerParts::Weapons(racer).firing = true;
        CPPlayerParts::Weapons(racer).fireCooldown = -1.0f;
        racer->UpdateFiring(aim, CPSmartPtr<CPGameObject>());
    }

    // How many commands went to "target:command".
    int Count(const std::string& targetAndCommand) const {
        // The comparison adds 1 for each recorded command whose joined "target:command" text
        // matches exactly, and 0 otherwise.
        int n = 0;
        for (const auto& c : router.sent) n += (c.target + ":" + c.command) == targetAndCommand;
        return n;
    }

    kxtest::FreshGameData gameData;
    kxtest::RecordingRouter router;
    // Members are initialized before the constructor body runs, so this holds the router that was
    // active before SetCommandRouter replaced it.
    IPCommandRouter* old = GetCommandRouter();
    CPSmartPtr<CPPlayer> racer;
    std::vector<std::string> sounds;
    std::vector<SPShotRequest> shots;
    std::vector<SPParticleDesc> particles;
};

// Matching is exact and case-sensitive: "MGUN", "laser" and the empty name all fall to kind 9,
// while several names share a kind (mgun, lgun and mgun2x give 0; shotgun and autoshotgun give 6).
TEST(WeaponKind, NamesMapToKinds) {
    const std::pair<const char*, int> cases[] = {
        {"lgun", 0},        {"mgun", 0},        {"mgun2x", 0}, {"lgun2x", 1},  {"hmgun", 2},
        {"ssrlauncher", 3}, {"rlauncher", 4},   {"plasma", 5}, {"shotgun", 6}, {"autoshotgun", 6},
        {"gauss", 7},       {"firethrower", 8}, {"", 9},       {"MGUN", 9},    {"laser", 9},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(CPPlayer::WeaponKind(name), kind) << name;
}

// With no weapon mounted, both directions end on -1 and leave no model, yet each step still plays
// a sound.
TEST_F(Weapons, ThreeEmptySlotsStepToNone) {
    racer->SelectNextWeapon();
    EXPECT_EQ(CPPlayerParts::Weapons(racer).weaponSlot, -1);
    racer->SelectPrevWeapon();
    EXPECT_EQ(CPPlayerParts::Weapons(racer).weaponSlot, -1);
    EXPECT_EQ(sounds, (std::vector<std::string>{"change_weapon", "undo_weapon"}));
    EXPECT_FALSE(CPPlayerParts::Weapons(racer).weaponModel);
}

// Only slot 1 is filled, so stepping from -1 in either direction, or from slot 1 itself, can only
// land on slot 1; each of the three steps plays exactly one sound, even when the slot does not
// change.
TEST_F(Weapons, OneNameInSlotOneIsReachedBothWays) {
    CPGameObject* model = Mount(1, "mgun");
    racer->SelectPrevWeapon();
    EXPECT_EQ(CPPlayerParts::Weapons(racer).weaponSlot, 1);
    EXPECT_EQ(CPPlayerParts::Weapons(racer).weaponModel.Get(), model);
    EXPECT_TRUE(model->IsVisible());
    racer->SelectPrevWeapon();
    racer->SelectNextWeapon();
    EXPECT_EQ(CPPlayerParts::Weapons(racer).weaponSlot, 1);
    EXPECT_EQ(sounds, (std::vector<std::string>{"change_weapon", "undo_weapon", "undo_weapon"}));
    // From no slot, previous reaches the last slot and next the first.
    Mount(0, "lgun");
    Mount(2, "gauss");
    // The slot is reset by hand so each direction is tested starting from no selection.
    CPPlayerParts::Weapons(racer).weaponSlot = -1;
    racer->SelectPrevWeapon();
    EXPECT_EQ(CPPlayerParts::Weapons(racer).weaponSlot, 2);
    CPPlayerParts::Weapons(racer).weaponSlot = -1;
    racer->SelectNextWeapon();
    EXPECT_EQ(CPPlayerParts::Weapons(racer).weaponSlot, 0);
    EXPECT_EQ(CPPlayerParts::Weapons(racer).weaponName, "lgun");
}

// After the change the new kind is 7, the gauss entry in the kind table, and flareIndex sits at 3,
// the last of the four, so the next shot wraps it to 0 as TheFlareCyclesFromShotToShot expects.
TEST_F(Weapons, SelectionHidesTheOldModelAndTheFlares) {
    CPGameObject* first = Mount(0, "mgun");
    CPGameObject* second = Mount(1, "gauss");
    racer->SelectWeapon();
    ASSERT_EQ(CPPlayerParts::Weapons(racer).weaponModel.Get(), first);
    racer->SelectNextWeapon();
    EXPECT_FALSE(first->IsVisible());
    EXPECT_TRUE(second->IsVisible());
    EXPECT_EQ(CPPlayerParts::Weapons(racer).weaponKind, 7);
    EXPECT_EQ(CPPlayerParts::Weapons(racer).flareIndex, 3);
    EXPECT_FALSE(CPPlayerParts::Weapons(racer).flareShown);
    for (const auto& flare : CPPlayerParts::Weapons(racer).muzzleFlares) {
        ASSERT_TRUE(flare);
        EXPECT_FALSE(flare->IsVisible());
    }
}

TEST_F(Weapons, AMissingPieceLeavesNoWeaponInUse) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the lambdas capture anything; each
        // one receives the fixture instead.
        void (*breakIt)(Weapons&);
    };
    // The model case swaps in a racer with no children, keeping the catalog and car slot; the
    // flare case swaps in a racer whose mgun model has only three flares.
    const Case cases[] = {
        {"catalog record", [](Weapons& t) { t.gameData->weaponCatalog.byName.clear(); }},
        {"model", [](Weapons& t) { t.racer = CPSmartPtr<CPPlayer>(new CPPlayer); }},
        {"flare",
         [](Weapons& t) {
             CPSmartPtr<CPGameObject> fresh(new CPGameObject("mgun"));
             CPSmartPtr<CPPlayer> other(new CPPlayer);
             other->AddChild(fresh);
             for (const char* s : {"", "_01", "_02"})
                 fresh->AddChild(CPSmartPtr<CPGameObject>(new CPGameObject(std::string("flare_mgun") + s)));
             t.racer = other;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh racer and a fresh Mount for each case keep one broken case from leaking into the
        // next.
        racer = CPSmartPtr<CPPlayer>(new CPPlayer);
        Mount(0, "mgun");
        c.breakIt(*this);
        racer->SelectWeapon();
        EXPECT_FALSE(CPPlayerParts::Weapons(racer).weaponModel);
        Fire();
        EXPECT_TRUE(shots.empty());
    }
}

// With a load of 4 each shot costs 0.25 of ammo[0], so four shots take it from full to exactly 0
// and set the flag; the fifth pull then adds no shot.
TEST_F(Weapons, FourShotsFromALoadOfFourTheFifthRefused) {
    Mount(0, "mgun", 1, 4);
    racer->SelectWeapon();
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(CPPlayerParts::Weapons(racer).outOfAmmo) << i;
        Fire();
    }
    EXPECT_EQ(shots.size(), 4u);
    EXPECT_FLOAT_EQ(CPPlayerParts::Weapons(racer).ammo[0], 0.0f);
    EXPECT_TRUE(CPPlayerParts::Weapons(racer).outOfAmmo);
    Fire();
    EXPECT_EQ(shots.size(), 4u);
    for (const SPShotRequest& s : shots) EXPECT_EQ(s.name, "trasser11");
    // A casing per shot; the interface hears of every shot.
    EXPECT_EQ(particles.size(), 4u);
    EXPECT_EQ(Count("gamemenu:update_game_interface"), 4);
}

// 0.1 is below the 0.25 cost. The recorded commands are cleared and the flag forced false, so the
// single interface update and the flag can only come from this refused pull.
TEST_F(Weapons, AnEmptySlotIsToldToTheInterfaceAndRefused) {
    Mount(0, "mgun", 1, 4);
    racer->SelectWeapon();
    CPPlayerParts::Weapons(racer).ammo[0] = 0.1f;
    router.sent.clear();
    CPPlayerParts::Weapons(racer).outOfAmmo = false;
    Fire();
    EXPECT_TRUE(shots.empty());
    EXPECT_TRUE(CPPlayerParts::Weapons(racer).outOfAmmo);
    EXPECT_EQ(Count("gamemenu:update_game_interface"), 1);
}

// Ammo is kept per slot and the flag is recomputed on every selection: slot 0 is empty, slot 1 is
// full, and stepping back to slot 0 sets the flag again.
TEST_F(Weapons, OutOfAmmoFollowsTheSlot) {
    Mount(0, "mgun", 1, 4);
    Mount(1, "gauss", 1, 4);
    CPPlayerParts::Weapons(racer).ammo[0] = 0.0f;
    racer->SelectWeapon();
    EXPECT_TRUE(CPPlayerParts::Weapons(racer).outOfAmmo);
    racer->SelectNextWeapon();
    EXPECT_FALSE(CPPlayerParts::Weapons(racer).outOfAmmo);
    Fire();
    EXPECT_EQ(shots.size(), 1u);
    racer->SelectPrevWeapon();
    EXPECT_TRUE(CPPlayerParts::Weapons(racer).outOfAmmo);
}

// One pull launches value1 = 8 pellets, each with its own casing, and costs 8 / 40 = 0.2 of the
// load, leaving 0.8.
TEST_F(Weapons, AShotgunFiresItsPelletsAndCasings) {
    Mount(0, "shotgun", 8, 40);
    racer->SelectWeapon();
    Fire();
    ASSERT_EQ(shots.size(), 8u);
    int casings = 0;
    for (const SPParticleDesc& p : particles) casings += p.name == "gilze";
    EXPECT_EQ(casings, 8);
    EXPECT_FLOAT_EQ(CPPlayerParts::Weapons(racer).ammo[0], 1.0f - 8.0f / 40.0f);
    // The aim lies straight ahead (-y): the pellets leave within 0.4 rad of it.
    const D3DXVECTOR3 axis(0.0f, -1.0f, 0.0f);
    for (const SPShotRequest& s : shots) {
        EXPECT_EQ(s.name, "trasser13");
        EXPECT_NEAR(D3DXVec3Length(&s.direction), 1.0f, 1e-4f);
        // cos(0.45) leaves a 0.05 rad margin beyond the stated 0.4 rad spread.
        EXPECT_GT(D3DXVec3Dot(&s.direction, &axis), std::cos(0.45f));
    }
}

// Without a rigid target the aim loses its height: the direction has z = 0 and is rescaled to
// length 1, and the speed equals value4, which Mount sets to 30 by default.
TEST_F(Weapons, WithoutARigidTargetShotsLeaveHorizontally) {
    Mount(0, "gauss");
    racer->SelectWeapon();
    Fire(D3DXVECTOR3(30.0f, 40.0f, 80.0f));
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].name, "gauss1");
    EXPECT_FLOAT_EQ(shots[0].direction.z, 0.0f);
    EXPECT_NEAR(D3DXVec3Length(&shots[0].direction), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(shots[0].speed, 30.0f);
    // A target without a rigid body changes nothing.
    CPSmartPtr<CPGameObject> target(new CPGameObject("crate"));
    // The physics data here has no rigid body, so the result must match the empty-target shot; the
    // cooldown is reset by hand because UpdateFiring is called without Fire.
    target->SetPhysicData(CPSmartPtr<IPPhysicData>(new CPPhysicData(target.Get())));
    CPPlayerParts::Weapons(racer).fireCooldown = -1.0f;
    racer->UpdateFiring(D3DXVECTOR3(30.0f, 40.0f, 80.0f), target);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_FLOAT_EQ(shots[1].direction.z, 0.0f);
}

// The aim is 10 straight above the gun's world position (the matrix's translation row), so its
// flat part is zero and the shot falls back to the car's forward direction, -y.
TEST_F(Weapons, AnAimStraightAboveShootsTheCarsWay) {
    Mount(0, "gauss");
    racer->SelectWeapon();
    const D3DXMATRIX& world = CPPlayerParts::Weapons(racer).weaponModel->GetWorldMatrix();
    const D3DXVECTOR3 gun(world._41, world._42, world._43);
    Fire(D3DXVECTOR3(gun.x, gun.y, gun.z + 10.0f));
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_NEAR(shots[0].direction.x, 0.0f, 1e-6f);
    EXPECT_NEAR(shots[0].direction.y, -1.0f, 1e-6f);
}

// At 289 / 9.8 and at 100 the elevation is π/4, at 0 it is π/2, and it falls as the distance grows
// between those values.
TEST_F(Weapons, RocketElevation) {
    EXPECT_NEAR(WeaponMath::RocketElevation(289.0f / 9.8f), D3DX_PI / 4.0f, 1e-4f);
    EXPECT_NEAR(WeaponMath::RocketElevation(100.0f), D3DX_PI / 4.0f, 1e-6f);
    EXPECT_NEAR(WeaponMath::RocketElevation(0.0f), D3DX_PI / 2.0f, 1e-6f);
    EXPECT_GT(WeaponMath::RocketElevation(1.0f), WeaponMath::RocketElevation(10.0f));
    Mount(0, "rlauncher");
    racer->SelectWeapon();
    // The target is about 50 away horizontally, beyond 289 / 9.8 ≈ 29.5, so the expected angle is
    // π/4.
    Fire(D3DXVECTOR3(60.0f, 20.0f, 1.0f));
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].name, "rocket1");
    // The angle itself rides in the third component.
    EXPECT_NEAR(shots[0].direction.z, D3DX_PI / 4.0f, 1e-5f);
}

// A load of 100000 means the ammo never runs out; at rate 10, 600 frames of 1/60 s (ten seconds)
// give about 100 shots, with Update advancing the cooldown between pulls.
TEST_F(Weapons, RateOfFireFollowsTheWeapon) {
    Mount(0, "mgun", 1, 100000, 10.0f);
    racer->SelectWeapon();
    CPPlayerParts::Weapons(racer).firing = true;
    for (int frame = 0; frame < 600; ++frame) {
        racer->UpdateFiring(D3DXVECTOR3(10.0f, 0.0f, 1.0f), CPSmartPtr<CPGameObject>());
        racer->Update(g_deltaTime);
    }
    EXPECT_NEAR(static_cast<double>(shots.size()), 100.0, 1.0);
    // A faster weapon than the frame rate fires once a frame.
    shots.clear();
    // 60 shots in 60 frames, exactly, shows that at most one shot leaves per UpdateFiring call,
    // however fast the weapon.
    CPPlayerParts::Weapons(racer).rateFactor = 20.0f;
    for (int frame = 0; frame < 60; ++frame) {
        racer->UpdateFiring(D3DXVECTOR3(10.0f, 0.0f, 1.0f), CPSmartPtr<CPGameObject>());
        racer->Update(g_deltaTime);
    }
    EXPECT_EQ(shots.size(), 60u);
}

// The first shot shows flare 0 for 0.1 s; the second hides it and shows flare 1, so only one flash
// is lit at a time.
TEST_F(Weapons, TheFlareCyclesFromShotToShot) {
    Mount(0, "lgun2x");
    racer->SelectWeapon();
    Fire();
    EXPECT_EQ(CPPlayerParts::Weapons(racer).flareIndex, 0);
    EXPECT_TRUE(CPPlayerParts::Weapons(racer).muzzleFlares[0]->IsVisible());
    EXPECT_TRUE(CPPlayerParts::Weapons(racer).flareShown);
    EXPECT_FLOAT_EQ(CPPlayerParts::Weapons(racer).flareTime, 0.1f);
    Fire();
    EXPECT_EQ(CPPlayerParts::Weapons(racer).flareIndex, 1);
    EXPECT_FALSE(CPPlayerParts::Weapons(racer).muzzleFlares[0]->IsVisible());
    EXPECT_TRUE(CPPlayerParts::Weapons(racer).muzzleFlares[1]->IsVisible());
    // The shot leaves from the flare.
    const D3DXMATRIX& m = CPPlayerParts::Weapons(racer).muzzleFlares[1]->GetWorldMatrix();
    EXPECT_EQ(shots[1].position, D3DXVECTOR3(m._41, m._42, m._43));
}

// A flash lasts its tenth of a second, then goes out though the trigger is still held between
// shots or already free; a frame longer than that still shows it once.
TEST_F(Weapons, TheFlashGoesOutAfterItsTime) {
    // Fire forces the cooldown, so the low rate of 1 does not block the shot; it only avoids
    // further shots.
    Mount(0, "mgun", 1, 1000, 1.0f);
    racer->SelectWeapon();
    // 1/60 s needs about six frames to reach 0.1 s, while 1/8 s is longer than the flash in a
    // single frame.
    for (const float frame : {1.0f / 60.0f, 1.0f / 8.0f}) {
        SCOPED_TRACE(frame);
        g_deltaTime = frame;
        Fire();
        const int shown = CPPlayerParts::Weapons(racer).flareIndex;
        CPGameObject* flash = CPPlayerParts::Weapons(racer).muzzleFlares[shown].Get();
        int frames = 0;
        // The cap of 100 frames stops the loop from hanging if the flash never goes out.
        while (flash->IsVisible() && frames < 100) {
            racer->Update(frame);
            ++frames;
        }
        // The frames that drew it: those whose update came before the flash went out.
        const float lit = static_cast<float>(frames - 1) * frame;
        // At least two updates means the first update after the shot never hides the flash, even
        // with a 0.125 s frame.
        EXPECT_GE(frames - 1, 1);
        if (frame < 0.1f) {
            EXPECT_NEAR(lit, 0.1f, frame * 1.01f);
        }
        EXPECT_FALSE(CPPlayerParts::Weapons(racer).flareShown);
        for (const auto& flare : CPPlayerParts::Weapons(racer).muzzleFlares) EXPECT_FALSE(flare->IsVisible());
    }
}

TEST_F(Weapons, KindsLaunchTheirShots) {
    struct Case {
        const char* weapon;
        const char* shot;
    };
    const Case cases[] = {{"hmgun", "trasser12"}, {"ssrlauncher", "srocket1"}, {"plasma", "plazma"}};
    // Each case gets a fresh racer and cleared shots, so the checks after the loop see only the
    // last case, the plasma's shot.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weapon);
        shots.clear();
        racer = CPSmartPtr<CPPlayer>(new CPPlayer);
        Mount(0, c.weapon);
        racer->SelectWeapon();
        Fire();
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_EQ(shots[0].name, c.shot);
    }
    // The plasma leaves from its flare's own origin, owned by the flare.
    EXPECT_EQ(shots[0].position, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(shots[0].direction, D3DXVECTOR3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(shots[0].owner, CPPlayerParts::Weapons(racer).muzzleFlares[0].Get());
}

TEST_F(Weapons, AnUnknownWeaponLaunchesNothingButCountsAmmo) {
    // laser maps to kind 9, which launches nothing; with a load of 4 the cost is 0.25.
    Mount(0, "laser", 1, 4);
    racer->SelectWeapon();
    CPPlayerParts::Weapons(racer).ammo[0] = 0.3f;
    Fire();
    EXPECT_TRUE(shots.empty());
    EXPECT_FLOAT_EQ(CPPlayerParts::Weapons(racer).ammo[0], 0.3f);
    // Left below the cost although nothing was spent.
    EXPECT_TRUE(CPPlayerParts::Weapons(racer).outOfAmmo);
}

// A child named "stvol" is added to the model; while the trigger is held its angle grows by
// g_deltaTime * 10.5 per call (0.175 rad at 60 Hz), and it turns about y, so the quaternion's y is
// sin(angle / 2) and its x stays 0.
TEST_F(Weapons, TheHeavyGunsBarrelSpinsWhileHeld) {
    CPGameObject* model = Mount(0, "hmgun");
    CPSmartPtr<CPGameObject> barrel(new CPGameObject("stvol"));
    model->AddChild(barrel);
    racer->SelectWeapon();
    CPPlayerParts::Weapons(racer).firing = true;
    racer->UpdateFiring(D3DXVECTOR3(10.0f, 0.0f, 1.0f), CPSmartPtr<CPGameObject>());
    EXPECT_FLOAT_EQ(CPPlayerParts::Weapons(racer).barrelAngle, g_deltaTime * 10.5f);
    const D3DXQUATERNION q = barrel->GetRotationQuaternion();
    EXPECT_NEAR(q.y, std::sin(CPPlayerParts::Weapons(racer).barrelAngle / 2.0f), 1e-6f);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    // Releasing the trigger leaves the angle where it stopped.
    CPPlayerParts::Weapons(racer).firing = false;
    racer->UpdateFiring(D3DXVECTOR3(10.0f, 0.0f, 1.0f), CPSmartPtr<CPGameObject>());
    EXPECT_FLOAT_EQ(CPPlayerParts::Weapons(racer).barrelAngle, g_deltaTime * 10.5f);
}

TEST_F(Weapons, FlamethrowerTicksDamageEachTouchedObjectOnce) {
    // value4 = 7 is the damage each touched object takes per tick.
    Mount(0, "firethrower", 1, 100, 10.0f, 7.0f);
    racer->SelectWeapon();
    std::vector<float> log;
    CPSmartPtr<CPGameObject> a(new CPGameObject("a"));
    CPSmartPtr<CPGameObject> b(new CPGameObject("b"));
    a->SetEnemy(std::make_unique<DamageLog>(&log));
    b->SetEnemy(std::make_unique<DamageLog>(&log));
    // A zero tick makes the first call tick at once; each hook logs one entry, and the set is
    // emptied afterwards.
    CPPlayerParts::Weapons(racer).flameTick = 0.0f;
    CPPlayerParts::Weapons(racer).hitObjects = {a, b};
    g_deltaTime = 0.1f;
    racer->UpdateFiring(D3DXVECTOR3(10.0f, 0.0f, 1.0f), CPSmartPtr<CPGameObject>());
    EXPECT_EQ(log, (std::vector<float>{7.0f, 7.0f}));
    EXPECT_TRUE(CPPlayerParts::Weapons(racer).hitObjects.empty());
    // Objects touched before the last step are gone from the set.
    racer->UpdateFiring(D3DXVECTOR3(10.0f, 0.0f, 1.0f), CPSmartPtr<CPGameObject>());
    EXPECT_EQ(log.size(), 2u);
    // A frame over 0.2 s runs several ticks on the same objects.
    log.clear();
    CPPlayerParts::Weapons(racer).flameTick = 0.0f;
    CPPlayerParts::Weapons(racer).hitObjects = {a};
    // 0.5 s gives three ticks on a in a single call, and a stays in the set for all of them.
    g_deltaTime = 0.5f;
    racer->UpdateFiring(D3DXVECTOR3(10.0f, 0.0f, 1.0f), CPSmartPtr<CPGameObject>());
    EXPECT_EQ(log.size(), 3u);
    // An endless frame does not hang.
    CPPlayerParts::Weapons(racer).hitObjects = {a};
    // 1e30 s exercises how large frames are bounded: the loop must finish and leave a positive
    // time to the next tick.
    g_deltaTime = 1e30f;
    racer->UpdateFiring(D3DXVECTOR3(10.0f, 0.0f, 1.0f), CPSmartPtr<CPGameObject>());
    EXPECT_GT(CPPlayerParts::Weapons(racer).flameTick, 0.0f);
}

// The flamethrower emits one particle at speed 14 with a life between 0.8 and 1.1 s, and no shot
// request.
TEST_F(Weapons, FlamethrowerEmitsABurningParticle) {
    Mount(0, "firethrower");
    racer->SelectWeapon();
    Fire();
    ASSERT_EQ(particles.size(), 1u);
    const SPParticleDesc& p = particles[0];
    EXPECT_EQ(p.name, "firethrower");
    EXPECT_NEAR(D3DXVec3Length(&p.velocity), 14.0f, 1e-3f);
    EXPECT_GE(p.life, 0.8f);
    EXPECT_LE(p.life, 1.1f);
    EXPECT_TRUE(shots.empty());
}

// Calling EjectShellCasing directly checks the casing alone: it starts at the model's world
// translation.
TEST_F(Weapons, TheCasingLeavesTheModelSideways) {
    CPGameObject* model = Mount(0, "mgun");
    const D3DXMATRIX& world = model->GetWorldMatrix();
    racer->EjectShellCasing(model);
    ASSERT_EQ(particles.size(), 1u);
    const SPParticleDesc& p = particles[0];
    EXPECT_EQ(p.name, "gilze");
    EXPECT_EQ(p.position, D3DXVECTOR3(world._41, world._42, world._43));
    // Dividing the velocity's length by √5 is expected to give a random speed between 4 and 5.
    const float speed = D3DXVec3Length(&p.velocity) / std::sqrt(5.0f);
    EXPECT_GE(speed, 4.0f);
    EXPECT_LE(speed, 5.0f);
    // The casing falls with -24.8 on z, size 0.2, a life of 1 to 2 s, and neither fades nor
    // bounces.
    EXPECT_EQ(p.acceleration, D3DXVECTOR3(0.0f, 0.0f, -24.8f));
    EXPECT_FLOAT_EQ(p.size, 0.2f);
    EXPECT_GE(p.life, 1.0f);
    EXPECT_LE(p.life, 2.0f);
    EXPECT_FALSE(p.fade);
    EXPECT_FALSE(p.bounce);
}

TEST_F(Weapons, ADeadRacerNeitherSelectsNorFires) {
    Mount(0, "mgun");
    // While dead, selection leaves no model; after a live selection, dying still blocks the shot.
    CPPlayerParts::Condition(racer).dead = true;
    racer->SelectWeapon();
    EXPECT_FALSE(CPPlayerParts::Weapons(racer).weaponModel);
    CPPlayerParts::Condition(racer).dead = false;
    racer->SelectWeapon();
    CPPlayerParts::Condition(racer).dead = true;
    Fire();
    EXPECT_TRUE(shots.empty());
}

TEST_F(Weapons, TheFlamesCollectWhatTheyTouchOnce) {
    // The target is the level's human racer, with one part box at (5, 0, 0), and the flame's step
    // from the origin to (5, 0, 0) runs into it.
    CPLevel level;
    CPSmartPtr<CPPlayer> target(new CPPlayer);
    target->PartBoxes().push_back(CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1)));
    target->SetCollision(true);
    target->SetPosition(5.0f, 0.0f, 0.0f);
    target->UpdateTransform();
    CPLevelParts::Racers(level).humanRacer = target;
    SPParticle flame;
    flame.previousPosition = D3DXVECTOR3(0, 0, 0);
    flame.position = D3DXVECTOR3(5, 0, 0);
    flame.size = 0.5f;
    flame.age = 0.1f;
    // The hit adds the target and sets the particle's age to 1000.
    CPPlayer::TraceHit(racer.Get(), &flame);
    ASSERT_EQ(CPPlayerParts::Weapons(racer).hitObjects.size(), 1u);
    EXPECT_EQ(CPPlayerParts::Weapons(racer).hitObjects[0], target);
    // The particle ends with its hit.
    EXPECT_FLOAT_EQ(flame.age, 1000.0f);
    // The same target traced again is not added twice.
    flame.age = 0.1f;
    CPPlayer::TraceHit(racer.Get(), &flame);
    EXPECT_EQ(CPPlayerParts::Weapons(racer).hitObjects.size(), 1u);
    // Nothing near: the particle flies on.
    flame.position = D3DXVECTOR3(40, 40, 0);
    flame.previousPosition = D3DXVECTOR3(39, 40, 0);
    flame.age = 0.1f;
    CPPlayer::TraceHit(racer.Get(), &flame);
    EXPECT_FLOAT_EQ(flame.age, 0.1f);
    // The firing racer never burns itself.
    CPPlayerParts::Weapons(racer).hitObjects.clear();
    racer->PartBoxes().push_back(CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1)));
    racer->SetCollision(true);
    racer->SetPosition(5.0f, 0.0f, 0.0f);
    racer->UpdateTransform();
    CPLevelParts::Racers(level).humanRacer = racer;
    flame.previousPosition = D3DXVECTOR3(0, 0, 0);
    flame.position = D3DXVECTOR3(5, 0, 0);
    CPPlayer::TraceHit(racer.Get(), &flame);
    EXPECT_TRUE(CPPlayerParts::Weapons(racer).hitObjects.empty());
    // Without a level or an owner nothing happens.
    CPLevelParts::Racers(level).humanRacer = target;
    EXPECT_EQ(CPPlayer::TraceHit(nullptr, &flame), 0);
    EXPECT_EQ(CPPlayer::TraceHit(racer.Get(), nullptr), 0);
}

// The computer racers are not in the level's own queries; the fire must reach them all the same,
// through the car's body or any of its parts, and burn them as a hit: their damage rises.
TEST_F(Weapons, TheFlamesBurnAComputerRacer) {
    CPLevel level;
    // The opponent has a body box and a door child with its own box, and is reachable only through
    // the level's opponents list.
    CPSmartPtr<CPPlayer> opponent(new CPPlayer);
    CPPlayerParts::Condition(opponent).health = CPPlayer::kFullHealth;
    opponent->SetCollision(true);
    opponent->SetPosition(5.0f, 0.0f, 0.0f);
    CPSmartPtr<CPGameObject> door(new CPGameObject("door"));
    door->PartBoxes().push_back(CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1)));
    door->SetCollision(true);
    opponent->AddChild(door);
    opponent->PartBoxes().push_back(CPOrientedBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1)));
    opponent->UpdateTransform();
    CPLevelParts::Racers(level).opponents = {opponent};

    struct Case {
        const char* what;
        D3DXVECTOR3 from, to;
    };
    // The second case is a zero-length step that starts inside the car, so it is found by
    // containment rather than by crossing a box.
    const Case cases[] = {
        {"a flame flying into the car", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(5, 0, 0)},
        {"a flame already inside the car", D3DXVECTOR3(5, 0.2f, 0), D3DXVECTOR3(5, 0.2f, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPPlayerParts::Weapons(racer).hitObjects.clear();
        SPParticle flame;
        flame.previousPosition = c.from;
        flame.position = c.to;
        flame.age = 0.1f;
        CPPlayer::TraceHit(racer.Get(), &flame);
        // Its door and its body are one target.
        ASSERT_EQ(CPPlayerParts::Weapons(racer).hitObjects.size(), 1u);
        EXPECT_EQ(CPPlayerParts::Weapons(racer).hitObjects[0].Get(), opponent.Get());
        EXPECT_FLOAT_EQ(flame.age, 1000.0f);
    }

    // The next tick burns it.
    Mount(0, "firethrower", 1, 100, 10.0f, 7.0f);
    racer->SelectWeapon();
    CPPlayerParts::Weapons(racer).flameTick = 0.0f;
    g_deltaTime = 0.1f;
    racer->UpdateFiring(D3DXVECTOR3(10.0f, 0.0f, 1.0f), CPSmartPtr<CPGameObject>());
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(opponent).damage, 7.0f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(opponent).health, CPPlayer::kFullHealth - 7.0f);
}

// TurnFromUp gets the direction and acos of its y part and must carry up onto the direction. Up
// itself and down both leave the turning axis undefined, and the zero vector gives an angle of π/2
// yet must leave up unchanged.
TEST(WeaponMath, TheTurnFromUpHandlesItsDegenerateAxes) {
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    struct Case {
        D3DXVECTOR3 direction;
        D3DXVECTOR3 expected;
    };
    const Case cases[] = {
        {D3DXVECTOR3(0.0f, 1.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f)},
        {D3DXVECTOR3(0.0f, -1.0f, 0.0f), D3DXVECTOR3(0.0f, -1.0f, 0.0f)},
        {D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f)},
        {D3DXVECTOR3(1.0f, 0.0f, 0.0f), D3DXVECTOR3(1.0f, 0.0f, 0.0f)},
        {D3DXVECTOR3(0.0f, 0.0f, 1.0f), D3DXVECTOR3(0.0f, 0.0f, 1.0f)},
    };
    for (const Case& c : cases) {
        const D3DXMATRIX m = WeaponMath::TurnFromUp(c.direction, std::acos(c.direction.y));
        D3DXVECTOR3 out;
        D3DXVec3TransformNormal(&out, &up, &m);
        EXPECT_NEAR(out.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(out.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(out.z, c.expected.z, 1e-5f);
    }
}

} // namespace
