// The demo raced by a driver with a person's limits (whole keys, a decision about eight times a
// second, on what it saw a fifth of a second before) at the shipped difficulty, in the real game
// on the fixed clock; and a car laid against a wall driven away from it. Both are the autoplay's
// drivers (KORVAXA_AUTOPLAY_DRIVER), which write what happened into the result file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GameProcess.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using demogame::Game;
using demogame::ReadWhole;
using demogame::ResultFields;

constexpr std::chrono::seconds kWallLimit(600);

struct DriverRun {
    std::string size;
    kxtest::TempDir root;
    kxtest::TempDir out;
    std::unique_ptr<Game> game;

    void Start(const std::string& driver) {
        std::error_code ec;
        fs::copy(KX_DATA_DIR, root.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        ASSERT_FALSE(ec) << ec.message();
        const std::map<std::string, std::string> env = {
            {"KORVAXA_FIXED_STEP", "1"},
            {"KORVAXA_AUTOPLAY", "autoplay_result.txt"},
            {"KORVAXA_AUTOPLAY_DRIVER", driver},
        };
        game = std::make_unique<Game>(root.Path(), env, out.Path() + "/stderr.txt", size);
    }
    std::map<std::string, std::string> Fields() const {
        return ResultFields(ReadWhole(fs::path(root.Path()) / "autoplay_result.txt"));
    }
    std::string Stderr() const { return ReadWhole(fs::path(out.Path()) / "stderr.txt"); }
};

double Number(const std::map<std::string, std::string>& fields, const std::string& key, double fallback = -1) {
    const auto it = fields.find(key);
    return it == fields.end() || it->second.empty() ? fallback : std::atof(it->second.c_str());
}

std::string Text(const std::map<std::string, std::string>& fields, const std::string& key) {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

void ExpectCleanEnd(const DriverRun& run) {
    EXPECT_EQ(run.game->Status(), 0) << run.Stderr();
    const std::string err = run.Stderr();
    for (const char* report : {"AddressSanitizer", "runtime error:", "Script Error", "Assertion"})
        EXPECT_EQ(err.find(report), std::string::npos) << err;
}

// One run of a driver at the smallest size, to its end.
void RunAlone(DriverRun& run, const std::string& driver) {
    run.size = "320x240";
    run.Start(driver);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    demogame::WaitForGames({run.game.get()}, kWallLimit);
    ASSERT_TRUE(run.game->Poll()) << "the run did not end in time\n" << run.Stderr();
    ExpectCleanEnd(run);
}

// The race: it finishes both rounds in first or second place, and no stretch against a wall or off
// the road lasts more than three seconds. The driver reads the world, not the picture, and on the
// fixed clock every frame is a sixtieth of a second whatever the size drawn, so one size tells for
// all (game_bench races it in real time at two).
TEST(PersonDriverTest, APersonLikeDriverFinishesInTheTopTwoWithoutLongStops) {
    std::vector<std::unique_ptr<DriverRun>> runs;
    for (const char* size : {"640x480"}) {
        runs.push_back(std::make_unique<DriverRun>());
        runs.back()->size = size;
        runs.back()->Start("person");
        ASSERT_FALSE(HasFatalFailure());
    }
    std::vector<Game*> games;
    for (const auto& run : runs) games.push_back(run->game.get());
    demogame::WaitForGames(games, kWallLimit);

    for (const auto& run : runs) {
        SCOPED_TRACE(run->size);
        ASSERT_TRUE(run->game->Poll()) << "the race did not end in time\n" << run->Stderr();
        ExpectCleanEnd(*run);
        const auto fields = run->Fields();
        ASSERT_EQ(Text(fields, "driver"), "person") << run->Stderr();
        std::printf("%s: place %s, laps %s against %s / %s / %s; off the road %.2f s (longest %.2f s); "
                    "caught %d times, %.2f s (longest %.2f s); %s decisions\n",
                    run->size.c_str(), Text(fields, "place").c_str(), Text(fields, "laps").c_str(),
                    Text(fields, "opponent1_laps").c_str(), Text(fields, "opponent2_laps").c_str(),
                    Text(fields, "opponent3_laps").c_str(), Number(fields, "off_road_seconds"),
                    Number(fields, "off_road_longest"), static_cast<int>(Number(fields, "caught_episodes")),
                    Number(fields, "caught_seconds"), Number(fields, "caught_longest"),
                    Text(fields, "decisions").c_str());
        EXPECT_EQ(Text(fields, "rounds"), "2");
        const int place = static_cast<int>(Number(fields, "place", 0));
        EXPECT_GE(place, 1);
        EXPECT_LE(place, 2);
        EXPECT_LE(Number(fields, "off_road_longest", 99), 3.0);
        EXPECT_LE(Number(fields, "caught_longest", 99), 3.0);
        // About eight decisions a second over the race.
        const double seconds = Number(fields, "race_seconds", 0);
        EXPECT_NEAR(Number(fields, "decisions", 0) / seconds, 8.0, 1.0);
    }
}

// A car lying against a wall at a walking pace drives free with the throttle and the steering
// away held, with nothing putting it back on the road.
TEST(PersonDriverTest, ACarPressedAlongAWallDrivesFree) {
    DriverRun run;
    RunAlone(run, "wall");
    ASSERT_FALSE(HasFatalFailure());
    const auto fields = run.Fields();
    const double free = Number(fields, "wall_free_seconds");
    std::printf("free of the wall after %.2f s\n", free);
    EXPECT_GE(free, 0.0) << "still held by the wall after 20 s";
    EXPECT_LE(free, 3.0);
}

// A race nobody drives is lost: the results say how it ended and how long it lasted, not a time of
// nothing.
TEST(PersonDriverTest, ALostRaceSaysHowItEnded) {
    DriverRun run;
    RunAlone(run, "idle");
    ASSERT_FALSE(HasFatalFailure());
    const auto fields = run.Fields();
    EXPECT_EQ(Text(fields, "game_over"), "1");
    // place, minutes, seconds, hundredths, the text shown for the place
    const std::string results = Text(fields, "results");
    std::printf("results: %s\n", results.c_str());
    int place = 0, minutes = 0, seconds = 0, hundredths = 0;
    char text[64] = {};
    ASSERT_EQ(std::sscanf(results.c_str(), "%d,%d,%d,%d,%63s", &place, &minutes, &seconds, &hundredths, text), 5)
        << results;
    EXPECT_EQ(place, 4);
    const std::string shown = text;
    EXPECT_TRUE(shown == "race_lost" || shown == "race_timeout") << shown;
    // The race's own length: from the start to the moment it was lost.
    const double lasted = minutes * 60.0 + seconds + hundredths / 100.0;
    const double expected = Number(fields, "race_finish") - Number(fields, "race_start");
    EXPECT_GT(lasted, 10.0);
    EXPECT_NEAR(lasted, expected, 0.05);
}

} // namespace
