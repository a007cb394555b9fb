// Scene 1, title cards (about 9 seconds). Four Bank1 pictures flash up out of black and sink
// back; after each a one-line caption is held on black, stretched to six or seven times its
// height and shrunk back frame by frame, then faded out. A fifth picture closes the scene with a
// flash of its own. Reads nothing from the data stream.
#include <string_view>

#include "banks/banks.h"
#include "core/timer.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"

namespace {

struct Card {
  int slot;  // Bank1 slot of the picture
  std::string_view caption;
  int x;
  std::uint32_t hold_ticks;
  int largest_stretch;
};

constexpr Card kCards[] = {
    {0, "vrel", 130, 70, 7},
    {1, "presents", 105, 70, 7},
    {2, "a 1996 production", 45, 90, 6},
    {3, "halvorn distelmarch", 25, 90, 6},
};
constexpr int kClosingSlot = 5;

constexpr int kCaptionY = 86;
constexpr int kCaptionRows = 27;  // a big-font caption covers rows 86-112
constexpr int kStretchCentre = 100;
constexpr int kShrinkFrom = 6;

// Picture colours the flash fades in; the rest of 0-219 stays black all scene.
constexpr int kFlashLast = 50;
constexpr int kFlashSteps = 25;  // k = 0..25, component limit 2k
// Caption colours that fade; 241-255 keep their TextPalette values.
constexpr int kCaptionFirst = 220;
constexpr int kCaptionLast = 240;
constexpr int kFadeSteps = 15;  // k = 15..0, component limit 4k

void FlashStep(int k) {
  ShowCapped(0, kFlashLast, CurrentPalette, 2 * k);
  if (k % 2 == 0) WaitRetrace(1);
}

const std::uint8_t* TextEntry(int entry) { return TextPalette + 3 * (entry - kFirstCaptionColour); }

// Entries 0-50 from black up to CurrentPalette (capped at 50) and straight back down.
void FlashPicture() {
  for (int k = 0; k <= kFlashSteps; ++k) FlashStep(k);
  for (int k = kFlashSteps; k >= 0; --k) FlashStep(k);
  for (int i = kCaptionFirst; i <= kCaptionLast; ++i) {
    const std::uint8_t* rgb = TextEntry(i);
    SetDacColor(static_cast<std::uint8_t>(i), rgb[0], rgb[1], rgb[2]);
  }
}

void FadeCaptionOut() {
  for (int k = kFadeSteps; k >= 0; --k) {
    for (int i = kCaptionFirst; i <= kCaptionLast; ++i) SetDacCapped(i, TextEntry(i), 4 * k);
    if (k % 2 == 0) WaitRetrace(1);
  }
}

// Rows 86.. of Screen1 (the caption) stretched k times, centred on row 100 of `target`.
void StretchFrame(int k, std::uint16_t target) {
  for (int j = 0; j <= kCaptionRows * k; ++j) {
    const int from = kCaptionY + j / k;
    const int to = kStretchCentre - 14 * k + j;
    rtl::Move(Screen1, static_cast<std::uint16_t>(from * kScreenWidth), target,
              static_cast<std::uint16_t>(to * kScreenWidth), kScreenWidth);
  }
}

void PlayCard(const Card& card) {
  BankToScreen(Bank1, card.slot, kFrameBuffer);
  FlashPicture();
  ClearScreen(kFrameBuffer, 0);
  ClearScreen(Screen1, 0);
  DrawBigText(Screen1, static_cast<std::int16_t>(card.x), kCaptionY, card.caption);
  CopyScreen(Screen1, kFrameBuffer);
  WaitTicks(card.hold_ticks);

  // Grow straight on screen: each frame covers the one before.
  for (int k = 1; k <= card.largest_stretch; ++k) {
    StretchFrame(k, kFrameBuffer);
    WaitRetrace(1);
  }
  // Shrink through the cleared back buffer, so the rows of the larger frame disappear.
  for (int k = kShrinkFrom; k >= 1; --k) {
    ClearScreen(Screen2, 0);
    StretchFrame(k, Screen2);
    CopyScreen(Screen2, kFrameBuffer);
    WaitRetrace(1);
  }
  FadeCaptionOut();
}

}  // namespace

void TitleCards() {
  SetColorsFrom(PicturePalette, 0, 255);
  SetColorsFromText(kFirstCaptionColour, 255);
  for (int i = 0; i < kFirstCaptionColour; ++i) SetDacColor(static_cast<std::uint8_t>(i), 0, 0, 0);

  for (const Card& card : kCards) PlayCard(card);

  BankToScreen(Bank1, kClosingSlot, kFrameBuffer);
  FlashPicture();
  ClearScreen(kFrameBuffer, 0);
}
