// The race's frame as the depth pass draws it against the reference frame (the sky first, every
// surface shaded where it is drawn, the car's shadow on its whole ground triangles): the real
// game played by its autoplay at 640 x 480 in two copies of the demo game root side by side, one
// with KORVAXA_REFERENCE_RENDER=1, each taking pictures at the same moments of the fixed clock.
// The pictures are left in the build folder's pictures/ to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
using demogame::Picture;
using demogame::ReadWhole;

// Game times of the pictures: closing on the first checkpoint with the next checkpoint's gate and
// its banners at the horizon (26, 27),
// driving through the checkpoint's arch at speed, the radial blur over the car's dust (28), just
// past it (29, 30), with its message (36), then the long straight with the barriers and the
// opponents far off (40). The race is the same race in both games: the fixed clock, and nothing
// the engine draws depends on the sound device's own thread. (The car pulls gently and leaves the
// grid among the opponents: earlier, a bump from one of them may have the view tilted with the
// car, in one build and not in another.)
const char* const kMoments[] = {"26", "27", "28", "29", "30", "36", "40"};

// What may differ: nothing. (The depth pass ends where the walk meets a blended pass that writes
// depth, the banners', so everything drawn after one draws as before.)
constexpr long kMostPixelsDiffering = 0;

struct PictureRun {
    kxtest::TempDir root;
    kxtest::TempDir out;
    std::unique_ptr<Game> game;
    std::string name;
};

fs::path PictureOf(const PictureRun& run, const char* moment) {
    return fs::path(KX_PICTURES_DIR) / ("race_" + run.name + "_" + moment + ".png");
}

TEST(DemoRacePictures, TheDepthPassDrawsTheReferenceFrame) {
    std::error_code ignored;
    fs::create_directories(KX_PICTURES_DIR, ignored);
    std::vector<std::unique_ptr<PictureRun>> runs;
    for (const char* name : {"reference", "depth_pass"}) {
        auto run = std::make_unique<PictureRun>();
        run->name = name;
        std::error_code ec;
        fs::copy(KX_DATA_DIR, run->root.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        ASSERT_FALSE(ec) << ec.message();
        // The moments are chosen in the race at Normal: where the cars stand then.
        ASSERT_TRUE(demogame::SetLevel(run->root.Path(), demogame::kNormalLevel));
        std::string capture;
        for (const char* moment : kMoments) {
            fs::remove(PictureOf(*run, moment), ignored);
            capture += (capture.empty() ? "" : ",") + std::string(moment) + ":" + PictureOf(*run, moment).string();
        }
        std::map<std::string, std::string> env = {
            {"KORVAXA_FIXED_STEP", "1"},
            // Scripts write only inside the game root.
            {"KORVAXA_AUTOPLAY", "autoplay_result.txt"},
            {"KORVAXA_CAPTURE", capture},
            {"KORVAXA_REFERENCE_RENDER", run->name == "reference" ? "1" : "0"},
        };
        run->game = std::make_unique<Game>(run->root.Path(), env, run->out.Path() + "/stderr.txt", "640x480");
        runs.push_back(std::move(run));
    }
    // The games are stopped once their last pictures are written; the rest of the race is the
    // autoplay test's.
    const auto limit = std::chrono::steady_clock::now() + demogame::kGameWallLimit;
    std::vector<bool> done(runs.size(), false);
    while (std::chrono::steady_clock::now() < limit &&
           std::count(done.begin(), done.end(), true) < static_cast<long>(runs.size())) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (done[i]) continue;
            if (runs[i]->game->Poll()) {
                done[i] = true;
            } else if (fs::exists(PictureOf(*runs[i], kMoments[std::size(kMoments) - 1]))) {
                runs[i]->game->Signal(SIGTERM);
                runs[i]->game->Wait(std::chrono::seconds(60));
                done[i] = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (const auto& run : runs) {
        const std::string err = ReadWhole(fs::path(run->out.Path()) / "stderr.txt");
        for (const char* report : {"AddressSanitizer", "runtime error:"})
            EXPECT_EQ(err.find(report), std::string::npos) << run->name << ":\n" << err;
    }
    for (const char* moment : kMoments) {
        SCOPED_TRACE(std::string("at ") + moment + " s");
        Picture reference, shaded;
        ASSERT_TRUE(reference.Load(PictureOf(*runs[0], moment)))
            << ReadWhole(fs::path(runs[0]->out.Path()) / "stderr.txt");
        ASSERT_TRUE(shaded.Load(PictureOf(*runs[1], moment)))
            << ReadWhole(fs::path(runs[1]->out.Path()) / "stderr.txt");
        ASSERT_EQ(reference.width, 640);
        ASSERT_EQ(reference.height, 480);
        ASSERT_EQ(shaded.width, reference.width);
        ASSERT_EQ(shaded.height, reference.height);
        long differing = 0;
        int largest = 0;
        for (int y = 0; y < reference.height; ++y)
            for (int x = 0; x < reference.width; ++x) {
                int most = 0;
                for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(reference.At(x, y)[c] - shaded.At(x, y)[c]));
                if (most == 0) continue;
                ++differing;
                largest = std::max(largest, most);
            }
        std::printf("at %s s: %ld pixels differ, by at most %d\n", moment, differing, largest);
        EXPECT_LE(differing, kMostPixelsDiffering);
        // The pictures are of the race, not of an empty or black screen: the sky and the road are
        // there.
        long sky = 0;
        for (int x = 0; x < reference.width; ++x) {
            const unsigned char* q = shaded.At(x, 90);
            if (q[2] > 150 && q[2] > q[0]) ++sky;
        }
        EXPECT_GT(sky, reference.width / 2);
    }
}

} // namespace
