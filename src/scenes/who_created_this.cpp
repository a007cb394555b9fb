// Scene 7, who created this (about 33 seconds), over the pictures of Bank2 in four stages: the
// Earth trembling in its colours under "who created this?" (2 s); 500 stars flying toward the
// viewer over a galaxy under "who created these?", each drawn as a tint of the pixel beneath it
// (6 s); a face alternating with black under "who created you?" (1 s); and the ten Bank2
// pictures following one another at random while an overlay face seeps into them, words appear
// and the colours start to cycle (24 s). Every frame of the last stage is saved back into
// Bank2, so those pictures stay altered for the rest of the show.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "banks/banks.h"
#include "core/datastream.h"
#include "core/random.h"
#include "core/timer.h"
#include "gfx/cmp.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"
#include "scenes/word_table.h"

namespace {

constexpr int kCaptionY = 175;  // glyph rows below 199 are left out
constexpr int kCaptionFirst = 220;
constexpr int kCaptionLast = 235;
constexpr int kBrightFirst = 230;
constexpr int kBrightLast = 245;

// Stage 1.
constexpr int kEarthSlot = 4;
constexpr std::uint32_t kTrembleTicks = 100;

// Stage 2.
constexpr int kGalaxySlot = 0;
constexpr int kPairSteps = 6;
constexpr int kStars = 500;
constexpr std::int16_t kFarthest = 500;
constexpr std::int16_t kNearest = 3;
constexpr std::int16_t kStarSpeed = 2;
constexpr int kStarTint = 180;  // pair (12, b): colour b moved toward colour 12
constexpr std::uint32_t kStarTicks = 300;
// Stars are drawn only inside this window.
constexpr int kWindowLeft = 2, kWindowRight = 319, kWindowTop = 3, kWindowBottom = 197;

// Stage 3.
constexpr int kFaceSlot = 6;
constexpr std::int16_t kLongWait = 180;  // one retrace wait in effect
constexpr std::uint32_t kBlinkTicks = 50;

// Stage 4.
constexpr std::uint16_t kOverlayBytes = 10782;
constexpr std::uint8_t kTransparent = 14;
constexpr int kBankPictures = 10;
constexpr std::uint32_t kSeepTicks = 1200;
constexpr int kWordsAfter = 250;
constexpr int kWordEvery = 15;
constexpr int kCycleAfter = 310;
constexpr int kPixelSteps = 7000;
constexpr int kOverlayEvery = 4;

struct Star {
  std::int16_t x, y, z;
  int sx, sy;  // projected position this frame
  int px, py;  // and the frame before
};
Star stars[kStars];

void Project(Star& s) {
  s.sx = s.x * 50 / s.z + 160;
  s.sy = s.y * 50 / s.z + 100;
}

bool InWindow(int x, int y) { return x >= kWindowLeft && x <= kWindowRight && y >= kWindowTop && y <= kWindowBottom; }

void TrembleUnderCaption() {
  SetColorsFrom(PicturePalette, 0, kPictureColours - 1);
  BankToScreen(Bank2, kEarthSlot, kFrameBuffer);
  DrawBigText(kFrameBuffer, 40, kCaptionY, "who created this?");
  SetColorsFromText(kCaptionFirst, kCaptionLast);
  CopyScreen(kFrameBuffer, Screen2);
  ClearScreen(Screen1, 0);

  // The source is the clean copy, so the colours tremble without drifting; caption pixels never
  // fall in 1-14.
  TickCount = 0;
  while (TickCount < kTrembleTicks) {
    const int x = Random(kScreenWidth);
    const int y = Random(kScreenHeight);
    int v = GetPixel(Screen2, PixelOffset(x, y));
    const int s = Random(5);
    const int t = Random(5);
    v = (v + t - s) & 0xFF;
    if (v >= 1 && v < kPictureColours) {
      SetPixel(kFrameBuffer, PixelOffset(x, y), static_cast<std::uint8_t>(v));
    }
  }
}

void Starfield() {
  BankToScreen(Bank2, kGalaxySlot, Screen2);
  BuildPairPalette(false);
  for (int t = 0; t < kPairSteps; ++t) StepPairPalette(false);
  SetColorsFrom(CurrentPalette, 0, 255);
  CopyScreen(Screen2, kFrameBuffer);
  SetColorsFromText(kBrightFirst, kBrightLast, kCaptionFirst);
  DrawBigTextBright(kFrameBuffer, 35, kCaptionY, "who created these?");

  for (int i = 0; i < kStars; ++i) {
    Star& s = stars[i];
    s.x = static_cast<std::int16_t>(Random(640) - 320);
    s.y = static_cast<std::int16_t>(Random(400) - 200);
    s.z = static_cast<std::int16_t>(i + 1);
    Project(s);
  }

  TickCount = 0;
  while (TickCount < kStarTicks) {
    for (Star& s : stars) {
      s.z = static_cast<std::int16_t>(s.z - kStarSpeed);
      if (s.z < kNearest) s.z = kFarthest;
    }
    for (Star& s : stars) {
      s.px = s.sx;
      s.py = s.sy;
      Project(s);
    }
    for (const Star& s : stars) {
      if (InWindow(s.px, s.py)) {
        const std::uint16_t p = PixelOffset(s.px, s.py);
        if (GetPixel(kFrameBuffer, p) < kFirstCaptionColour) {
          SetPixel(kFrameBuffer, p, GetPixel(Screen2, p));
        }
      }
      if (InWindow(s.sx, s.sy)) {
        const std::uint16_t p = PixelOffset(s.sx, s.sy);
        if (GetPixel(kFrameBuffer, p) < kFirstCaptionColour) {
          SetPixel(kFrameBuffer, p, static_cast<std::uint8_t>(GetPixel(Screen2, p) + kStarTint));
        }
      }
    }
    WaitRetrace(1);
  }
}

void CaptionedBlink() {
  BankToScreen(Bank2, kFaceSlot, kFrameBuffer);
  SetColorsFromText(kCaptionFirst, kCaptionLast);
  DrawBigText(kFrameBuffer, 50, kCaptionY, "who created you?");
  ClearScreen(Screen1, 0);
  DrawBigText(Screen1, 50, kCaptionY, "who created you?");
  CopyScreen(kFrameBuffer, Screen2);

  TickCount = 0;
  do {
    CopyScreen(Screen2, kFrameBuffer);
    WaitRetrace(kLongWait);
    CopyScreen(Screen1, kFrameBuffer);
    WaitRetrace(kLongWait);
  } while (TickCount < kBlinkTicks);
}

void SeepingOverlay() {
  ReadBlock(kOverlayBytes);
  DecodeCmp(Screen2, kOverlayBytes, false);
  BankToScreen(Bank2, 0, kFrameBuffer);
  int previous = 0;
  int n = 0;

  TickCount = 0;
  while (TickCount < kSeepTicks) {
    ScreenToBank(kFrameBuffer, Bank2, previous);
    const int q = RandomOtherThan(previous, kBankPictures);
    previous = q;
    ++n;

    BankToScreen(Bank2, previous, Screen1);
    WaitRetrace(1);
    BankToScreen(Bank2, previous, kFrameBuffer);

    const int w = Random(kWordCreationCount);
    if (n > kWordsAfter && n % kWordEvery == 0) {
      const int x = Random(180);
      const int y = Random(170);
      DrawBigText(kFrameBuffer, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                  WordTable(kWordCreation + w));
    }
    // The first rotation brings the overlay's colours 1-14 (CurrentPalette since its decode)
    // into the DAC.
    if (n > kCycleAfter) RotatePalette(1, kPictureColours - 1);

    for (int k = 1; k <= kPixelSteps; ++k) {
      const int x = Random(kScreenWidth);
      const int y = Random(kScreenHeight);
      const std::uint16_t p = PixelOffset(x, y);
      if (k % kOverlayEvery != 0) {
        if (GetPixel(kFrameBuffer, p) < kFirstCaptionColour) {
          const int s = Random(4);
          const int t = Random(4);
          const int v = std::clamp(GetPixel(Screen1, p) + t - s, 1, kPictureColours - 1);
          SetPixel(kFrameBuffer, p, static_cast<std::uint8_t>(v));
        }
      } else {
        const std::uint8_t v = GetPixel(Screen2, p);
        if (v != kTransparent && GetPixel(kFrameBuffer, p) < kFirstCaptionColour) {
          SetPixel(kFrameBuffer, p, v);
        }
      }
    }
  }
  rtl::NoteMark("SeepingIterations", n);
}

}  // namespace

void WhoCreatedThis() {
  TrembleUnderCaption();
  Starfield();
  CaptionedBlink();
  SeepingOverlay();
}
