// Letters and you: a picture fades in; in its top-right corner large random letters flicker one
// after another as if something were searching, then the word "you" stands there while the
// picture wears away from all four edges toward the centre. About 11 seconds.
#include "scenes/letters_and_you.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/datastream.h"
#include "core/random.h"
#include "core/timer.h"
#include "gfx/cmp.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"

namespace {

constexpr std::uint16_t kPicture = 26548;
constexpr int kFadedLast = 14;
constexpr std::uint32_t kSearchTicks = 400;
constexpr std::int16_t kLetterX = 290, kLetterY = 5;
constexpr int kBoxTop = 5, kBoxBottom = 35, kBoxLeft = 290, kBoxRight = 319;
constexpr std::int16_t kWordX = 275, kWordY = 5;
constexpr int kErosionSteps = 100;  // s = 0..100
constexpr int kBandDepth = 20;      // a band covers s - 20 .. s

// Lowers a picture pixel by one; 0 and the caption colours are left alone.
void Wear(int x, int y) {
  const std::uint16_t offset = PixelOffset(x, y);
  const std::uint8_t v = GetPixel(kFrameBuffer, offset);
  if (v >= 1 && v < kFirstCaptionColour) SetPixel(kFrameBuffer, offset, v - 1);
}

}  // namespace

void WearBands(int s) {
  for (int r = std::max(0, s - kBandDepth); r <= s; ++r) {
    for (int x = 0; x < kScreenWidth; ++x) {
      Wear(x, r);
      Wear(x, kScreenHeight - 1 - r);
    }
  }
  for (int c = std::max(0, s - kBandDepth); c <= s; ++c) {
    for (int y = 0; y < kScreenHeight; ++y) {
      Wear(c, y);
      Wear(kScreenWidth - 1 - c, y);
    }
  }
}

void LettersAndYou() {
  ReadBlock(kPicture);
  DecodeCmp(Screen1, kPicture, true);
  for (int i = 0; i <= kFadedLast; ++i) SetDacColor(static_cast<std::uint8_t>(i), 0, 0, 0);
  CopyScreen(Screen1, kFrameBuffer);
  rtl::NoteMark("LettersFadeStart", 0);
  for (int k = 0; k <= 63; ++k) {
    ShowCapped(0, kFadedLast, CurrentPalette, k);
    if (k % 4 == 0) WaitRetrace(1);
  }
  rtl::NoteMark("LettersFadeEnd", 64);
  SetColorsFromText(220, 235);

  TickCount = 0;
  int previous = -1;
  int shown = 0;
  do {
    ++shown;
    const int letter = RandomOtherThan(previous, 26);
    previous = letter;
    DrawBigText(kFrameBuffer, kLetterX, kLetterY, std::string(1, static_cast<char>('A' + letter)));
    WaitRetrace(1);
    WaitTickMultiple(4);
    for (int y = kBoxTop; y <= kBoxBottom; ++y) {
      const auto row = static_cast<std::uint16_t>(y * kScreenWidth);
      for (int x = kBoxLeft; x <= kBoxRight; ++x) {
        SetPixel(kFrameBuffer, row + x, GetPixel(Screen1, row + x));
      }
    }
  } while (TickCount < kSearchTicks);
  rtl::NoteMark("LettersShown", shown);

  DrawBigText(kFrameBuffer, kWordX, kWordY, "you");
  for (int s = 0; s <= kErosionSteps; ++s) {
    WearBands(s);
    if (s % 2 == 0) WaitRetrace(1);
  }
  ClearScreen(kFrameBuffer, 0);
}
