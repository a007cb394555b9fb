/*
 * Expands a picture blob into a palette and pixels without rejecting anything; the caller judges
 * it by covered and overrun.
 */
#include "formats/cmp_reader.h"

#include <algorithm>

namespace formats {

DecodedBlob DecodeBlob(std::span<const std::uint8_t> blob) {
  DecodedBlob d;
  if (blob.size() == cmp::kRawSize) {
    for (int i = 0; i < 256; ++i) d.palette[i] = {blob[3 * i], blob[3 * i + 1], blob[3 * i + 2]};
    std::copy(blob.begin() + cmp::kRawPaletteBytes, blob.end(), d.pixels.begin());
    d.covered = cmp::kPixels;
    return d;
  }
  // The bound keeps a blob shorter than its palette from being read past the end.
  for (int i = 0; i < 256 && 4 * i + 2 < static_cast<int>(blob.size()); ++i) {
    d.palette[i] = {blob[4 * i], blob[4 * i + 1], blob[4 * i + 2]};
  }
  const std::size_t pairs = cmp::PairCount(blob.size());
  std::size_t pos = 0;
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::uint8_t count = blob[cmp::kPaletteBytes + 2 * k];
    const std::uint8_t value = blob[cmp::kPaletteBytes + 2 * k + 1];
    for (int c = 0; c < count; ++c) {
      if (pos >= cmp::kPixels) {
        d.overrun = true;
        // Leaves this run alone; later pairs stop here too, so covered stays at 64000.
        break;
      }
      d.pixels[pos++] = value;
    }
  }
  d.covered = pos;
  return d;
}

}  // namespace formats
