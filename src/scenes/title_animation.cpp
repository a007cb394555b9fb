// Scene 4, the title animation (about 17 seconds for 105 frames). "kelvoran" blinks five
// times on black, then an animation plays underneath it while the title stays on top (its
// pixels are caption colours, which the masked decode leaves alone). From frame 21 two words
// flash above the title on every frame; from frame 61 every flash also mirrors the animation's
// first 50 palette entries end for end, which makes the colours jump.
#include <cstdint>
#include <string_view>

#include "banks/fli.h"
#include "core/random.h"
#include "core/timer.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"
#include "scenes/word_table.h"

namespace {

constexpr std::uint32_t kAnimationBytes = 100696;

constexpr int kCaptionFirst = 220;
constexpr int kCaptionLast = 235;
constexpr int kBlinks = 5;
constexpr std::uint32_t kBlinkTicks = 4;

constexpr int kAnimationColours = 50;  // entries 0-49
constexpr int kNoWord = 18;            // matches none of 0-14
constexpr int kFlashesPerFrame = 2;
constexpr std::uint32_t kFlashTicks = 3;
constexpr std::uint32_t kWordsFrom = 21;   // words from this frame on
constexpr std::uint32_t kMirrorFrom = 61;  // palette mirroring from this frame on

void SetCaptionDac(bool lit) {
  for (int i = kCaptionFirst; i <= kCaptionLast; ++i) {
    const std::uint8_t* rgb = CurrentPalette + 3 * i;
    if (lit) {
      SetDacColor(static_cast<std::uint8_t>(i), rgb[0], rgb[1], rgb[2]);
    } else {
      SetDacColor(static_cast<std::uint8_t>(i), 0, 0, 0);
    }
  }
}

void MirrorAnimationColours() {
  WaitRetrace(1);
  for (int i = 0; i < kAnimationColours; ++i) {
    const std::uint8_t* rgb = SparePalette + 3 * (kAnimationColours - 1 - i);
    SetColor(static_cast<std::uint8_t>(i), rgb[0], rgb[1], rgb[2]);
  }
  GetDacColors(SparePalette, 0, kAnimationColours - 1);
}

}  // namespace

void TitleAnimation() {
  ClearScreen(kFrameBuffer, 0);
  SetColorsFromText(kCaptionFirst, kCaptionLast);
  DrawBigText(kFrameBuffer, 100, 90, "kelvoran");
  for (int b = 0; b < kBlinks; ++b) {
    SetCaptionDac(false);
    WaitRetrace(1);
    WaitTicks(kBlinkTicks);
    SetCaptionDac(true);
    WaitRetrace(1);
    WaitTicks(kBlinkTicks);
  }

  FliLoad(kAnimationBytes);
  FliNextFrameMasked();
  SetColorsFromText(kCaptionFirst, kCaptionLast);
  GetDacColors(SparePalette, 0, kAnimationColours - 1);

  while (FliFrame < FliFrameCount) {
    FliNextFrameMasked();
    rtl::NoteMark("TitleAnimationFrame", FliFrame);
    CopyScreen(kFrameBuffer, Screen1);
    int previous = kNoWord;
    for (int flash = 0; flash < kFlashesPerFrame; ++flash) {
      const int w = RandomOtherThan(previous, kWordContactCount);
      previous = w;
      RestoreWordBand();
      if (FliFrame >= kWordsFrom) {
        const std::string_view word = WordTable(kWordContact + w);
        DrawBigText(kFrameBuffer, WordX(word), kWordBandTop, word);
      }
      if (FliFrame >= kMirrorFrom) MirrorAnimationColours();
      WaitRetrace(1);
      WaitTicks(kFlashTicks);
    }
    RestoreWordBand();
  }
  FliFree();
}
