// The demo's fighting as a player sees it: the real game played by its autoplay in copies of the
// demo game root, each with a mission-script change that brings a moment of the fight to the
// start of the race: the turret rising beside the road ahead of the held car and firing at it
// while the car's gun fires back; the player's car wrecked, braked and smoking, with the defeat
// on the screen. A frame of each is left in the build folder's pictures/ to look at; the turret's
// must show it against a frame of the same view before it came out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// Before the mission rules' script: a second and a half into the race, before the player's car (which
// pulls gently from the back of the grid) reaches the pack, every racer is held where it is, so
// that the frames before and after differ only by what came out (and the player's car, held with
// the throttle down, is not put back as caught); at nine the turret's source is
// "near", and the turret comes out beside the road 25 units ahead and 9 to the side, where a
// driver sees it from the car.
constexpr const char* kTurretBeside = "local spawned = false\n"
                                      "local held = false\n"
                                      "local began = nil\n"
                                      "local update = Update\n"
                                      "Update = function()\n"
                                      "  if IsRaceStarted() then\n"
                                      "    began = began or GetFullTime()\n"
                                      "    local t = GetFullTime() - began\n"
                                      "    if not held and t > 1.5 then\n"
                                      "      held = true\n"
                                      "      LockPlayers(true)\n"
                                      "      SendCommandByName('jeep', 'rescue', '0')\n"
                                      "    end\n"
                                      "  end\n"
                                      "  return update()\n"
                                      "end\n"
                                      "IsEnemySourceNear = function()\n"
                                      "  return began ~= nil and not spawned and GetFullTime() - began > 9\n"
                                      "end\n"
                                      "GetEnemyType = function()\n"
                                      "  spawned = true\n"
                                      "  local x, y = GetPlayerPosition()\n"
                                      "  local dx, dy = GetPlayerDirection()\n"
                                      "  return 'turret', true, x + dx * 25 - dy * 9, y + dy * 25 + dx * 9\n"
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

// Before the car's script: thirteen seconds into the race, once the turret's picture is taken, the
// car is wrecked, so that the defeat ends the race at once.
constexpr const char* kWreckAtThirteen = "local setCarParams = SetCarParams\n"
                                         "local began = nil\n"
                                         "local wrecked = false\n"
                                         "SetCarParams = function(racer, throttle, steering)\n"
                                         "  if IsRaceStarted() then\n"
                                         "    began = began or GetFullTime()\n"
                                         "    if not wrecked and GetFullTime() - began > 13 then\n"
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
    // A change of the car's script as well (null: none).
    const char* carPrefix;
    // Game seconds: the race starts about ten seconds in, and the chase camera has settled
    // behind the car a few seconds later.
    const char* captureAt;
    // A frame of the same view before the moment (null: none), and how many more pixels of the
    // middle of the view must show the turret's warning yellow than in it.
    const char* beforeAt;
    long moreYellowAtLeast;
};

// The turret: the car is held from about 11.5 s on; the turret comes out at 19 s and by 21.5 s it
// has risen and fires, its warning bands plain against the pale ground beside the road.
const Scene kScenes[] = {
    {"combat_turret.png", "level.lua", kTurretBeside, kWreckAtThirteen, "21.5", "18.95", 30},
    // The wreck at about 18 s, stopped and smoking by 20.8 s, just before the results come up.
    {"combat_wreck.png", "jeep.lua", kWreckAtEight, nullptr, "20.8", nullptr, 0},
};

using demogame::Picture;

// The pixels of the middle of the view (clear of the head-up display's corners and of the car at
// the bottom) in the turret's warning yellow, lit or in its own shade: a yellow hue, red above
// green (not the grass), green well above blue (not the walls' white or the sky).
long YellowInTheMiddle(const Picture& p) {
    long yellow = 0;
    for (int y = p.height / 4; y < p.height * 3 / 5; ++y)
        for (int x = p.width / 5; x < p.width * 4 / 5; ++x) {
            const unsigned char* q = p.At(x, y);
            const int r = q[0], g = q[1], b = q[2];
            if (r > 70 && g >= r * 6 / 10 && g < r && b * 10 < g * 4) ++yellow;
        }
    return yellow;
}

std::string BeforeName(const Scene& scene) {
    std::string name = scene.picture;
    return name.substr(0, name.size() - 4) + "_before.png";
}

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
        const auto prefix = [&](const char* name, const char* lines) {
            const fs::path script = fs::path(run->root.Path()) / "Data" / "Scripts" / name;
            const std::string text = ReadWhole(script);
            ASSERT_FALSE(text.empty()) << script;
            std::ofstream rewritten(script, std::ios::binary | std::ios::trunc);
            rewritten << lines << text;
        };
        prefix(scene.script, scene.prefix);
        if (scene.carPrefix) prefix("jeep.lua", scene.carPrefix);
        ASSERT_FALSE(HasFatalFailure());
        fs::remove(pictures / scene.picture, ignored);
        std::string capture = std::string(scene.captureAt) + ":" + (pictures / scene.picture).string();
        if (scene.beforeAt) {
            fs::remove(pictures / BeforeName(scene), ignored);
            capture = std::string(scene.beforeAt) + ":" + (pictures / BeforeName(scene)).string() + "," + capture;
        }
        const std::map<std::string, std::string> env = {
            {"KORVAXA_FIXED_STEP", "1"},
            // Scripts write only inside the game root.
            {"KORVAXA_AUTOPLAY", "autoplay_result.txt"},
            {"KORVAXA_CAPTURE", capture},
        };
        // Big enough that a turret 30 units off is more than a few pixels.
        run->game = std::make_unique<Game>(run->root.Path(), env, run->out.Path() + "/stderr.txt", "640x480");
        runs.push_back(std::move(run));
    }
    std::vector<Game*> games;
    for (const auto& run : runs) games.push_back(run->game.get());
    demogame::WaitForGames(games, demogame::kGameWallLimit);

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

        if (scene.beforeAt) {
            Picture before, after;
            ASSERT_TRUE(before.Load(pictures / BeforeName(scene))) << "no picture at " << scene.beforeAt << " s\n"
                                                                   << err;
            ASSERT_TRUE(after.Load(png));
            ASSERT_EQ(before.width, after.width);
            ASSERT_EQ(before.height, after.height);
            const long was = YellowInTheMiddle(before), is = YellowInTheMiddle(after);
            std::printf("%s: %ld warning-yellow pixels in the middle, %ld at %s s\n", scene.picture, is, was,
                        scene.beforeAt);
            // What came out must stand out from the ground it stands on.
            EXPECT_GE(is - was, scene.moreYellowAtLeast) << "the turret is not to be seen in the middle of the view";
        }
    }
}

} // namespace
