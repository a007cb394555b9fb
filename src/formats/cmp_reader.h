// Reading a picture block back: the run-length blob (or the raw picture) to its palette and pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/cmp.h"
#include "formats/picture.h"

namespace formats {

// A blob read back, for the checker and the exporter: the palette and the pixels, with
// how many pixels the runs reached (a complete picture reaches 64000) and whether any run
// went past the end.
struct DecodedBlob {
  Palette palette{};
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(formats::cmp::kPixels, 0);
  std::size_t covered = 0;
  bool overrun = false;
};
DecodedBlob DecodeBlob(std::span<const std::uint8_t> blob);

}  // namespace formats
