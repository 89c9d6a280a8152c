// Runs a fuzz target over files and folders of inputs, as the test suite replays every corpus:
// `fuzz_replay <target> <file or folder>...`. Each file is one input; a folder's files run in name
// order. Without libFuzzer, a fault shows as the sanitizers report it; a path that holds no input
// at all fails, so a corpus moved away is not mistaken for one that passes, and so does a target
// name the program does not hold.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ReplayTargets.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const ReplayTarget* target = nullptr;
    for (const ReplayTarget* t = kReplayTargets; argc > 1 && t->name; ++t)
        if (std::string_view(t->name) == argv[1]) target = t;
    if (!target) {
        std::fprintf(stderr, "replay: usage: fuzz_replay <target> <file or folder>...; the targets:\n");
        for (const ReplayTarget* t = kReplayTargets; t->name; ++t) std::fprintf(stderr, "  %s\n", t->name);
        return 2;
    }
    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        const fs::path path(argv[i]);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::recursive_directory_iterator(path, error))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (fs::is_regular_file(path, error)) {
            inputs.push_back(path);
        } else {
            std::fprintf(stderr, "replay: no input at %s\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no input given\n");
        return 2;
    }
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "replay: cannot read %s\n", input.c_str());
            return 2;
        }
        std::fprintf(stderr, "replay: %s\n", input.c_str());
        // A copy of exactly the input's size, so a read one byte past its end is caught.
        const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        target->run(data.get(), bytes.size());
    }
    std::printf("replay: %zu inputs run\n", inputs.size());
    return 0;
}
