// The picture every block of the data file is made of: 320x200 pixels of one byte each, row by
// row, and its raw form, a palette of 256 six-bit RGB triples followed by the pixels. The
// program's virtual screens hold exactly the raw form.
#pragma once

#include <cstddef>

namespace formats {

inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 200;
inline constexpr std::size_t kPicturePixels = 64000;
inline constexpr std::size_t kPictureRawPaletteBytes = 768;
inline constexpr std::size_t kPictureRawSize = kPictureRawPaletteBytes + kPicturePixels;

static_assert(kPicturePixels == std::size_t{kPictureWidth} * kPictureHeight);
static_assert(kPictureRawSize == 64768);

}  // namespace formats
