// Scene 3, what about this (about 30 seconds). A montage of the ten
// Bank1 pictures in five phases: random flashes under "what about this?"; one picture whose
// pixels shiver under "take a minute to think it over"; flashes with single words while "the
// time has come" is typed, cut by "ignorance" on black; a hold on "contact" while nine faint
// double exposures are built in a temporary XMS block; and a flicker through them while "are
// you ready?" is typed in colours that flip to their negative every frame. Reads nothing from
// the data stream.
#include <cstdint>
#include <string>
#include <string_view>

#include "banks/banks.h"
#include "core/random.h"
#include "core/timer.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"
#include "scenes/word_table.h"
#include "xms/xms.h"

namespace {

constexpr int kBankPictures = 10;
constexpr int kCaptionFirst = 220;
constexpr int kCaptionLast = 235;
constexpr int kNoPick = -1;  // a previous pick that matches no slot or word

// Phase 1.
constexpr int kFlashes = 75;
constexpr std::uint32_t kFrameTicks = 3;

// Phase 2.
constexpr int kShiverSlot = 2;
constexpr int kShiverCycles = 3;
constexpr int kShiverIterations = 50000;  // per pass; each treats one pixel per quarter

// Phase 3.
constexpr std::string_view kTimeHasCome = "the time has come ";
constexpr int kTypeEvery = 3;
constexpr int kTypeAfter = 100;
constexpr int kIgnorancePick = 10;  // Random(11) beyond the pictures
constexpr int kTypedX = 40;
constexpr int kTypedY = 160;
constexpr int kWordY = 30;

// Phase 4.
constexpr int kContactX = 114;
constexpr std::uint16_t kExposureKb = 576;
constexpr int kExposures = 9;
constexpr int kExposureSteps = 3;

// Phase 5.
constexpr std::string_view kAreYouReady = "are you ready? ";
constexpr int kReadyEvery = 5;
constexpr int kShownExposures = 8;  // frame 8 is built but never picked
constexpr int kBrightFirst = 230;   // DrawBigTextBright lifts 220-235 to 230-245
constexpr int kBrightLast = 245;
constexpr int kReadyX = 70;
constexpr int kReadyY = 90;

void WaitFrame() {
  WaitRetrace(1);
  WaitTicks(kFrameTicks);
  WaitRetrace(1);
}

void PhaseWhatAboutThis() {
  ClearScreen(kFrameBuffer, 0);
  SetColorsFrom(CurrentPalette, 0, 255);
  SetColorsFromText(kCaptionFirst, kCaptionLast);
  int previous = kNoPick;
  for (int i = 0; i < kFlashes; ++i) {
    previous = RandomOtherThan(previous, kBankPictures);
    WaitRetrace(1);
    BankToScreen(Bank1, previous, kFrameBuffer);
    DrawBigText(kFrameBuffer, 50, 160, "what about this?");
    WaitRetrace(1);
    WaitTicks(kFrameTicks);
  }
}

// One pixel of a quarter: where the screen shows picture (not caption), take the clean
// picture's pixel displaced by (dx, dy).
void Shiver(int x, int y, int dx, int dy) {
  const std::uint16_t p = PixelOffset(x, y);
  if (GetPixel(kFrameBuffer, p) >= kFirstCaptionColour) return;
  const std::uint16_t q = PixelOffset(x + dx, y + dy);
  SetPixel(kFrameBuffer, p, GetPixel(Screen1, q));
}

// x, y and d are drawn in that order for each quarter, quarters in this order.
void ShiverOutward() {
  for (int i = 0; i < kShiverIterations; ++i) {
    int x = Random(160), y = Random(100), d = Random(5);
    Shiver(x, y, d, d);
    x = Random(160), y = Random(100) + 100, d = Random(5);
    Shiver(x, y, d, -d);
    x = Random(160) + 160, y = Random(100) + 100, d = Random(5);
    Shiver(x, y, -d, -d);
    x = Random(160) + 160, y = Random(100), d = Random(5);
    Shiver(x, y, -d, d);
  }
}

void ShiverInward() {
  for (int i = 0; i < kShiverIterations; ++i) {
    int x = Random(155) + 5, y = Random(95) + 5, d = Random(5);
    Shiver(x, y, -d, -d);
    x = Random(155) + 5, y = Random(95) + 100, d = Random(5);
    Shiver(x, y, -d, d);
    x = Random(155) + 160, y = Random(95) + 100, d = Random(5);
    Shiver(x, y, d, d);
    x = Random(155) + 160, y = Random(95) + 5, d = Random(5);
    Shiver(x, y, d, -d);
  }
}

void PhaseShiver() {
  BankToScreen(Bank1, kShiverSlot, kFrameBuffer);
  SetColorsFromText(kFirstCaptionColour, 255);
  CopyScreen(kFrameBuffer, Screen1);
  DrawBigText(kFrameBuffer, 10, 155, "take a minute to think");
  DrawBigText(kFrameBuffer, 115, 177, "it over");
  for (int cycle = 0; cycle < kShiverCycles; ++cycle) {
    ShiverOutward();
    ShiverInward();
  }
}

// Returns the typed text, "the time has come" without its trailing space.
std::string PhaseTimeHasCome() {
  std::string typed;
  std::size_t letter = 1;
  int n = 0;
  int previous = 0;
  int previous_word = kNoPick;
  while (letter < kTimeHasCome.size()) {
    ++n;
    if (n % kTypeEvery == 0 && n > kTypeAfter) typed += kTimeHasCome[letter++ - 1];
    previous = RandomOtherThan(previous, kBankPictures + 1);
    if (previous == kIgnorancePick) {
      ClearScreen(kFrameBuffer, 0);
      DrawBigText(kFrameBuffer, 100, 90, "ignorance");
    } else {
      BankToScreen(Bank1, previous, kFrameBuffer);
      DrawBigText(kFrameBuffer, kTypedX, kTypedY, typed);
      previous_word = RandomOtherThan(previous_word, kWordContactCount);
      const std::string_view word = WordTable(kWordContact + previous_word);
      DrawBigText(kFrameBuffer, WordX(word), kWordY, word);
    }
    WaitFrame();
  }
  return typed;
}

std::uint16_t PhaseContact(const std::string& typed) {
  BankToScreen(Bank1, 0, kFrameBuffer);
  DrawBigText(kFrameBuffer, kTypedX, kTypedY, typed);
  DrawBigText(kFrameBuffer, kContactX, kWordY, "contact");

  // Laid out like an image bank: exposure s in slot s - 1.
  const std::uint16_t block = XmsAlloc(kExposureKb);
  for (int s = 1; s <= kExposures; ++s) {
    BankToScreen(Bank1, s, Screen1);
    BankToScreen(Bank1, 0, Screen2);
    BuildPairPalette(false);
    for (std::uint16_t p = 0; p < kScreenBytes; ++p) {
      SetPixel(Screen2, p, static_cast<std::uint8_t>(GetPixel(Screen2, p) + kPictureColours * GetPixel(Screen1, p)));
    }
    for (int t = 0; t < kExposureSteps; ++t) StepPairPalette(false);
    DrawBigTextBright(Screen2, kTypedX, kTypedY, kTimeHasCome);
    DrawBigTextBright(Screen2, kContactX, kWordY, "contact");
    ScreenToBank(Screen2, block, s - 1);
  }
  return block;
}

void PhaseAreYouReady(std::uint16_t block) {
  SetColorsFrom(CurrentPalette, 0, 255);
  SetColorsFromText(kBrightFirst, kBrightLast, kCaptionFirst);
  std::string typed;
  std::size_t letter = 1;
  int n = 0;
  int previous = kNoPick;
  while (letter < kAreYouReady.size()) {
    ++n;
    if (n > kTypeAfter && n % kReadyEvery == 0) typed += kAreYouReady[letter++ - 1];
    previous = RandomOtherThan(previous, kShownExposures);
    BankToScreen(block, previous, kFrameBuffer);
    DrawBigTextBright(kFrameBuffer, kReadyX, kReadyY, typed);
    if (n > kTypeAfter) {
      for (int i = kBrightFirst; i <= kBrightLast; ++i) {
        const std::uint8_t* rgb = CurrentPalette + 3 * i;
        SetColor(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(63 - rgb[0]),
                 static_cast<std::uint8_t>(63 - rgb[1]), static_cast<std::uint8_t>(63 - rgb[2]));
      }
    }
    WaitFrame();
  }
  XmsFree(block);
}

}  // namespace

void WhatAboutThis() {
  PhaseWhatAboutThis();
  PhaseShiver();
  const std::string typed = PhaseTimeHasCome();
  const std::uint16_t block = PhaseContact(typed);
  PhaseAreYouReady(block);
}
