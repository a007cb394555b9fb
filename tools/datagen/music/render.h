// The song as the show plays it (player::RenderSong, the program's own loader and sequencer on the
// emulated card) and the WAVE file it is exported in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/song_player.h"

namespace music {

using player::RenderSong;

inline constexpr int kRenderRate = 44100;
inline constexpr int kSamplesPerRow = kRenderRate * 6 / 50;  // 5292

// A RIFF WAVE file of interleaved 16-bit stereo.
std::vector<std::uint8_t> WavFile(const std::vector<std::int16_t>& stereo, int rate = kRenderRate);

}  // namespace music
