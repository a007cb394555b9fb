// Donuts: an animation of rendered donuts in full colour, drained into a few muted colours under
// "no phong rendered donuts" and dripped downward; then a picture doubled over itself on
// alternate columns, faded in, colour-cycled, drained under "no happy shiny colours" and dripped;
// last "just reality" on black with four grey flashes. About 35 seconds.
#include "scenes/donuts.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "banks/fli.h"
#include "core/datastream.h"
#include "core/random.h"
#include "core/timer.h"
#include "gfx/cmp.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"

// Filled near the start of Donuts; the drain functions read it, so they need that fill first.
std::uint8_t SavedColours[kSavedColours * 3];

namespace {

constexpr std::uint32_t kAnimation = 153190;
constexpr std::uint16_t kPicture = 34012;
constexpr std::uint32_t kFirstFrameTicks = 25, kFrameTicks = 3;
constexpr std::uint32_t kCaptionHoldTicks = 50;
constexpr std::uint32_t kDripTicks = 150;
constexpr std::uint32_t kCycleTicks = 300;
constexpr std::uint32_t kFlashTicks = 250;
constexpr int kCycleFirst = 1, kCycleLast = 213;
constexpr int kFadeLast = 220;

struct Caption {
  const char* text;
  std::int16_t x, y;
};
constexpr Caption kNoPhong[] = {{"no phong", 30, 64}, {"rendered", 33, 91}, {" donuts", 37, 118}};
constexpr Caption kNoHappy[] = {{"no happy", 30, 65}, {"  shiny  ", 30, 92}, {" colours ", 30, 119}};
constexpr Caption kJustReality[] = {{"  just  ", 212, 77}, {"reality", 220, 103}};

template <std::size_t N>
void DrawCaptions(const Caption (&lines)[N]) {
  for (const Caption& line : lines) DrawBigText(kFrameBuffer, line.x, line.y, line.text);
}

// Each pass copies one random pixel from five rows higher, so colours creep down unevenly. Row 100
// reads row 95, while rows 0-4 all read row 0, which keeps the source on the screen.
void Drip() {
  TickCount = 0;
  while (TickCount < kDripTicks) {
    const int y = Random(kScreenHeight);
    const int x = Random(kScreenWidth);
    const int source_y = y < 5 ? 0 : y - 5;
    const std::uint16_t target = PixelOffset(x, y);
    const std::uint16_t source = PixelOffset(x, source_y);
    const std::uint8_t here = GetPixel(kFrameBuffer, target);
    const std::uint8_t above = GetPixel(kFrameBuffer, source);
    // Testing both pixels keeps the caption intact: its colours are neither overwritten nor
    // smeared into the picture below.
    if (here < kFirstCaptionColour && above < kFirstCaptionColour) {
      SetPixel(kFrameBuffer, target, above);
    }
  }
}

}  // namespace

std::optional<int> NearestSavedColour(int entry, int saved_component, int current_component) {
  std::optional<int> best;
  // DAC components run from 0 to 63, so this limit rejects only near-opposite values: 63 against a
  // saved 3 is 60 apart and fails, against 4 it is 59 and passes.
  int best_distance = 60;
  const int current = CurrentPalette[entry * 3 + current_component];
  for (int j = 0; j < kSavedColours; ++j) {
    const int distance = std::abs(SavedColours[j * 3 + saved_component] - current);
    if (distance < best_distance) {
      best_distance = distance;
      best = j;
    }
  }
  return best;
}

// The match rests on a single component, yet the whole saved RGB triple is written, so an entry
// may change hue completely.
void DrainToSavedColours(int first, int last, int saved_component, int current_component) {
  for (int i = first; i <= last; ++i) {
    // An entry with no saved colour strictly within 60 keeps its colour.
    if (const std::optional<int> best = NearestSavedColour(i, saved_component, current_component)) {
      SetColorRgb(i, SavedColours + *best * 3);
    }
  }
}

