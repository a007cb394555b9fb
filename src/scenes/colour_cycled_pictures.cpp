// Colour-cycled pictures: a short hold on eight muted stripes, then 200 flips through the Bank4
// pictures in random order while two palette ranges spin hundreds of times per picture, so the
// pictures shimmer in shuffled colours; in the middle stretch the first range darkens. Its
// length follows the speed of the DAC (about three seconds on the show's machine).
#include <algorithm>
#include <cstdint>

#include "banks/banks.h"
#include "core/random.h"
#include "core/timer.h"
#include "gfx/gfx.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"

namespace {

constexpr int kStripeFirstEntry = 241;
constexpr std::uint8_t kStripeColours[8][3] = {
    {51, 50, 44}, {40, 39, 33}, {31, 30, 25}, {45, 44, 39}, {36, 34, 29}, {24, 23, 17}, {22, 21, 16}, {8, 7, 1},
};
constexpr int kStripeWidth = 41;
constexpr std::uint32_t kHoldTicks = 25;
constexpr int kPictures = 10;
constexpr int kFlips = 200;
constexpr int kDarkFirst = 51, kDarkLast = 61;
constexpr int kSpins = 351;

}  // namespace

void ColourCycledPictures() {
  SetColorsFrom(PicturePalette, 0, 255);
  for (int s = 0; s < 8; ++s) {
    SetDacColor(static_cast<std::uint8_t>(kStripeFirstEntry + s), kStripeColours[s][0], kStripeColours[s][1],
                kStripeColours[s][2]);
  }
  for (int s = 1; s <= 8; ++s) {
    for (int x = kStripeWidth * (s - 1); x <= std::min(kStripeWidth * s, 319); ++x) {
      for (int y = 0; y < kScreenHeight; ++y) {
        PutPixel(Screen1, static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(x),
                 static_cast<std::uint8_t>(240 + s));
      }
    }
  }
  CopyScreen(Screen1, kFrameBuffer);
  WaitTicks(kHoldTicks);
  SetColorsFromText(220, 235);

  // Shuffle: entries already changed are read with their new colours.
  for (int i = 1; i <= 14; ++i) SetColorRgb(i, CurrentPalette + (1 + Random(11)) * 3);
  for (int i = 1; i <= 14; ++i) SetColorRgb(50 + i, CurrentPalette + i * 3);

  int previous = -1;
  for (int t = 1; t <= kFlips; ++t) {
    if (t >= kDarkFirst && t <= kDarkLast) {
      for (int i = 1; i <= 14; ++i) {
        const std::uint8_t* rgb = CurrentPalette + i * 3;
        const auto lower = [](std::uint8_t c) { return static_cast<std::uint8_t>(c <= 1 ? 0 : c - 1); };
        SetColor(static_cast<std::uint8_t>(i), lower(rgb[0]), lower(rgb[1]), lower(rgb[2]));
      }
    }
    const int p = RandomOtherThan(previous, kPictures);
    previous = p;
    BankToScreen(Bank4, p, kFrameBuffer);
    WaitRetrace(1);
    for (int n = 0; n < kSpins; ++n) {
      RotatePalette(1, 14);
      RotatePalette(50, 64);
    }
  }
  ClearScreen(kFrameBuffer, 0);
}
