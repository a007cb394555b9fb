// CMP pictures: a palette and a run-length coding of 320x200 pixels. A blob of exactly
// kRawSize bytes is raw instead (a 768-byte palette and the plain pixels); the size alone
// tells the two kinds apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/picture.h"

namespace formats::cmp {

inline constexpr int kWidth = kPictureWidth;
inline constexpr int kHeight = kPictureHeight;
inline constexpr std::size_t kPixels = kPicturePixels;

// Raw blobs: palette of 256 RGB triples (6-bit), then the pixels row by row.
inline constexpr std::size_t kRawSize = kPictureRawSize;
inline constexpr std::size_t kRawPaletteBytes = kPictureRawPaletteBytes;

// Compressed blobs: palette of 256 entries of four bytes (R, G, B, ignored), then pairs
// (count 0-255, value) as runs in reading order; a last odd byte is ignored.
inline constexpr std::size_t kPaletteBytes = 1024;
inline constexpr std::size_t kPaletteEntryBytes = 4;
inline constexpr int kMaxRun = 255;

// Pairs a compressed blob of `size` bytes holds.
constexpr std::size_t PairCount(std::size_t size) { return size < kPaletteBytes ? 0 : (size - kPaletteBytes) / 2; }

}  // namespace formats::cmp
