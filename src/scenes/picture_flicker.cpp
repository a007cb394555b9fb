// Picture flicker: the eight Bank3 pictures rise out of black and sink back one by one, then
// flicker in random order in three runs of 75: in their own colours, with the red of entries
// 50-64 raised, and with entries 0-15 black. About 20 seconds.
#include <algorithm>
#include <cstdint>

#include "banks/banks.h"
#include "core/random.h"
#include "core/timer.h"
#include "gfx/gfx.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"

namespace {

constexpr int kPictures = 8;
constexpr int kRaisedLast = 65;                 // entries 0-65 rise and sink
constexpr int kCopyFirst = 50, kCopyLast = 64;  // copies of entries 0-14
constexpr int kRunLength = 75;
constexpr std::uint32_t kHoldTicks = 3;
constexpr int kRedBoost = 20;

int previous_picture = -1;

void PictureRise() {
  for (int k = 0; k <= 25; ++k) {
    ShowCapped(0, kRaisedLast, CurrentPalette, 2 * k);
    if (k % 2 == 0) WaitRetrace(1);
  }
}

void PictureSink() {
  for (int k = 25; k >= 0; --k) {
    ShowCapped(0, kRaisedLast, CurrentPalette, 2 * k);
    if (k % 2 == 0) WaitRetrace(1);
  }
}

void RandomRun() {
  for (int count = 0; count < kRunLength; ++count) {
    const int r = RandomOtherThan(previous_picture, kPictures);
    previous_picture = r;
    WaitRetrace(1);
    BankToScreen(Bank3, r, kFrameBuffer);
    WaitRetrace(1);
    WaitTicks(kHoldTicks);
  }
}

}  // namespace

void PictureFlicker() {
  previous_picture = -1;
  for (int i = 0; i <= 100; ++i) SetDacColor(static_cast<std::uint8_t>(i), 0, 0, 0);
  SetColorsFrom(PicturePalette, 0, 255);

  for (int p = 0; p < kPictures; ++p) {
    BankToScreen(Bank3, p, kFrameBuffer);
    for (int i = kCopyFirst; i <= kCopyLast; ++i) {
      std::copy_n(CurrentPalette + (i - kCopyFirst) * 3, 3, CurrentPalette + i * 3);
      SetColorsFrom(CurrentPalette, i, i);
    }
    PictureRise();
    PictureSink();
  }
  ClearScreen(kFrameBuffer, 0);
  SetColorsFromText(220, 235);
  SetColorsFrom(CurrentPalette, 0, 64);

  RandomRun();
  for (int i = kCopyFirst; i <= kCopyLast; ++i) {
    const std::uint8_t* rgb = CurrentPalette + i * 3;
    SetColor(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(std::min(rgb[0] + kRedBoost, 63)), rgb[1], rgb[2]);
  }
  RandomRun();
  for (int i = 0; i <= 15; ++i) SetColor(static_cast<std::uint8_t>(i), 0, 0, 0);
  RandomRun();
  ClearScreen(kFrameBuffer, 0);
}
