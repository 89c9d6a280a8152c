#include "Platform/Music/MusicDecoder.h"

namespace Platform::Music {

namespace {
// Far above any rate an output plays, and low enough that a piece's duration stays sensible.
constexpr int kMaxSampleRate = 384000;
// libsndfile caps channels itself; this keeps a piece's buffer bounded whatever it answers.
constexpr int kMaxChannels = 256;
} // namespace

SNDFILE* OpenMusicStream(int fd, SF_INFO& info) {
    info = SF_INFO{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!file) return nullptr;
    if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1 || info.samplerate > kMaxSampleRate) {
        sf_close(file);
        return nullptr;
    }
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return file;
}

sf_count_t DecodeMusicPiece(SNDFILE* file, const SF_INFO& info, std::vector<short>& out, sf_count_t frames) {
    const int channels = info.channels;
    if (!file || channels < 1 || frames <= 0) return 0;
    out.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    const sf_count_t decoded = sf_readf_short(file, out.data(), frames);
    if (decoded <= 0) return 0;
    if (channels > 2) {
        // Only the front pair of a many-channel file is kept.
        for (sf_count_t i = 0; i < decoded; ++i) {
            out[i * 2] = out[i * channels];
            out[i * 2 + 1] = out[i * channels + 1];
        }
    }
    out.resize(static_cast<std::size_t>(decoded) * static_cast<std::size_t>(MusicOutputChannels(info)));
    return decoded;
}

} // namespace Platform::Music
