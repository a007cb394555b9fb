// Shaking framed picture: in unchained mode a 640-pixel-wide virtual screen holds a picture in
// a frame cut from a second picture; the visible window jolts to random nearby positions every
// frame, and after a hundred jolts random dots rain over picture and frame. Five seconds
// (250 ticks) from the first jolt.
#include <cstdint>

#include "core/datastream.h"
#include "core/random.h"
#include "core/timer.h"
#include "formats/frame_sheet.h"
#include "gfx/cmp.h"
#include "gfx/gfx.h"
#include "gfx/unchained.h"
#include "rtl/rtl.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"

namespace {

constexpr std::uint16_t kPicture = 55724;
constexpr std::uint16_t kFrameSheet = 20380;
constexpr std::uint8_t kVirtualWidth = 80;  // 640 virtual pixels
constexpr int kFrameColoursLast = 50;
constexpr std::uint32_t kSceneTicks = 250;
constexpr int kStepsBeforeDots = 100;
constexpr int kDotsPerStep = 1000;

// A rectangle of Screen1 (inclusive) copied to virtual pixel (column + dx, row + dy).
struct Copy {
  int first_column, last_column, first_row, last_row, dx, dy;
};
constexpr Copy kPictureCopy = {0, 319, 0, 199, 160, 100};
// Part n of the frame sheet to (column + dx, row + dy).
constexpr Copy Place(int n, int dx, int dy) {
  const formats::frame_sheet::Part& p = formats::frame_sheet::kParts[n];
  return {p.x0, p.x1, p.y0, p.y1, dx, dy};
}
constexpr Copy kBottomBar = Place(2, 136, 254);
// In this order: the top bar, the bottom bar (its first row once more just above it), the left
// bar, the right bar.
constexpr Copy kFrameCopies[] = {
    Place(0, 136, 81),
    Place(1, 450, 59),
    kBottomBar,
    {kBottomBar.first_column, kBottomBar.last_column, kBottomBar.first_row, kBottomBar.first_row, 136, 253},
    Place(3, 399, 276),
    Place(4, 136, 14),
    Place(5, 109, 144),
    Place(6, 423, 14),
    Place(7, 395, 143),
};

void CopyToVirtual(const Copy& c) {
  for (int r = c.first_row; r <= c.last_row; ++r) {
    for (int col = c.first_column; col <= c.last_column; ++col) {
      const std::uint8_t v = GetPixel(Screen1, PixelOffset(col, r));
      PutPixelUnchained(static_cast<std::uint16_t>(col + c.dx), static_cast<std::uint16_t>(r + c.dy), v);
    }
  }
}

}  // namespace

void ShakingPicture() {
  LogicalWidth = kVirtualWidth;
  InitUnchained();
  for (int i = 0; i < 256; ++i) SetColor(static_cast<std::uint8_t>(i), 0, 0, 0);
  ReadBlock(kPicture);
  DecodeCmp(Screen1, kPicture, true);
  SetStartAddress(40, 100);
  CopyToVirtual(kPictureCopy);
  ReadBlock(kFrameSheet);
  DecodeCmp(Screen1, kFrameSheet, false);
  for (const Copy& c : kFrameCopies) CopyToVirtual(c);
  SetColorsFrom(CurrentPalette, 0, kFrameColoursLast);

  TickCount = 0;
  int step = 0;
  do {
    ++step;
    const int byte_column = 37 + Random(5);
    const int line = 90 + Random(20);
    SetStartAddress(static_cast<std::uint16_t>(byte_column), static_cast<std::uint16_t>(line));
    WaitRetrace(1);
    if (step == kStepsBeforeDots + 1) rtl::NoteMark("ShakingDotsFrom", step);
    if (step > kStepsBeforeDots) {
      for (int d = 0; d < kDotsPerStep; ++d) {
        const int x = 130 + Random(380);
        const int y = 75 + Random(250);
        const int colour = Random(50);
        PutPixelUnchained(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                          static_cast<std::uint8_t>(colour));
      }
    } else {
      WaitRetrace(100);
    }
  } while (TickCount < kSceneTicks);
  rtl::NoteMark("ShakingSteps", step);

  SetMode13h();
}
