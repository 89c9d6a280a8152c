// A racer's health and damage as one measure, and what its frame does once the damage reaches
// 100: the wreck braked, its rear lights out, smoking every half second (a traffic car does not),
// dead; the human told of its defeat once, and "main" told 3 to 20 seconds later. The bonuses a
// crate gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameData/PGameData.h"
#include "Scene/PParticleDesc.h"
#include "World/Car/CarWorldFixture.h"
#include "World/Racers/PlayerParts.h"

namespace {

using namespace kxcar;

constexpr int kTraffic = 4;
constexpr int kOutsideLaps = 8;

struct Wreck : CarWorld {
    Wreck() {
        gameData->coefficients[1] = 1.0f;
        CPPlayer::SetObservers({nullptr, nullptr, [this](const SPParticleDesc& p) { particles.push_back(p); }});
    }
    ~Wreck() override { CPPlayer::SetObservers({}); }

    // A racer ready for a race, with the rear lights a wreck puts out.
    CPSmartPtr<CPPlayer> Ready(int flags) {
        CPSmartPtr<CPPlayer> racer = MakeRacer("", false);
        for (const char* light : {"lflarerear", "rflarerear"}) {
            CPSmartPtr<CPGameObject> child(new CPGameObject(light));
            child->SetVisible(true);
            racer->AddChild(child);
        }
        racer->SetFlags(flags);
        racer->PrepareForRace();
        return racer;
    }
    int Count(const std::string& target, const std::string& command, const std::string& params = "") const {
        int n = 0;
        for (const auto& c : router.sent) n += c.target == target && c.command == command && c.params == params;
        return n;
    }
    int Smoke() const {
        int n = 0;
        for (const SPParticleDesc& p : particles) n += p.name == "smoke3car";
        return n;
    }

    std::vector<SPParticleDesc> particles;
};

TEST_F(Wreck, HealthAndDamageAreOneMeasure) {
    CPSmartPtr<CPPlayer> racer = Ready(0);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).health, CPPlayer::kFullHealth);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).damage, 0.0f);
    EXPECT_TRUE(racer->Damage(30.0f));
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).damage, 30.0f);
    // A repair brings health back, never past full.
    racer->Repair(10.0f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).damage, 20.0f);
    racer->Repair(500.0f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).health, CPPlayer::kFullHealth);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).damage, 0.0f);
    // The warning comes when health falls to 20, which is a damage of 80.
    EXPECT_TRUE(racer->Damage(80.0f));
    EXPECT_EQ(Count("main", "say_critical"), 1);
    EXPECT_FALSE(CPPlayerParts::Driving(racer).locked);
    // Health gone is a wreck, held where it stands, and a wreck is never repaired or respawned.
    EXPECT_FALSE(racer->Damage(25.0f));
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).damage, 100.0f);
    EXPECT_TRUE(CPPlayerParts::Driving(racer).locked);
    EXPECT_TRUE(racer->GetCar()->GetHold());
    racer->Repair(50.0f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).damage, 100.0f);
    const D3DXVECTOR3 before = racer->GetPosition();
    racer->Respawn(true);
    EXPECT_EQ(racer->GetPosition(), before);
    // A new race makes it whole again.
    racer->SetLocked(false);
    racer->PrepareForRace();
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).damage, 0.0f);
    EXPECT_FALSE(CPPlayerParts::Condition(racer).dead);
}

