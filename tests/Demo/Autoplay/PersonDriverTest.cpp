// The demo raced by a driver with a person's limits (whole keys, a decision about eight times a
// second, on what it saw a fifth of a second before) and by a newcomer who knows only what the
// screen shows, in the real game on the fixed clock, at the frame rate of a fast machine and at
// that of a slow one; a car laid against a wall driven away from it; and races lost each way there
// is to lose one. All are the autoplay's drivers (KORVAXA_AUTOPLAY_DRIVER), which write what
// happened into the result file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

struct DriverRun {
    std::string size = "320x240";
    // Steps a second of the fixed clock (KORVAXA_FIXED_STEP).
    std::string stepsPerSecond = "20";
    // The car raced (KORVAXA_AUTOPLAY_CAR): the light one when empty.
    std::string car;
    // The difficulty level ("cam_speed") its config.cfg starts on; 0 leaves the file as shipped.
    int level = 0;
    kxtest::TempDir root;
    kxtest::TempDir out;
    std::unique_ptr<Game> game;

    // The game root, ready to be changed before the start.
    void Copy() {
        std::error_code ec;
        fs::copy(KX_DATA_DIR, root.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        ASSERT_FALSE(ec) << ec.message();
        if (level != 0) {
            ASSERT_TRUE(demogame::SetLevel(root.Path(), level));
        }
    }
    // Settings of the copied root's config.cfg ("key = value" lines) changed, or added when missing.
    void Configure(const std::map<std::string, std::string>& settings) {
        const fs::path file = fs::path(root.Path()) / "config.cfg";
        std::map<std::string, std::string> left = settings;
        std::string text;
        for (const std::string& line : demogame::Lines(ReadWhole(file))) {
            const std::size_t eq = line.find('=');
            std::string key = line.substr(0, eq);
            key.erase(key.find_last_not_of(" \t") + 1);
            const auto it = eq == std::string::npos ? left.end() : left.find(key);
            if (it == left.end()) {
                text += line + "\n";
            } else {
                text += key + " = " + it->second + "\n";
                left.erase(it);
            }
        }
        for (const auto& [key, value] : left) text += key + " = " + value + "\n";
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
        ASSERT_TRUE(out.good()) << file;
    }
    void Start(const std::string& driver, const std::string& capture = "") {
        std::map<std::string, std::string> env = {
            {"KORVAXA_FIXED_STEP", stepsPerSecond},
            {"KORVAXA_AUTOPLAY", "autoplay_result.txt"},
            {"KORVAXA_AUTOPLAY_DRIVER", driver},
        };
        if (!capture.empty()) env["KORVAXA_CAPTURE"] = capture;
        if (!car.empty()) env["KORVAXA_AUTOPLAY_CAR"] = car;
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

// What the race credited the player with (the autoplay's "lap,place,best,record") at the race's
// end, when the results showed and after the throttle had been held under them: the lap on the
// display, the place and the race's best lap stay as they were at the end, and the record kept
// with the results is that best lap (or an older, better one) and stays.
void ExpectNothingCountsAfterTheEnd(const std::string& held) {
    SCOPED_TRACE("after the end: " + held);
    std::printf("at the end, with the results, after the throttle held under them (lap,place,best,record): %s\n",
                held.c_str());
    struct Standing {
        int lap = -1, place = -1;
        char best[16] = {}, record[16] = {};
    };
    Standing at[3];
    std::size_t from = 0;
    for (Standing& s : at) {
        const std::size_t end = held.find(';', from);
        const std::string part = held.substr(from, end == std::string::npos ? std::string::npos : end - from);
        ASSERT_EQ(std::sscanf(part.c_str(), "%d,%d,%15[^,],%15s", &s.lap, &s.place, s.best, s.record), 4) << part;
        from = end == std::string::npos ? held.size() : end + 1;
    }
    for (const Standing& s : {at[1], at[2]}) {
        EXPECT_EQ(s.lap, at[0].lap);
        EXPECT_EQ(s.place, at[0].place);
        EXPECT_STREQ(s.best, at[0].best);
    }
    EXPECT_STREQ(at[2].record, at[1].record);
    if (std::string(at[0].best) != "00:00.00") {
        EXPECT_NE(std::string(at[1].record), "00:00.00");
        EXPECT_LE(std::string(at[1].record), std::string(at[0].best));
    }
}

// One run of a driver at the smallest size and twenty frames a second, to its end.
void RunAlone(DriverRun& run, const std::string& driver) {
    run.Copy();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    run.Start(driver);
    demogame::WaitForGames({run.game.get()}, demogame::kGameWallLimit);
    ASSERT_TRUE(run.game->Poll()) << "the run did not end in time\n" << run.Stderr();
    ExpectCleanEnd(run);
}

using Result = std::map<std::string, std::string>;

// The post effects off: the laps come out the same without them, and a race costs some 40% less
// of the processor.
const std::map<std::string, std::string> kNoPostEffects = {
    {"blur", "0"}, {"bloom", "0"}, {"shadows", "0"}, {"lensflare", "0"}};

// A race of the driver tests: who drives which car, on which difficulty level ("cam_speed" in the
// copied config.cfg; 0 leaves a fresh root's, Easy), and whether it must take first or second
// place or only finish both rounds.
struct RaceCase {
    const char* driver;
    std::string car;
    int level = 0;
    bool topTwo = true;
};

// Races the driver at sixty frames a second and at twenty, the rate of a slow machine below which
// the race slows down, side by side: each race finishes both rounds (in first or second place when
// the case asks); for a top-two race no stretch against a wall or off the road lasts more than
// three seconds; `more` checks what is the driver's own.
void RaceAtSixtyAndTwenty(const RaceCase& c, const std::function<void(const Result&)>& more) {
    std::vector<std::unique_ptr<DriverRun>> runs;
    for (const char* steps : {"1", "20"}) {
        runs.push_back(std::make_unique<DriverRun>());
        runs.back()->stepsPerSecond = steps;
        runs.back()->car = c.car;
        runs.back()->level = c.level;
        runs.back()->Copy();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        runs.back()->Configure(kNoPostEffects);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        runs.back()->Start(c.driver);
    }
    std::vector<Game*> games;
    for (const auto& run : runs) games.push_back(run->game.get());
    demogame::WaitForGames(games, demogame::kGameWallLimit);

    for (const auto& run : runs) {
        const std::string rate = run->stepsPerSecond == "1" ? "60 frames a second" : "20 frames a second";
        SCOPED_TRACE(rate);
        ASSERT_TRUE(run->game->Poll()) << "the race did not end in time\n" << run->Stderr();
        ExpectCleanEnd(*run);
        const Result fields = run->Fields();
        ASSERT_EQ(Text(fields, "driver"), c.driver) << run->Stderr();
        EXPECT_EQ(Text(fields, "car_raced"), c.car.empty() ? "runner" : c.car);
        std::printf("%s, %s, %s, difficulty %s: place %s, laps %s against %s / %s / %s; off the road %.2f s "
                    "(longest %.2f s); caught %d times, %.2f s (longest %.2f s); put back %s times (%s by round); "
                    "%s decisions\n",
                    c.driver, Text(fields, "car_raced").c_str(), rate.c_str(),
                    c.level == 0 ? "default" : std::to_string(c.level).c_str(), Text(fields, "place").c_str(),
                    Text(fields, "laps").c_str(), Text(fields, "opponent1_laps").c_str(),
                    Text(fields, "opponent2_laps").c_str(), Text(fields, "opponent3_laps").c_str(),
                    Number(fields, "off_road_seconds"), Number(fields, "off_road_longest"),
                    static_cast<int>(Number(fields, "caught_episodes")), Number(fields, "caught_seconds"),
                    Number(fields, "caught_longest"), Text(fields, "put_backs").c_str(),
                    Text(fields, "put_backs_by_round").c_str(), Text(fields, "decisions").c_str());
        EXPECT_EQ(Text(fields, "rounds"), "2");
        const int place = static_cast<int>(Number(fields, "place", 0));
        EXPECT_GE(place, 1);
        EXPECT_LE(place, c.topTwo ? 2 : 4);
        if (c.topTwo) {
            EXPECT_LE(Number(fields, "off_road_longest", 99), 3.0);
            EXPECT_LE(Number(fields, "caught_longest", 99), 3.0);
        }
        more(fields);
    }
}

// The person-like driver reads the world, not the picture, so the smallest size tells for all and
// costs least to draw (game_bench races it in real time at two). It races at Normal.
TEST(PersonDriverTest, APersonLikeDriverFinishesInTheTopTwoWithoutLongStopsAtSixtyAndTwentyFramesASecond) {
    RaceAtSixtyAndTwenty({"person", "", demogame::kNormalLevel}, [](const Result& fields) {
        // About eight decisions a second over the race.
        const double seconds = Number(fields, "race_seconds", 0);
        EXPECT_NEAR(Number(fields, "decisions", 0) / seconds, 8.0, 1.0);
        // The race won, the throttle held on from its end and under the results counts nothing.
        ExpectNothingCountsAfterTheEnd(Text(fields, "after_end"));
    });
}

// The newcomer who knows only what the screen shows: Up held the whole race, whole steering keys,
// a decision twice a second acted on a quarter of a second later, no braking for a bend. It is
// put back at most once a round.
void ExpectANewcomersRace(const Result& fields) {
    const std::string byRound = Text(fields, "put_backs_by_round");
    ASSERT_FALSE(byRound.empty());
    std::size_t from = 0;
    while (from <= byRound.size()) {
        const std::size_t comma = std::min(byRound.find(',', from), byRound.size());
        EXPECT_LE(std::atoi(byRound.substr(from, comma - from).c_str()), 1) << byRound;
        from = comma + 1;
    }
    // Two decisions a second over the race.
    const double seconds = Number(fields, "race_seconds", 0);
    EXPECT_NEAR(Number(fields, "decisions", 0) / seconds, 2.0, 0.25);
}

// At the default difficulty, the one a fresh game root starts with, the newcomer takes first or
// second place in the light car and in the heavy one, which pulls more slowly and leans more.
TEST(PersonDriverTest, AScreenNewcomerFinishesInTheTopTwoAtTheDefaultDifficultyAtSixtyAndTwentyFramesASecond) {
    RaceAtSixtyAndTwenty({"newcomer", ""}, ExpectANewcomersRace);
}

TEST(PersonDriverTest, AScreenNewcomerInTheHeavyCarFinishesInTheTopTwoAtTheDefaultDifficulty) {
    RaceAtSixtyAndTwenty({"newcomer", "hauler"}, ExpectANewcomersRace);
}

// At the normal difficulty, the race a practised driver beats, the newcomer finishes both rounds.
TEST(PersonDriverTest, AScreenNewcomerFinishesBothRoundsAtTheNormalDifficulty) {
    RaceAtSixtyAndTwenty({"newcomer", "", demogame::kNormalLevel, false}, ExpectANewcomersRace);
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

// A car lying against a wall whose driver steers away and taps the throttle (0.8 s in every
// 2.5 s) rather than holding it does not sit there: it gets free of the wall or is put back on the
// road within ten seconds of the first tap.
TEST(PersonDriverTest, ACarTappedAgainstAWallGetsFreeOrIsPutBack) {
    DriverRun run;
    RunAlone(run, "tapper");
    ASSERT_FALSE(HasFatalFailure());
    const auto fields = run.Fields();
    const double free = Number(fields, "tapper_free_seconds");
    const double putBack = Number(fields, "tapper_put_back_seconds");
    std::printf("laid %.0f degrees off the route, free of the wall after %.2f s, put back after %.2f s\n",
                Number(fields, "tapper_wall_angle"), free, putBack);
    EXPECT_TRUE(free >= 0.0 || putBack >= 0.0) << "still held by the wall after 40 s";
    EXPECT_LE(std::max(free, putBack), 10.0);
}

// Before the car's script: it wrecks its car when the autoplay asks ("test_wreck").
constexpr const char* kWreckWhenAsked = "local getCurrentCommand = GetCurrentCommand\n"
                                        "local wreckAsked = false\n"
                                        "GetCurrentCommand = function(object)\n"
                                        "  local command = getCurrentCommand(object)\n"
                                        "  if command == 'test_wreck' then wreckAsked = true end\n"
                                        "  return command\n"
                                        "end\n"
                                        "local setCarParams = SetCarParams\n"
                                        "SetCarParams = function(racer, throttle, steering)\n"
                                        "  if wreckAsked then\n"
                                        "    wreckAsked = false\n"
                                        "    DamagePlayer(racer, 1000)\n"
                                        "  end\n"
                                        "  return setCarParams(racer, throttle, steering)\n"
                                        "end\n";

// The pixels of the mini map's square (200 x 200 layout units at the bottom left of the 4:3 band)
// in the ink the map's markers are outlined with: the player's arrow, the opponents' dots and the
// checkpoints' flags stand on the map in it, drawn whole; nothing else there (the map seen
// through its round window, the race behind) comes out in exactly that colour.
long MapMarkerInk(const demogame::Picture& p) {
    const double k = p.height / 768.0, offset = (p.width - 1024.0 * k) / 2;
    long ink = 0;
    for (int y = static_cast<int>(568 * k); y < p.height; ++y)
        for (int x = static_cast<int>(offset); x < static_cast<int>(offset + 200 * k); ++x) {
            const unsigned char* q = p.At(x, y);
            if (std::abs(q[0] - 16) <= 2 && std::abs(q[1] - 20) <= 2 && std::abs(q[2] - 28) <= 2) ++ink;
        }
    return ink;
}

// A race is lost only for a reason the results name, one the player saw coming: three races of one
// session, each lost its own way. The rivals fill the podium of a one-round race while the car
// stands; the checkpoint clock, shown on the panel once the first checkpoint is passed, runs out
// while the car stands after the fifth; the car is wrecked. The results say how each ended and how
// long it lasted. The second race starts afresh: were the rivals' laps of the first counted on,
// their first lap would fill the podium, some twenty seconds before the checkpoint clock runs out.
TEST(PersonDriverTest, ALostRaceSaysWhyItWasLost) {
    DriverRun run;
    // The rivals' pace at Normal sets when the podium fills and the clock runs out.
    run.level = demogame::kNormalLevel;
    run.Copy();
    ASSERT_FALSE(HasFatalFailure());
    {
        const fs::path script = fs::path(run.root.Path()) / "Data" / "Scripts" / "jeep.lua";
        const std::string text = ReadWhole(script);
        ASSERT_FALSE(text.empty()) << script;
        std::ofstream rewritten(script, std::ios::binary | std::ios::trunc);
        rewritten << kWreckWhenAsked << text;
    }
    // A picture every two seconds of the session: the results of each race and the finish
    // stripes before them are among them.
    std::string capture;
    std::vector<fs::path> frames;
    for (int t = 20; t <= 420; t += 2) {
        frames.push_back(fs::path(run.out.Path()) / ("frame" + std::to_string(t) + ".png"));
        capture += (capture.empty() ? "" : ",") + std::to_string(t) + ":" + frames.back().string();
    }
    run.Start("losses", capture);
    demogame::WaitForGames({run.game.get()}, demogame::kGameWallLimit);
    ASSERT_TRUE(run.game->Poll()) << "the run did not end in time\n" << run.Stderr();
    ExpectCleanEnd(run);
    const auto fields = run.Fields();

    // The results' panel is translucent: the finish stripes, which stand across the whole
    // window, must be gone once it shows. A frame shows the results when the panel's striped
    // ribbon is there; the top stripe's yellow beside the panel tells whether the stripes show.
    // The race's end takes the mini map away: its markers (the player's arrow, the opponents' dots,
    // the checkpoints' flags) go with it, rather than stand over the race where the map was. They
    // show while the race runs.
    {
        const auto yellow = [](const demogame::Picture& p, double x0, double y0, double x1, double y1) {
            const double k = p.height / 768.0, offset = (p.width - 1024.0 * k) / 2;
            long n = 0, count = 0;
            for (int y = static_cast<int>(y0 * k); y < static_cast<int>(y1 * k); ++y)
                for (int x = static_cast<int>(x0 * k + offset); x < static_cast<int>(x1 * k + offset); ++x, ++n) {
                    const unsigned char* q = p.At(x, y);
                    if (q[0] > 180 && q[1] > 130 && q[2] < 90) ++count;
                }
            return n ? double(count) / double(n) : 0.0;
        };
        int results = 0, stripes = 0, markersInRace = 0;
        for (const fs::path& frame : frames) {
            demogame::Picture p;
            if (!p.Load(frame)) continue;
            // The results' ribbon (262..762 x 160..200) and the top stripe (250..298) beside the
            // panel, left of it.
            const bool resultsShown = yellow(p, 300, 165, 720, 195) > 0.2;
            const double stripe = yellow(p, 20, 256, 240, 292);
            const long markers = MapMarkerInk(p);
            if (resultsShown) {
                ++results;
                EXPECT_LT(stripe, 0.05) << frame << ": the finish stripes show with the results";
            } else if (stripe > 0.2) {
                ++stripes;
                EXPECT_EQ(markers, 0) << frame << ": the mini map's markers stay where the map has gone";
            } else if (markers > 0) {
                ++markersInRace;
            }
        }
        std::printf("%d frames show the results, %d the finish stripes before them, %d the map's markers\n", results,
                    stripes, markersInRace);
        EXPECT_GE(results, 3) << "no frame of the results to look at";
        EXPECT_GE(stripes, 1) << "the measure never saw the stripes";
        EXPECT_GE(markersInRace, 1) << "the measure never saw the map's markers";
    }

    struct Case {
        const char* loss;
        const char* shown;        // the results' line for the place
        const char* reason;       // and the reason under it
        double shortest, longest; // how long it may have lasted, seconds
        int highestPlace;         // the best place it may show
    };
    const Case cases[] = {
        {"podium", "race_podium", "why_podium", 20, 120, 4},
        // Past the rivals' first lap (about 65 to 80 s).
        {"clock", "race_timeout", "why_checkpoint_clock", 90, 130, 2},
        {"wreck", "race_wrecked", "why_wrecked", 1, 10, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loss);
        // results;reason;lasted, the results being place, minutes, seconds, hundredths, text
        const std::string loss = Text(fields, std::string("loss_") + c.loss);
        std::printf("%s: %s\n", c.loss, loss.c_str());
        int place = 0, minutes = 0, seconds = 0, hundredths = 0;
        char shown[64] = {}, reason[64] = {};
        double lasted = -1;
        ASSERT_EQ(std::sscanf(loss.c_str(), "%d,%d,%d,%d,%63[^;];%63[^;];%lf", &place, &minutes, &seconds, &hundredths,
                              shown, reason, &lasted),
                  7)
            << loss;
        EXPECT_GE(place, c.highestPlace);
        EXPECT_LE(place, 4);
        EXPECT_STREQ(shown, c.shown);
        EXPECT_STREQ(reason, c.reason);
        // The race's own length: from the start to the moment it was lost.
        EXPECT_NEAR(minutes * 60.0 + seconds + hundredths / 100.0, lasted, 0.05);
        EXPECT_GE(lasted, c.shortest);
        EXPECT_LE(lasted, c.longest);
        // The throttle held on from the loss and under the results counts nothing.
        ExpectNothingCountsAfterTheEnd(Text(fields, std::string("after_end_") + c.loss));
    }
}

} // namespace
