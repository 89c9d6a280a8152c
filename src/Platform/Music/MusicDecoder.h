#pragma once
// The music decoder: a file libsndfile reads (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3) opened from
// a descriptor, checked for what the player can play, and decoded piece by piece into 16-bit
// samples of one or two channels (a many-channel file keeps its front pair). The player streams
// through it; the fuzz target feeds it files as the player would.

#include <sndfile.h>

#include <vector>

namespace Platform::Music {

// The frames the player decodes at a time.
constexpr sf_count_t kMusicFramesPerPiece = 8192;

// Opens the stream of a regular file's descriptor (the descriptor stays the caller's to close).
// Null when libsndfile cannot read it, or it has no channels or a sample rate no output plays.
SNDFILE* OpenMusicStream(int fd, SF_INFO& info);

// The channels a decoded piece has: 1 for a mono file, 2 otherwise.
inline int MusicOutputChannels(const SF_INFO& info) { return info.channels == 1 ? 1 : 2; }

// Decodes up to `frames` frames into `out` (resized to hold them), as
// MusicOutputChannels(info) interleaved 16-bit samples each: the frames decoded, 0 at the end
// (or on a decoding error).
sf_count_t DecodeMusicPiece(SNDFILE* file, const SF_INFO& info, std::vector<short>& out,
                            sf_count_t frames = kMusicFramesPerPiece);

} // namespace Platform::Music
