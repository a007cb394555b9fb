// Renders a module the way the show plays it on the sound chip, for listening without the show:
// the loader's reading of the file (sample bytes as 16-bit words, the zeroed 21-byte tail, loops
// four words early, attenuation from each note's effect parameter) and the sequencer's playing
// (only notes, speed 6, a row every 120 ms, voices centred). Reverb and chorus are left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace music {

inline constexpr int kRenderRate = 44100;
inline constexpr int kSamplesPerRow = kRenderRate * 6 / 50;  // 5292

// Interleaved 16-bit stereo at 44.1 kHz: `positions` song positions from `first_position`
// (1-based), following the order list (0 = the whole song once, from position 1).
// Throws std::invalid_argument on a module too short or without the "M.K." signature.
std::vector<std::int16_t> RenderModule(const std::vector<std::uint8_t>& module, int first_position = 1,
                                       int positions = 0);

// A RIFF WAVE file of interleaved 16-bit stereo.
std::vector<std::uint8_t> WavFile(const std::vector<std::int16_t>& stereo, int rate = kRenderRate);

}  // namespace music
