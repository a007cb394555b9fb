// The picture every block of the data file is made of: 320x200 pixels of one byte each, row by
// row, and its raw form, a palette of 256 six-bit RGB triples followed by the pixels. The
// program's virtual screens hold exactly the raw form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace formats {

inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 200;
inline constexpr std::size_t kPicturePixels = 64000;
inline constexpr std::size_t kPictureRawPaletteBytes = 768;
inline constexpr std::size_t kPictureRawSize = kPictureRawPaletteBytes + kPicturePixels;

// A palette entry, each component six bits (0-63), and a picture's 256 of them.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
using Palette = std::array<Rgb, 256>;

static_assert(kPicturePixels == std::size_t{kPictureWidth} * kPictureHeight);
static_assert(kPictureRawSize == 64768);

}  // namespace formats
