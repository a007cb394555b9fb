// Flashing words: an animation over whose frames, from the third on, two words from a list of
// fifteen flash in turn in a band near the top, each for about two ticks. About 40 seconds,
// depending on the animation's length.
#include <cstdint>
#include <string_view>

#include "driver/random.h"
#include "driver/timer.h"
#include "gfx/fli.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"
#include "scenes/word_table.h"

namespace {

constexpr std::uint32_t kAnimation = 360028;
constexpr int kFirstWord = 43, kWordCount = 15;
constexpr std::int16_t kBandTop = 30;
constexpr std::uint16_t kBandOffset = kBandTop * kScreenWidth;  // rows 30-56
constexpr std::uint32_t kBandBytes = 27 * kScreenWidth;
constexpr std::uint32_t kWordTicks = 2;

void RestoreBand() { rtl::Move(Screen1, kBandOffset, kFrameBuffer, kBandOffset, kBandBytes); }

}  // namespace

std::int16_t WordX(std::string_view word) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(320 - 13 * word.size()) >> 1);
}

void FlashingWords() {
  FliLoad(kAnimation);
  FliNextFrameMasked();
  SetColorsFromText(220, 235);
  do {
    FliNextFrameMasked();
    CopyScreen(kFrameBuffer, Screen1);
    int first = -1;  // the two words of a pass differ
    for (int flash = 0; flash < 2; ++flash) {
      const int t = RandomOtherThan(first, kWordCount);
      first = t;
      RestoreBand();
      if (FliFrame > 2) {
        const std::string_view word = WordTable(kFirstWord + t);
        DrawBigText(kFrameBuffer, WordX(word), kBandTop, word);
      }
      WaitRetrace(1);
      WaitTicks(kWordTicks);
    }
    RestoreBand();
  } while (FliFrame < FliFrameCount);
  FliFree();
}
