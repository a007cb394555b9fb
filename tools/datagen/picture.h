// A 320x200 indexed picture with its 256-entry palette of 6-bit components.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/cmp.h"
#include "formats/picture.h"

namespace datagen {

using formats::Palette;
using formats::Rgb;

struct Picture {
  Palette palette{};
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(formats::cmp::kPixels, 0);

  std::uint8_t& at(int x, int y) { return pixels[y * formats::cmp::kWidth + x]; }
  std::uint8_t at(int x, int y) const { return pixels[y * formats::cmp::kWidth + x]; }
};

// 8-bit component to 6-bit, rounded.
constexpr std::uint8_t To6(int v8) { return static_cast<std::uint8_t>((v8 * 63 + 127) / 255); }
constexpr Rgb Rgb8(int r, int g, int b) { return {To6(r), To6(g), To6(b)}; }

// Entries first..last (inclusive) as a smooth blend through the given 6-bit key colours,
// spaced evenly.
void Ramp(Palette& pal, int first, int last, const std::vector<Rgb>& keys);

}  // namespace datagen
