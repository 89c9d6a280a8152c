// The demo's fighting as a player sees it: the real game played by its autoplay in copies of the
// demo game root, each with a mission-script change that brings a moment of the fight to the
// start of the race: the turret rising on the road ahead and firing at the car while the car's
// gun fires back; the player's car wrecked, braked and smoking, with the defeat on the screen.
// A frame of each is left in the build folder's pictures/ to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GameProcess.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using demogame::Game;
using demogame::ReadWhole;
using demogame::ResultFields;

constexpr std::chrono::seconds kWallLimit(400);

// Before the mission rules' script: the turret's source is "near" nine seconds into the race,
// and it stands on the road 40 units ahead of the car and 5 to its side.
constexpr const char* kTurretAhead = "local spawned = false\n"
                                     "local began = nil\n"
                                     "IsEnemySourceNear = function()\n"
                                     "  if not IsRaceStarted() then return false end\n"
                                     "  began = began or GetFullTime()\n"
                                     "  return not spawned and GetFullTime() - began > 9\n"
                                     "end\n"
                                     "GetEnemyType = function()\n"
                                     "  spawned = true\n"
                                     "  local x, y = GetPlayerPosition()\n"
                                     "  local dx, dy = GetPlayerDirection()\n"
                                     "  return 'turret', true, x + dx * 40 - dy * 5, y + dy * 40 + dx * 5\n"
                                     "end\n";

// Before the car's script: eight seconds into the race the car is wrecked.
constexpr const char* kWreckAtEight = "local setCarParams = SetCarParams\n"
                                      "local began = nil\n"
                                      "local wrecked = false\n"
                                      "SetCarParams = function(racer, throttle, steering)\n"
                                      "  if IsRaceStarted() then\n"
                                      "    began = began or GetFullTime()\n"
                                      "    if not wrecked and GetFullTime() - began > 8 then\n"
                                      "      wrecked = true\n"
                                      "      DamagePlayer(racer, 1000)\n"
                                      "    end\n"
                                      "  end\n"
                                      "  return setCarParams(racer, throttle, steering)\n"
                                      "end\n";

struct Scene {
    const char* picture;
    const char* script;
    const char* prefix;
    // Game seconds: the race starts about ten seconds in, and the chase camera has settled
    // behind the car a few seconds later.
    const char* captureAt;
};

const Scene kScenes[] = {
    {"combat_turret.png", "level.lua", kTurretAhead, "20"},
    {"combat_wreck.png", "jeep.lua", kWreckAtEight, "21"},
};

struct SceneRun {
    kxtest::TempDir root;
    kxtest::TempDir out;
    std::unique_ptr<Game> game;
};

TEST(DemoCombat, FramesOfTheFightAreLeftToLookAt) {
    std::vector<std::unique_ptr<SceneRun>> runs;
    const fs::path pictures = fs::path(KX_PICTURES_DIR);
    std::error_code ignored;
    fs::create_directories(pictures, ignored);
    for (const Scene& scene : kScenes) {
        auto run = std::make_unique<SceneRun>();
        std::error_code ec;
        fs::copy(KX_DATA_DIR, run->root.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        ASSERT_FALSE(ec) << ec.message();
        const fs::path script = fs::path(run->root.Path()) / "Data" / "Scripts" / scene.script;
        const std::string text = ReadWhole(script);
        ASSERT_FALSE(text.empty()) << script;
        {
            std::ofstream rewritten(script, std::ios::binary | std::ios::trunc);
            rewritten << scene.prefix << text;
        }
        fs::remove(pictures / scene.picture, ignored);
        const std::map<std::string, std::string> env = {
            {"KORVAXA_FIXED_STEP", "1"},
            // Scripts write only inside the game root.
            {"KORVAXA_AUTOPLAY", "autoplay_result.txt"},
            {"KORVAXA_CAPTURE", std::string(scene.captureAt) + ":" + (pictures / scene.picture).string()},
        };
        run->game = std::make_unique<Game>(run->root.Path(), env, run->out.Path() + "/stderr.txt");
        runs.push_back(std::move(run));
    }
    std::vector<Game*> games;
    for (const auto& run : runs) games.push_back(run->game.get());
    demogame::WaitForGames(games, kWallLimit);

    for (std::size_t i = 0; i < runs.size(); ++i) {
        const SceneRun& run = *runs[i];
        const Scene& scene = kScenes[i];
        SCOPED_TRACE(scene.picture);
        const std::string err = ReadWhole(fs::path(run.out.Path()) / "stderr.txt");
        // How the game ends is the autoplay test's business; here it must have played the race.
        ASSERT_TRUE(run.game->Poll()) << "the game did not end in time\n" << err;
        for (const char* report : {"AddressSanitizer", "runtime error:", "Script Error"})
            EXPECT_EQ(err.find(report), std::string::npos) << err;
        const fs::path png = pictures / scene.picture;
        ASSERT_TRUE(fs::exists(png)) << "no picture at " << scene.captureAt << " s\n" << err;
        std::printf("picture: %s\n", png.string().c_str());
        const auto fields = ResultFields(ReadWhole(fs::path(run.root.Path()) / "autoplay_result.txt"));
        const double started = std::atof(fields.count("race_start") ? fields.at("race_start").c_str() : "-1");
        // The picture is of the race, after its start.
        EXPECT_GT(started, 0.0);
        EXPECT_LT(started, std::atof(scene.captureAt));
        EXPECT_EQ(fields.count("game_over") ? fields.at("game_over") : "", "1");
    }
}

} // namespace
