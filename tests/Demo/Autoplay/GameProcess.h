#pragma once
// The real game run by the demo's tests: started in a copy of the demo game root, headless (see
// support/GameProcess.h), with the environment a test gives it, its output into a file; and the
// readers of what it leaves behind. The game is this build's (the sanitizer build, in the test
// command), or the optimised build's that KX_RACE_GAME names (see kx_discover_tests).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/GameProcess.h"

// stb's picture reader, its functions private to each test program that includes this.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace demogame {

namespace fs = std::filesystem;

inline std::string ReadWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The game's executable: this build's, or the optimised one KX_RACE_GAME names. Either plays this
// build's game root, which the same generator writes.
inline std::string GameProgram() {
    const char* optimised = std::getenv("KX_RACE_GAME");
    return optimised && *optimised ? optimised : KX_GAME_EXECUTABLE;
}

// The difficulty levels of the main menu by their "cam_speed" setting.
constexpr int kEasyLevel = 2;
constexpr int kNormalLevel = 3;
constexpr int kHardLevel = 5;

// Starts a copied game root on a difficulty level the way a player's choice is kept: its
// config.cfg's "cam_speed" line says it.
inline bool SetLevel(const fs::path& root, int camSpeed) {
    const fs::path file = root / "config.cfg";
    std::string text;
    bool found = false;
    for (const std::string& line : Lines(ReadWhole(file))) {
        const bool level = line.rfind("cam_speed", 0) == 0;
        found = found || level;
        text += (level ? "cam_speed = " + std::to_string(camSpeed) : line) + "\n";
    }
    if (!found) text += "cam_speed = " + std::to_string(camSpeed) + "\n";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// The difficulty level a game root's config.cfg holds ("cam_speed"), or -1 without one.
inline int ConfigLevel(const fs::path& root) {
    for (const std::string& line : Lines(ReadWhole(root / "config.cfg"))) {
        int level = 0;
        if (std::sscanf(line.c_str(), "cam_speed = %d", &level) == 1) return level;
    }
    return -1;
}

// "key=value" lines.
inline std::map<std::string, std::string> ResultFields(const std::string& text) {
    std::map<std::string, std::string> fields;
    for (const std::string& line : Lines(text)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

// The game played at "--play <size> --windowed" in `root`, its output into `stderrPath`.
class Game : public kxtest::GameProcess {
public:
    Game(const std::string& root, const std::map<std::string, std::string>& env, const std::string& stderrPath,
         const std::string& size = "320x240", const std::string& program = GameProgram())
        : GameProcess(program, root, {"--play", size, "--windowed"}, env, stderrPath) {}
};

// A picture the game captured, as 8-bit RGB.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool Load(const fs::path& file) {
        int channels = 0;
        stbi_uc* pixels = stbi_load(file.string().c_str(), &width, &height, &channels, 3);
        if (!pixels) return false;
        rgb.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 3);
        stbi_image_free(pixels);
        return true;
    }
    const unsigned char* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// How long a test waits for its games on the wall clock. A guard against a game that never ends,
// not a measure: the games run on the fixed clock (KORVAXA_FIXED_STEP), so what they do does not
// depend on how fast the machine is, and this is far above what the slowest test (the autoplay's
// two runs side by side, about five minutes on two cores of a busy machine) needs in a sanitizer
// build on a machine four times as loaded. The tests' CTest limit is above it.
constexpr std::chrono::seconds kGameWallLimit(1800);

// Polls the games until all have ended or the wall-clock limit has passed; answers for each how
// long it ran (the limit for one that has not ended).
inline std::vector<std::chrono::steady_clock::duration> WaitForGames(const std::vector<Game*>& games,
                                                                     std::chrono::seconds limit) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::chrono::steady_clock::duration> took(games.size(), limit);
    std::vector<bool> done(games.size(), false);
    while (std::chrono::steady_clock::now() < start + limit) {
        bool all = true;
        for (std::size_t i = 0; i < games.size(); ++i) {
            if (!done[i] && games[i]->Poll()) {
                done[i] = true;
                took[i] = std::chrono::steady_clock::now() - start;
            }
            all = all && done[i];
        }
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return took;
}

} // namespace demogame
