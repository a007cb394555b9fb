// Zooming pictures: four small pictures fly out of the centre toward the viewer one after
// another, each growing from a 36x22 thumbnail to larger than the screen in 52 frames; the
// caption colours of the first three fade in and out, those of the last blink, and go on blinking
// over its last frame for a second and a half. About nine seconds; the show ends on black.
#include "scenes/zooming_pictures.h"

#include <algorithm>
#include <cstdint>

#include "core/datastream.h"
#include "core/timer.h"
#include "gfx/cmp.h"
#include "gfx/gfx.h"
#include "gfx/unchained.h"
#include "rtl/rtl.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"

namespace {

constexpr std::uint16_t kPictures[] = {4990, 5924, 5988, 5722};
constexpr std::uint32_t kOpeningTicks = 25;
constexpr std::uint32_t kBlinkTicks = 75;
constexpr int kCaptionFirst = 220, kCaptionLast = 245;
constexpr int kBlinkEvery = 7;

void Blit(int k) {
  const ZoomStep z = ZoomStepFor(k);
  ScaleBlit(static_cast<std::uint16_t>(z.left), static_cast<std::uint16_t>(z.top), static_cast<std::uint16_t>(z.width),
            static_cast<std::uint16_t>(z.height), kScreenWidth, kScreenHeight - 1, Screen1, kFrameBuffer);
}

void ShowCaptions(bool on) {
  if (on) {
    ShowCapped(kCaptionFirst, kCaptionLast, CurrentPalette, 63);
  } else {
    for (int i = kCaptionFirst; i <= kCaptionLast; ++i) SetDacColor(static_cast<std::uint8_t>(i), 0, 0, 0);
  }
}

}  // namespace

ZoomStep ZoomStepFor(int k) {
  ZoomStep z;
  z.shrink = 114 - 2 * k;
  z.width = 4096 / z.shrink;
  z.height = 2560 / z.shrink;
  z.left = 160 - z.width / 2;
  z.top = 100 - z.height / 2;
  return z;
}

int ZoomFadeLevel(int k) {
  if (k < 20) return 3 * k;
  if (k > 41) return 6 * (52 - k);
  return -1;
}

void ZoomingPictures() {
  SetColor(0, 0, 0, 0);
  ClearScreen(kFrameBuffer, 0);
  ClearScreen(Screen1, 0);
  ClearScreen(Screen2, 0);
  ClearScreen(Screen3, 0);
  WaitTicks(kOpeningTicks);

  for (int picture = 0; picture < 3; ++picture) {
    ReadBlock(kPictures[picture]);
    DecodeCmp(Screen1, kPictures[picture], true);
    for (int i = 220; i <= 255; ++i) SetDacColor(static_cast<std::uint8_t>(i), 0, 0, 0);
    for (int k = 1; k <= kZoomSteps; ++k) {
      Blit(k);
      if (const int level = ZoomFadeLevel(k); level >= 0) {
        ShowCapped(kCaptionFirst, kCaptionLast, CurrentPalette, level);
      }
      WaitRetrace(1);
    }
    ClearScreen(kFrameBuffer, 0);
    ClearScreen(Screen1, 0);
    ClearScreen(Screen2, 0);
  }

  ReadBlock(kPictures[3]);
  DecodeCmp(Screen1, kPictures[3], true);
  for (int k = 1; k <= kZoomSteps; ++k) {
    Blit(k);
    ShowCaptions(k % kBlinkEvery == 0);
    if (k % kBlinkEvery == 0) rtl::NoteMark("ZoomCaptionsLit", k);
    WaitRetrace(1);
  }
  TickCount = 0;
  int n = 0;
  do {
    ++n;
    ShowCaptions(n % kBlinkEvery == 0);
    if (n % kBlinkEvery == 0) rtl::NoteMark("BlinkCaptionsLit", n);
    WaitRetrace(10);
  } while (TickCount < kBlinkTicks);
  rtl::NoteMark("BlinkPasses", n);

  for (int i = 0; i < 256; ++i) SetColor(static_cast<std::uint8_t>(i), 0, 0, 0);
}
