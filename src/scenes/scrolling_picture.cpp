// Scrolling picture: in unchained mode a picture is laid twice, one copy under the other, its
// colours 1-14 fade in, and the window scrolls down over the two copies a line at a time,
// jumping back to the top after 160 lines. About eight seconds (350 ticks of scrolling).
#include <cstdint>

#include "core/datastream.h"
#include "core/timer.h"
#include "gfx/cmp.h"
#include "gfx/gfx.h"
#include "gfx/unchained.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"

namespace {

constexpr std::uint16_t kPicture = 23744;
constexpr std::uint8_t kVirtualWidth = 40;  // 320 virtual pixels
constexpr int kShownFirst = 1, kShownLast = 14;
constexpr std::uint32_t kHoldTicks = 25;
constexpr std::uint32_t kScrollTicks = 350;
constexpr std::uint16_t kCycleLines = 160;
constexpr std::uint32_t kCycleStartTicks = 30;

}  // namespace

void ScrollingPicture() {
  ReadBlock(kPicture);
  DecodeCmp(Screen1, kPicture, true);
  SetColor(255, 0, 0, 0);
  LogicalWidth = kVirtualWidth;
  InitUnchained();
  for (int i = 0; i < 256; ++i) SetDacColor(static_cast<std::uint8_t>(i), 0, 0, 0);
  for (std::uint16_t copy_top : {std::uint16_t{0}, std::uint16_t{200}}) {
    for (std::uint16_t y = 0; y < kScreenHeight; ++y) {
      for (std::uint16_t x = 0; x < kScreenWidth; ++x) {
        PutPixelUnchained(x, static_cast<std::uint16_t>(y + copy_top), GetPixel(Screen1, PixelOffset(x, y)));
      }
    }
  }
  SetStartAddress(0, 0);
  for (int k = 0; k <= 63; ++k) {
    ShowCapped(kShownFirst, kShownLast, CurrentPalette, k);
    if (k % 2 == 0) WaitRetrace(1);
  }
  WaitTicks(kHoldTicks);

  std::uint16_t line = 0;
  TickCount = 0;
  do {
    ++line;
    SetStartAddress(0, line);
    if (line == 1) WaitTickMultiple(kCycleStartTicks);
    WaitRetrace(13);
    if (line == kCycleLines) line = 0;
  } while (TickCount < kScrollTicks);

  SetMode13h();
}