void Donuts() {
  SetColorsFrom(PicturePalette, 0, 255);
  GetDacColors(SavedColours, 0, kSavedColours - 1);
  FliLoad(kAnimation);
  FliNextFrameMasked();
  SetColorsFromText(220, 235);
  WaitTicks(kFirstFrameTicks);
  do {
    FliNextFrameMasked();
    WaitRetrace(1);
    WaitTicks(kFrameTicks);
  } while (FliFrame < FliFrameCount);
  FliFree();

  // The drain compares against CurrentPalette, so that is first reread from the DAC.
  GetDacColors(CurrentPalette, 0, 255);
  DrainToSavedColours(10, 60, kRed, kBlue);
  DrainToSavedColours(1, 9, kRed, kGreen);
  DrawCaptions(kNoPhong);
  WaitRetrace(1);
  WaitTicks(kCaptionHoldTicks);
  Drip();

  // The picture is decoded straight into the visible buffer, so a black palette hides both the
  // decoding and the column doubling.
  for (int i = 0; i < 256; ++i) SetDacColor(static_cast<std::uint8_t>(i), 0, 0, 0);
  ReadBlock(kPicture);
  DecodeCmp(kFrameBuffer, kPicture, false);
  // Doubling: even columns of the top half show the bottom half turned through 180 degrees,
  // then even columns of the bottom half mirror the top half's even columns.
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < kScreenWidth; x += 2) {
      // For even x, 318 - x is even too, so odd columns keep the picture. Pixel (0, 0) takes (318,
      // 199). This pass reads only the bottom half, which the next one overwrites, so their order
      // matters.
      SetPixel(kFrameBuffer, PixelOffset(x, y), GetPixel(kFrameBuffer, PixelOffset(318 - x, 199 - y)));
    }
  }
  for (int y = 100; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; x += 2) {
      SetPixel(kFrameBuffer, PixelOffset(x, y), GetPixel(kFrameBuffer, PixelOffset(x, 199 - y)));
    }
  }
  SetColorsFromText(220, 235);
  // The fade takes its targets from this copy, so its own SetColor calls cannot alter them.
  std::copy_n(CurrentPalette, kPaletteBytes, SparePalette);
  // Each component climbs with k until it reaches its target: 20 stops rising at k = 20, and by k
  // = 63 all have arrived.
  for (int k = 0; k <= 63; ++k) {
    for (int i = 0; i <= kFadeLast; ++i) {
      const std::uint8_t* rgb = SparePalette + i * 3;
      SetColor(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(std::min<int>(k, rgb[0])),
               static_cast<std::uint8_t>(std::min<int>(k, rgb[1])),
               static_cast<std::uint8_t>(std::min<int>(k, rgb[2])));
    }
    WaitRetrace(2);
  }
  TickCount = 0;
  while (TickCount < kCycleTicks) {
    RotatePalette(kCycleFirst, kCycleLast);
    WaitRetrace(10);
  }
  GetDacColors(CurrentPalette, 0, 255);
  // Stopping at 219 spares the caption colours, which start at 220.
  DrainToSavedColours(0, 219, kGreen, kGreen);
  // Drip feeds rows 0-5 from row 0, so clearing that row lets colour 0 seep down from the top
  // edge.
  rtl::FillChar(kFrameBuffer, 0, kScreenWidth, 0);
  DrawCaptions(kNoHappy);
  WaitRetrace(1);
  WaitTicks(kCaptionHoldTicks);
  Drip();

  ClearScreen(kFrameBuffer, 0);
  DrawCaptions(kJustReality);
  // The 65-tick waits count from this zero, so passes end near 65, 130, 195 and 260, and the
  // fourth one exceeds the 250-tick limit.
  TickCount = 0;
  do {
    SetColor(0, 50, 50, 50);
    WaitRetrace(1);
    WaitTickMultiple(5);
    WaitRetrace(1);
    SetColor(0, 0, 0, 0);
    WaitRetrace(1);
    WaitTickMultiple(65);
    WaitRetrace(1);
  } while (TickCount < kFlashTicks);
  ClearScreen(kFrameBuffer, 0);
}
