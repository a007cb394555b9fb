// DecodeCmp on any blob: the input is the read buffer's contents and its length the block
// size (64768 decodes as raw). Decoded into a virtual screen and into the frame buffer.
#include <algorithm>
#include <cstring>

#include "gfx/cmp.h"
#include "gfx/gfx.h"
#include "rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Pc pc;
  fuzz::Guarded([&] {
    InitVirtualScreens();
    SetMode13h();
    const std::size_t n = std::min<std::size_t>(size, kVirtualScreenBytes);
    std::memcpy(rtl::RamPtr(Screen3), data, n);
    const auto block = static_cast<std::uint32_t>(n);
    DecodeCmp(Screen1, block, false);
    DecodeCmp(kFrameBuffer, block, true);
  });
  return 0;
}
