// Scene 5, a scripture quotation (about 9 seconds). A raw picture whose black areas are filled
// with noise shows an eight-line quotation (Joel 2:30-31, King James wording fitted to the
// lines) with its citation. The noise shimmers by palette rotation for 6 seconds; then the text
// dissolves at random spots for 3 seconds, as fast as the machine allows, and whatever is left
// of it vanishes at once.
#include <cstdint>
#include <string_view>

#include "driver/datastream.h"
#include "driver/random.h"
#include "driver/timer.h"
#include "gfx/cmp.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"

namespace {

constexpr std::uint16_t kPictureBytes = 64768;  // raw: palette and plain pixels

struct Line {
  std::string_view text;
  int x;
  int y;
};

// Lengths, spaces and places are fixed: the citation sits right of centre and reaches row 199.
constexpr Line kLines[] = {
    {"i will shew wonders in", 10, 5},
    {"the heavens and earth", 10, 30},
    {"blood, and fire, and  ", 10, 55},
    {"pillars of smoke.     ", 10, 80},
    {"the sun shall be turned", 10, 105},
    {"to darkness, and the   ", 10, 130},
    {"moon...", 10, 155},
    {" joel 2:30, 31  ", 145, 173},
};

constexpr int kCaptionFirst = 220;
constexpr int kCaptionLast = 235;
constexpr std::uint8_t kRedEntry = 255;

constexpr std::uint16_t kNoiseRange = 100;
constexpr std::uint8_t kNoiseFirst = 27;  // noise takes 27-126
constexpr std::uint16_t kRotateFirst = 32;
constexpr std::uint16_t kRotateLast = 127;

constexpr std::uint32_t kShimmerTicks = 300;
constexpr std::uint32_t kDissolveTicks = 150;
constexpr int kDissolveRow = 100;    // a draw on this row right of column 170 also rotates
constexpr int kDissolveColumn = 170;

}  // namespace

void ScriptureQuotation() {
  ReadBlock(kPictureBytes);
  DecodeCmp(Screen2, kPictureBytes, true);
  SetColorsFromText(kCaptionFirst, kCaptionLast);
  SetColor(kRedEntry, 60, 0, 0);

  for (std::uint16_t p = 0; p < kScreenBytes; ++p) {
    if (GetPixel(Screen2, p) == 0) {
      SetPixel(Screen2, p, static_cast<std::uint8_t>(Random(kNoiseRange) + kNoiseFirst));
    }
  }
  CopyScreen(Screen2, Screen1);
  for (const Line& line : kLines) {
    DrawBigText(Screen2, static_cast<std::int16_t>(line.x), static_cast<std::int16_t>(line.y),
                line.text);
  }
  CopyScreen(Screen2, kFrameBuffer);

  TickCount = 0;
  do {
    RotatePalette(kRotateFirst, kRotateLast);
    WaitRetrace(1);
  } while (TickCount < kShimmerTicks);

  TickCount = 0;
  do {
    const int y = Random(kScreenHeight);
    const int x = Random(kScreenWidth);
    const auto p = static_cast<std::uint16_t>(y * kScreenWidth + x);
    if (GetPixel(kFrameBuffer, p) >= kFirstCaptionColour) {
      SetPixel(kFrameBuffer, p, GetPixel(Screen1, p));
    }
    if (y == kDissolveRow && x > kDissolveColumn) {
      RotatePalette(kRotateFirst, kRotateLast);
      WaitRetrace(1);
    }
  } while (TickCount < kDissolveTicks);
  CopyScreen(Screen1, kFrameBuffer);
}
