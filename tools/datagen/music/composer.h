// The song: a dark, driving D-minor track on four channels (drums, bass, chords, lead), composed
// from a table of patterns, each a chord progression over four bars plus a style per channel, and
// an order list that follows the show: intro, first theme, development with a breakdown, second
// theme, extensions for slow machines, and from position 49 a half-time finale.
#pragma once

#include <cstdint>
#include <vector>

#include "music/module_writer.h"

namespace music {

// The position (1-based) the show jumps to for its last part.
inline constexpr int kFinalePosition = 49;

struct Song {
  std::vector<std::uint8_t> orders;  // pattern per song position, position 1 first
  std::vector<Pattern> patterns;
};

Song ComposeSong();

// Note index 0..35 (C-1 .. B-3) of a tracker note name such as "D-2" or "A#1".
int NoteIndex(const char* name);

}  // namespace music
