// Scrolling letters: a picture with "!?" in its corner while the right half fills with a column
// of random small capitals that changes every frame and crawls upward, one entry pulsing dark
// red (eight seconds); then an animation shown frame by frame, each frame held and blanked by a
// short black flash.
#include <cstdint>
#include <string>

#include "banks/fli.h"
#include "core/datastream.h"
#include "core/random.h"
#include "core/timer.h"
#include "gfx/cmp.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"

namespace {

constexpr std::uint16_t kPicture = 17980;
constexpr std::uint32_t kAnimation = 327501;
constexpr std::uint32_t kLettersTicks = 400;
constexpr std::int16_t kLettersX = 158;
constexpr int kLetterLines = 26;  // lines -1..24
constexpr int kLettersPerLine = 23;
constexpr std::uint8_t kPulseEntry = 255;
constexpr int kPulseStart = 35, kPulseHigh = 37, kPulseLow = 20;
constexpr int kFramesShown = 18;
constexpr std::uint32_t kFrameHoldTicks = 7, kBlankTicks = 3;

}  // namespace

void ScrollingLetters() {
  SetColorsFrom(PicturePalette, 0, 14);
  ReadBlock(kPicture);
  DecodeCmp(kFrameBuffer, kPicture, true);
  SetColor(kPulseEntry, kPulseStart, 0, 0);
  CopyScreen(kFrameBuffer, Screen1);
  SetColorsFromText(220, 250);
  DrawBigText(kFrameBuffer, 5, 176, "!?");

  int frame = 0, scroll = 8, level = kPulseStart, direction = 1;
  std::string line(kLettersPerLine, ' ');
  TickCount = 0;
  while (TickCount < kLettersTicks) {
    ++frame;
    if (frame % 2 == 0) {
      level += direction;
      if (level > kPulseHigh || level < kPulseLow) direction = -direction;
      SetColor(kPulseEntry, static_cast<std::uint8_t>(level), 0, 0);
      WaitRetrace(1);
    }
    WaitRetrace(1);
    for (int r = -1; r < kLetterLines - 1; ++r) {
      for (char& ch : line) ch = static_cast<char>(Random(26) + 65);
      DrawSmallText(kFrameBuffer, kLettersX, static_cast<std::int16_t>(8 * r + scroll), line);
    }
    if (--scroll < 1) scroll = 8;
  }

  ClearScreen(Screen2, 0);
  FliLoad(kAnimation);
  WaitRetrace(1);
  for (int n = 0; n < kFramesShown; ++n) {
    FliNextFrame();
    WaitRetrace(1);
    WaitTicks(kFrameHoldTicks);
    WaitRetrace(1);
    CopyScreen(kFrameBuffer, Screen1);
    CopyScreen(Screen2, kFrameBuffer);
    WaitRetrace(1);
    WaitTicks(kBlankTicks);
    WaitRetrace(1);
    CopyScreen(Screen1, kFrameBuffer);
  }
  FliFree();
}
