#include "art/generic.h"
#include "art/scenes.h"
#include "palettes.h"

namespace datagen::art {

PictureSpec Bank1Picture(int block) {
  PictureSpec s;
  s.render = [block](double detail) {
    const Tone t = NightLandscape(static_cast<std::uint32_t>(block));
    Quantiser q{Indices(0, 14), 1.0, 0.8, static_cast<std::uint32_t>(block)};
    return Finish(t, q, detail, BankPalette());
  };
  return s;
}

}  // namespace datagen::art
