// Plays a module the way the show does, for listening without the show: the program's own module
// loader and sequencer on an emulated PC with the sound card, brought up with the driver's
// equaliser, reverb and chorus presets, rendered by the card's chip model.
#pragma once

#include <cstdint>
#include <vector>

namespace player {

// Interleaved 16-bit stereo at 44.1 kHz from the start of the music: `positions` song positions
// from `first_position` (1-based; the sequencer jumps there as the show's scene does), following
// the order list (positions 0: the order list once through from position 1), then the card
// released and its effects left to ring out for `tail_seconds`. Throws std::invalid_argument
// with the program's own message when the loader rejects the module or runs out of it.
std::vector<std::int16_t> RenderSong(const std::vector<std::uint8_t>& module, int first_position = 1, int positions = 0,
                                     double tail_seconds = 2.0);

}  // namespace player
