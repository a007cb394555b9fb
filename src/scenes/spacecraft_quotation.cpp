// Spacecraft quotation: a picture whose darkest colours fade in, a fade to black, then a second
// picture whose empty background fills with shimmering dots under a five-line quotation and its
// credit; after six seconds the caption dissolves pixel by pixel. About 12 seconds.
#include <cstdint>

#include "driver/datastream.h"
#include "driver/random.h"
#include "driver/timer.h"
#include "gfx/cmp.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"

namespace {

constexpr std::uint16_t kPictureA = 37252;
constexpr std::uint16_t kPictureB = 64768;  // stored raw
constexpr int kFadedLast = 14;              // entries 0-14 of picture A fade in
constexpr std::uint32_t kHoldTicks = 25;
constexpr int kDotFirst = 27, kDotColours = 100;  // dots in 27-126
constexpr int kRotateFirst = 32, kRotateLast = 127;
constexpr std::uint32_t kShimmerTicks = 300;
constexpr std::uint32_t kDissolveTicks = 150;

struct CaptionLine {
  const char* text;
  std::int16_t x, y;
};
constexpr CaptionLine kCaption[] = {
    {"i'm telling you there", 10, 5},   {"are other spacecraft ", 10, 30},
    {"out there (...) They're", 10, 55}, {"on the moon watching ", 10, 80},
    {"us.", 10, 105},                   {"Tobin garskell", 125, 127},
};

}  // namespace

void SpacecraftQuotation() {
  ReadBlock(kPictureA);
  DecodeCmp(Screen1, kPictureA, true);
  for (int i = 0; i <= kFadedLast; ++i) SetDacColor(static_cast<std::uint8_t>(i), 0, 0, 0);
  CopyScreen(Screen1, kFrameBuffer);
  for (int k = 0; k <= 63; ++k) {
    ShowCapped(0, kFadedLast, CurrentPalette, k);
    if (k % 2 == 0) WaitRetrace(1);
  }
  WaitTicks(kHoldTicks);
  for (int k = 63; k >= 0; --k) {
    ShowCapped(0, 255, CurrentPalette, k);
    if (k % 2 == 0) WaitRetrace(1);
  }

  ReadBlock(kPictureB);
  DecodeCmp(Screen2, kPictureB, true);
  SetColorsFromText(220, 235);
  SetColor(255, 60, 0, 0);
  for (std::uint16_t offset = 0; offset < kScreenBytes; ++offset) {
    if (GetPixel(Screen2, offset) == 0) {
      SetPixel(Screen2, offset, static_cast<std::uint8_t>(kDotFirst + Random(kDotColours)));
    }
  }
  CopyScreen(Screen2, Screen1);
  for (const CaptionLine& line : kCaption) DrawBigText(Screen2, line.x, line.y, line.text);
  CopyScreen(Screen2, kFrameBuffer);

  TickCount = 0;
  while (TickCount < kShimmerTicks) {
    RotatePalette(kRotateFirst, kRotateLast);
    WaitRetrace(1);
  }

  TickCount = 0;
  while (TickCount < kDissolveTicks) {
    const int y = Random(kScreenHeight);
    const int x = Random(kScreenWidth);
    const auto offset = static_cast<std::uint16_t>(y * kScreenWidth + x);
    if (GetPixel(kFrameBuffer, offset) >= kFirstCaptionColour) {
      SetPixel(kFrameBuffer, offset, GetPixel(Screen1, offset));
    }
    if (y == 100 && x > 170) {
      RotatePalette(kRotateFirst, kRotateLast);
      WaitRetrace(1);
    }
  }
  CopyScreen(Screen1, kFrameBuffer);
}
