// Spacecraft quotation: a picture whose darkest colours fade in, a fade to black, then a second
// picture whose empty background fills with shimmering dots under a five-line quotation and its
// credit; after six seconds the caption dissolves pixel by pixel. About 12 seconds.
#include <cstdint>

#include "core/datastream.h"
#include "core/timer.h"
#include "gfx/cmp.h"
#include "gfx/gfx.h"
#include "scenes/quotation_over_noise.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"

namespace {

constexpr std::uint16_t kPictureA = 37252;
constexpr int kFadedLast = 14;  // entries 0-14 of picture A fade in
constexpr std::uint32_t kHoldTicks = 25;

constexpr CaptionLine kCaption[] = {
    {"i'm telling you there", 10, 5},
    {"are other spacecraft ", 10, 30},
    {"out there (...) They're", 10, 55},
    {"on the moon watching ", 10, 80},
    {"us.", 10, 105},
    {"Tobin garskell", 125, 127},
};

}  // namespace

void SpacecraftQuotation() {
  ReadBlock(kPictureA);
  DecodeCmp(Screen1, kPictureA, true);
  for (int i = 0; i <= kFadedLast; ++i) SetDacColor(static_cast<std::uint8_t>(i), 0, 0, 0);
  CopyScreen(Screen1, kFrameBuffer);
  for (int k = 0; k <= 63; ++k) {
    ShowCapped(0, kFadedLast, CurrentPalette, k);
    if (k % 2 == 0) WaitRetrace(1);
  }
  WaitTicks(kHoldTicks);
  for (int k = 63; k >= 0; --k) {
    ShowCapped(0, 255, CurrentPalette, k);
    if (k % 2 == 0) WaitRetrace(1);
  }

  PlayQuotationOverNoise(kCaption);
}
