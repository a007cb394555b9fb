// One displayed frame as the VGA card latches it at the end of the display period.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/clock.h"

namespace pc::vga {

struct Frame {
  int width = 0;                      // 640 or 720 in text mode; 320 in the 256-colour modes
  int height = 0;                     // 400 in text mode; 200 in the 256-colour modes
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row by row
  Nanos time_ns = 0;                  // emulated time of the latch
  std::string mode;                   // "text", "13h", "unchained", "block", ...
  std::uint64_t hash = 0;             // stable hash of width, height and pixels
};

}  // namespace pc::vga
