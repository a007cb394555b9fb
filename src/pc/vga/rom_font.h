// The video BIOS's 8x16 character set in CP437 order: 16 bytes per character, one per scan
// line from the top, bit 7 the leftmost dot. Generated at build time from Debian's console-data
// font (a dump of the VGA ROM shapes, GPL-2.0).
#pragma once

#include <cstdint>

namespace pc::vga {

extern const std::uint8_t kRomFont8x16[256 * 16];

}  // namespace pc::vga
