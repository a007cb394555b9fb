// Shaking framed picture: in unchained mode a 640-pixel-wide virtual screen holds a picture in
// a frame cut from a second picture; the visible window jolts to random nearby positions every
// frame, and after a hundred jolts random dots rain over picture and frame. Five seconds
// (250 ticks) from the first jolt.
#include <cstdint>

#include "core/datastream.h"
#include "core/random.h"
#include "core/timer.h"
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
constexpr Copy kFrameCopies[] = {
    {0, 319, 0, 20, 136, 81},    {0, 52, 22, 42, 450, 59},      // top bar
    {0, 319, 45, 64, 136, 254},  {0, 319, 45, 45, 136, 253},    // bottom bar
    {55, 103, 22, 42, 399, 276},                                //
    {0, 25, 67, 196, 136, 14},   {27, 52, 67, 173, 109, 144},   // left bar
    {54, 79, 67, 196, 423, 14},  {82, 107, 67, 173, 395, 143},  // right bar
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

  SetMode13h();
}
