// A racer's health and death, its removal from the race and the human's respawn fade.

#include <gtest/gtest.h>

#include <vector>

#include "Render/PRender.h"
#include "World/Car/CarWorldFixture.h"
#include "World/Racers/PlayerParts.h"

namespace {

using namespace kxcar;

// Flattens the routed commands to "target:command" strings, so a whole send order can be compared
// as one list.
struct Damage : CarWorld {
    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        for (const auto& c : router.sent) out.push_back(c.target + ":" + c.command);
        return out;
    }
};

// 30 minus 30 leaves health at exactly 0, and Damage still reports the racer alive. Crossing into
// the critical band sends say_critical before the interface update.
TEST_F(Damage, HealthExactlyZeroIsAlive) {
    CPSmartPtr<CPPlayer> racer(new CPPlayer);
    CPPlayerParts::Condition(racer).health = 30.0f;
    EXPECT_TRUE(racer->Damage(30.0f));
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).health, 0.0f);
    EXPECT_FALSE(CPPlayerParts::Condition(racer).deathReported);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"main:say_critical", "gamemenu:update_game_interface"}));
}

TEST_F(Damage, CriticalOncePerCrossingDeathOnce) {
    CPSmartPtr<CPPlayer> racer(new CPPlayer);
    CPPlayerParts::Condition(racer).health = 50.0f;
    // 50 -> 30: not yet critical, so only the interface update is sent.
    EXPECT_TRUE(racer->Damage(20.0f));
    // 30 -> 20: a crossing (exactly 20 counts).
    EXPECT_TRUE(racer->Damage(10.0f));
    // Already at 20 or below: no second warning.
    EXPECT_TRUE(racer->Damage(5.0f));
    // 15 minus 100 stops at 0, not below, and Damage reports the racer dead. A further hit on a
    // dead racer also reports false.
    EXPECT_FALSE(racer->Damage(100.0f));
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).health, 0.0f);
    EXPECT_FALSE(racer->Damage(1.0f));
    EXPECT_EQ(Sent(), (std::vector<std::string>{
                          "gamemenu:update_game_interface",
                          "main:say_critical",
                          "gamemenu:update_game_interface",
                          "gamemenu:update_game_interface",
                          "gamemenu:update_game_interface",
                          "main:player_dead",
                          "gamemenu:update_game_interface",
                      }));
    // The death goes to every script of the category, not to one by name.
    int byCategory = 0;
    // The category route is told apart from a send by name to a script called "main".
    for (const auto& c : router.sent) byCategory += c.route == kxtest::Route::Category && c.command == "player_dead";
    EXPECT_EQ(byCategory, 1);
}

TEST_F(Damage, TheDifficultyScalesTheHit) {
    CPSmartPtr<CPPlayer> racer(new CPPlayer);
    CPPlayerParts::Condition(racer).health = 100.0f;
    // With this coefficient at 0.5 the hit of 40 is halved to 20, leaving 100 -> 80.
    gameData->coefficients[1] = 0.5f;
    racer->Damage(40.0f);
    EXPECT_FLOAT_EQ(CPPlayerParts::Condition(racer).health, 80.0f);
}

TEST_F(Damage, AKilledRacerLeavesTheWorld) {
    CPSmartPtr<CPPlayer> racer = MakeRacer("", false);
    CPPlayerParts::Standing(racer).raceFlag = true;
    // Collision is switched on first, so the later check shows that Kill turns it off.
    racer->SetCollision(true);
    auto* data = dynamic_cast<CPPhysicData*>(racer->GetPhysicData().Get());
    ASSERT_TRUE(data->HasBody());
    racer->Kill();
    EXPECT_FALSE(racer->IsVisible());
    EXPECT_FALSE(racer->IsCollision());
    EXPECT_FALSE(data->HasBody());
    EXPECT_EQ(physics.GetActiveObjects().count(racer.Get()), 0u);
    EXPECT_FALSE(CPPlayerParts::Standing(racer).raceFlag);
}

TEST_F(Damage, TheRespawnFadeGoesOutThenIn) {
    // The fade level is read back from this render each frame and divided by 256 to give a level
    // of 0 to 1.
    CPSmartPtr<CPRender> render(new CPRender());
    CPSmartPtr<CPPlayer> racer(new CPPlayer);
    CPPlayerParts::Recovery(racer).fadeOut = true;
    CPPlayerParts::Recovery(racer).fadeTimer = 0.0f;
    const float dt = 0.02f;
    std::vector<float> levels;
    for (int i = 0; i < 30; ++i) {
        racer->AdvanceFade(dt);
        levels.push_back(render->GetFadeValue() / 256.0f);
    }
    // 1 -> 0 in 0.1 s (five frames of 0.02 s, a sixth for rounding), then back to 1 in 0.4 s.
    EXPECT_NEAR(levels[0], 0.8f, 0.01f);
    EXPECT_NEAR(levels[3], 0.2f, 0.01f);
    std::size_t dark = 0;
    while (dark < levels.size() && levels[dark] > 0.001f) ++dark;
    EXPECT_GE(dark, 4u);
    EXPECT_LE(dark, 5u);
    std::size_t light = dark;
    while (light < levels.size() && levels[light] < 0.999f) ++light;
    // Fading in over 0.4 s at 0.02 s per frame takes about 20 frames, with one frame allowed
    // either way for rounding.
    EXPECT_GE(light - dark, 19u);
    EXPECT_LE(light - dark, 21u);
    EXPECT_FALSE(CPPlayerParts::Recovery(racer).fadeIn);
    EXPECT_FALSE(CPPlayerParts::Recovery(racer).fadeOut);
    // From the dark frame on, the level never falls again.
    for (std::size_t i = dark; i + 1 < levels.size(); ++i) EXPECT_LE(levels[i], levels[i + 1] + 1e-6f) << i;
}

} // namespace