TEST_F(Wreck, TheReactionsNeedADamageOf100AndTheLockOrTheDefeatFlag) {
    struct Case {
        const char* what;
        float damage;
        bool locked;
        int flags;
        bool dead;
        bool smoke;
        bool defeat;
    };
    const Case cases[] = {
        {"just short of a wreck", 99.9f, true, kOutsideLaps, false, false, false},
        {"a wreck not held", 100.0f, false, 0, false, false, false},
        {"a held wreck", 100.0f, true, 0, true, true, false},
        {"a held traffic car", 100.0f, true, kTraffic, true, false, false},
        {"the human's wreck not held", 100.0f, false, kOutsideLaps, false, false, true},
        {"the human's held wreck", 150.0f, true, kOutsideLaps, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        router.sent.clear();
        particles.clear();
        racers.clear();
        CPSmartPtr<CPPlayer> racer = Ready(c.flags);
        racer->SetVisible(false);
        racer->SetLocked(c.locked);
        CPPlayerParts::Condition(racer).damage = c.damage;
        for (int i = 0; i < 3; ++i) racer->Update(0.1f);
        EXPECT_EQ(CPPlayerParts::Condition(racer).dead, c.dead);
        EXPECT_EQ(racer->GetCar()->IsBraking(), c.dead);
        EXPECT_EQ(racer->IsVisible(), c.dead);
        EXPECT_EQ(racer->FindObject("lflarerear")->IsVisible(), !c.dead);
        EXPECT_EQ(racer->FindObject("rflarerear")->IsVisible(), !c.dead);
        EXPECT_EQ(Smoke() > 0, c.smoke);
        // The defeat message and the end of the car's controls, once however many frames pass.
        EXPECT_EQ(Count("game_interface", "show_message", "proigrish!"), c.defeat ? 1 : 0);
        EXPECT_EQ(Count("jeep", "game_over"), c.defeat ? 1 : 0);
        EXPECT_EQ(CPPlayerParts::Condition(racer).defeatSent, c.defeat);
    }
}

TEST_F(Wreck, AWreckSmokesEveryHalfSecond) {
    CPSmartPtr<CPPlayer> racer = Ready(0);
    racer->SetPosition(D3DXVECTOR3(3.0f, 4.0f, 1.0f));
    racer->SetLocked(true);
    CPPlayerParts::Condition(racer).damage = 100.0f;
    std::vector<int> puffs;
    // Two seconds in frames of an eighth: a puff at once, then one every 0.5 s.
    for (int i = 0; i < 16; ++i) {
        racer->Update(0.125f);
        puffs.push_back(Smoke());
    }
    EXPECT_EQ(puffs[0], 1);
    EXPECT_EQ(puffs[3], 1);
    EXPECT_EQ(puffs[4], 2);
    EXPECT_EQ(puffs[15], 4);
    for (const SPParticleDesc& p : particles) {
        EXPECT_EQ(p.name, "smoke3car");
        EXPECT_EQ(p.position, D3DXVECTOR3(3.0f, 4.0f, 1.0f));
        EXPECT_GE(p.velocity.x, 0.0f);
        EXPECT_LE(p.velocity.x, 1.7f);
        EXPECT_GE(p.velocity.y, 0.0f);
        EXPECT_LE(p.velocity.y, 1.7f);
        EXPECT_GE(p.velocity.z, 3.0f);
        EXPECT_LE(p.velocity.z, 3.4f);
        EXPECT_EQ(p.acceleration, D3DXVECTOR3(0.0f, 0.0f, -1.0f));
        EXPECT_FLOAT_EQ(p.size, 1000.0f);
        EXPECT_FLOAT_EQ(p.growth, 1.0f);
        EXPECT_FLOAT_EQ(p.life, 2.5f);
        EXPECT_TRUE(p.fade);
    }
}

TEST_F(Wreck, TheDefeatGoesToMainOnceItsTimerLiesBetween3And20Seconds) {
    struct Case {
        const char* what;
        std::vector<float> frames;
        // The frame after which "defeat" has gone (-1: never).
        int sentAfter;
    };
    const Case cases[] = {
        {"quarters of a second", std::vector<float>(40, 0.25f), 11},
        {"two long frames", {2.5f, 2.5f, 2.5f}, 1},
        {"20 seconds at once", {20.0f, 1.0f}, 0},
        {"past the window at once", {20.5f, 1.0f, 1.0f}, -1},
        {"short of the window", {1.0f, 1.0f, 0.9f}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        router.sent.clear();
        racers.clear();
        CPSmartPtr<CPPlayer> racer = Ready(kOutsideLaps);
        CPPlayerParts::Condition(racer).damage = 100.0f;
        int sentAfter = -1;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            racer->Update(c.frames[i]);
            if (sentAfter < 0 && Count("main", "defeat") > 0) sentAfter = static_cast<int>(i);
        }
        EXPECT_EQ(sentAfter, c.sentAfter);
        EXPECT_EQ(Count("main", "defeat"), c.sentAfter >= 0 ? 1 : 0);
        if (c.sentAfter >= 0) {
            EXPECT_EQ(CPPlayerParts::Condition(racer).defeatTimer, 666.0f);
        }
        EXPECT_EQ(Count("game_interface", "show_message", "proigrish!"), 1);
    }
}

TEST_F(Wreck, ACrateGivesItsBonus) {
    gameData->realCar.weapons = {"mgun", "", "hmgun"};
    CPSmartPtr<CPPlayer> racer = Ready(0);
    racer->GetCar()->SetNitroMeter(70.0f);
    CPPlayerParts::Weapons(racer).ammo[0] = 0.2f;
    CPPlayerParts::Weapons(racer).ammo[1] = 0.2f;
    CPPlayerParts::Weapons(racer).ammo[2] = 0.9f;
    CPPlayerParts::Weapons(racer).outOfAmmo = true;
    CPPlayerParts::Weapons(racer).weaponSlot = 0;
    CPPlayerParts::Weapons(racer).weaponInfo.value1 = 1;
    CPPlayerParts::Weapons(racer).weaponInfo.value6 = 10;
    gameData->money = 40.0f;
    racer->Damage(60.0f);

    EXPECT_TRUE(racer->TakeBonus("repair", 35.0f));
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).damage, 25.0f);
    EXPECT_TRUE(racer->TakeBonus("ammo", 0.5f));
    // Every mounted weapon, at most a full load; the empty slot stays as it was.
    EXPECT_FLOAT_EQ(CPPlayerParts::Weapons(racer).ammo[0], 0.7f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Weapons(racer).ammo[1], 0.2f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Weapons(racer).ammo[2], 1.0f);
    EXPECT_FALSE(CPPlayerParts::Weapons(racer).outOfAmmo);
    EXPECT_TRUE(racer->TakeBonus("nitro", 50.0f));
    EXPECT_FLOAT_EQ(racer->GetCar()->GetNitroMeter(), 100.0f);
    EXPECT_TRUE(racer->TakeBonus("money", 100.0f));
    EXPECT_FLOAT_EQ(gameData->money, 140.0f);
    EXPECT_EQ(Count("gamemenu", "change_money", "140.00"), 1);
    EXPECT_FALSE(racer->TakeBonus("cake", 1.0f));

    // A wreck takes nothing.
    racer->Damage(200.0f);
    EXPECT_FALSE(racer->TakeBonus("repair", 35.0f));
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).damage, 100.0f);
}

} // namespace
