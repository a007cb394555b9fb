// CMP decoding from the read buffer. The size decides the kind: exactly 64768 bytes is raw,
// anything else compressed.
#include "gfx/cmp.h"

#include <algorithm>

#include "formats/cmp.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"

namespace cmp = formats::cmp;

void DecodeCmp(std::uint16_t screen, std::uint32_t size, bool show_palette) {
  const std::uint8_t* blob = rtl::RamPtr(Screen3);
  const bool raw = size == cmp::kRawSize;
  const std::uint32_t entry_bytes = raw ? 3 : cmp::kPaletteEntryBytes;
  // A blob shorter than its palette is taken as far as it goes; the read buffer holds whatever
  // the previous read left behind it, as it would on the original machine.
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) CurrentPalette[i * 3 + c] = blob[i * entry_bytes + c];
  }
  if (show_palette) {
    for (int i = 0; i < 256; ++i) {
      SetColor(static_cast<std::uint8_t>(i), CurrentPalette[i * 3], CurrentPalette[i * 3 + 1],
               CurrentPalette[i * 3 + 2]);
    }
  }
  if (raw) {
    rtl::Move(Screen3, cmp::kRawPaletteBytes, screen, 0, cmp::kPixels);
    return;
  }
  const std::size_t pairs = cmp::PairCount(std::min<std::uint32_t>(size, kVirtualScreenBytes));
  std::uint32_t pixel = 0;  // row * 320 + column of the next pixel
  std::size_t position = cmp::kPaletteBytes;
  for (std::size_t p = 0; p < pairs; ++p, position += 2) {
    const std::uint8_t count = blob[position];
    const std::uint8_t value = blob[position + 1];
    // Runs past the last pixel are dropped: the target is never written beyond its 64000 bytes.
    const std::uint32_t n = std::min<std::uint32_t>(count, cmp::kPixels - pixel);
    for (std::uint32_t k = 0; k < n; ++k, ++pixel) {
      PutPixel(screen, static_cast<std::uint16_t>(pixel / kScreenWidth),
               static_cast<std::uint16_t>(pixel % kScreenWidth), value);
    }
    if (pixel >= cmp::kPixels) break;
  }
}
