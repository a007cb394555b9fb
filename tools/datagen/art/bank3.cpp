#include "art/generic.h"
#include "art/scenes.h"
#include "palettes.h"

namespace datagen::art {

PictureSpec Bank3Picture(int block) {
  PictureSpec s;
  if (block == 25) {
    s.render = [](double) {
      Picture p;
      p.palette = BankPalette();
      Path head;
      head.Ellipse(160, 95, 70, 88);
      const Mask m = Coverage(head);
      for (int i = 0; i < W * H; ++i) p.pixels[i] = m[i] >= 0.5f ? 255 : 0;
      return p;
    };
    s.merge = KeepEqual(255);
    return s;
  }
  s.render = [block](double detail) {
    const Tone t = NightLandscape(static_cast<std::uint32_t>(block));
    Quantiser q{Indices(0, 14), 1.0, 0.8, static_cast<std::uint32_t>(block)};
    return Finish(t, q, detail, BankPalette());
  };
  return s;
}

}  // namespace datagen::art
