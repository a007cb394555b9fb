// Writes a four-channel 31-sample "M.K." module: header, order list, patterns and sample data,
// laid out as formats/module.h describes. Used for the show's song and for small test fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/module.h"

namespace music {

struct ModuleSample {
  std::string name;                // up to 22 characters
  std::vector<std::uint8_t> data;  // raw sample bytes, even length, at most 65534
  std::uint16_t loop_start = 0;    // words; 0 = one-shot (written with loop length 1)
  std::uint16_t loop_length = 0;   // words
  std::uint8_t volume = 64;
};

// 64 rows of 4 cells, row by row.
using Pattern = std::array<formats::module::Cell, formats::module::kRows * formats::module::kChannels>;

inline formats::module::Cell& At(Pattern& p, int row, int channel) {
  return p[static_cast<std::size_t>(row * formats::module::kChannels + channel)];
}

struct Module {
  std::string title;
  std::vector<ModuleSample> samples;  // sample 1 first; at most 31
  std::vector<std::uint8_t> orders;   // song positions 1.. in order; 1 to 128 entries
  std::vector<Pattern> patterns;      // every pattern an order names must exist
};

// Sample words as little-endian bytes, the way the chip receives them.
std::vector<std::uint8_t> WordsToBytes(const std::vector<std::int16_t>& words);
std::vector<std::int16_t> BytesToWords(const std::uint8_t* bytes, std::size_t count);

// Serialises the module. Throws std::invalid_argument on a module the format cannot hold
// (too many samples or orders, odd or oversized sample data, an order without its pattern).
std::vector<std::uint8_t> WriteModule(const Module& module);

// Size of the written module in bytes.
std::size_t ModuleSize(const Module& module);

}  // namespace music
