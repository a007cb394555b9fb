// Flashing words: an animation over whose frames, from the third on, two words from a list of
// fifteen flash in turn in a band near the top, each for about two ticks. About 40 seconds,
// depending on the animation's length.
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

constexpr std::uint32_t kAnimation = 360028;
constexpr std::uint32_t kWordTicks = 2;

}  // namespace

void FlashingWords() {
  FliLoad(kAnimation);
  FliNextFrameMasked();
  SetColorsFromText(220, 235);
  do {
    FliNextFrameMasked();
    rtl::NoteMark("FlashingWordsFrame", FliFrame);
    CopyScreen(kFrameBuffer, Screen1);
    int first = -1;  // the two words of a pass differ
    for (int flash = 0; flash < 2; ++flash) {
      const int t = RandomOtherThan(first, kWordContactCount);
      first = t;
      RestoreWordBand();
      if (FliFrame > 2) {
        const std::string_view word = WordTable(kWordContact + t);
        DrawBigText(kFrameBuffer, WordX(word), kWordBandTop, word);
      }
      WaitRetrace(1);
      WaitTicks(kWordTicks);
    }
    RestoreWordBand();
  } while (FliFrame < FliFrameCount);
  FliFree();
}
