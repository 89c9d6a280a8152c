// A music file (Ogg Vorbis, WAV, FLAC or whatever the decoder takes) found through the game
// paths and opened from its descriptor as the music player opens it, decoded piece by piece to
// its end, then again from the start after a seek, as a looping track plays.

#include "FuzzSupport.h"
#include "Platform/Music/MusicDecoder.h"
#include "Platform/System/Paths.h"
#include "Platform/System/RegularFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {
// A few minutes of music at most: a small input that decodes for ever would be a hang.
constexpr sf_count_t kMaxFrames = sf_count_t(1) << 24;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kxfuzz::GameRoot& root = kxfuzz::GameRoot::Get();
    root.Clear();
    root.Write("Data/Music/fuzz.ogg", data, size);
    const auto real = Platform::GamePaths().Resolve("Data\\Music\\fuzz.ogg");
    if (!real) std::abort();
    const int fd = Platform::OpenRegularFile(*real);
    if (fd < 0) std::abort();
    SF_INFO info{};
    SNDFILE* file = Platform::Music::OpenMusicStream(fd, info);
    if (file) {
        const int channels = Platform::Music::MusicOutputChannels(info);
        if (channels != 1 && channels != 2) std::abort();
        std::vector<short> piece;
        for (int round = 0; round < 2; ++round) {
            sf_count_t total = 0;
            for (;;) {
                // Small pieces on the second round reach the decoder's buffer edges differently.
                const sf_count_t want = round == 0 ? Platform::Music::kMusicFramesPerPiece : 333;
                const sf_count_t frames = Platform::Music::DecodeMusicPiece(file, info, piece, want);
                if (frames <= 0) break;
                if (frames > want || piece.size() != static_cast<std::size_t>(frames * channels)) std::abort();
                total += frames;
                if (total > kMaxFrames) break;
            }
            sf_seek(file, 0, SEEK_SET);
        }
        sf_close(file);
    }
    ::close(fd);
    return 0;
}
