#include "palettes.h"

namespace datagen {

void CaptionColours(Palette& pal) {
  // Chrome: a cool light top, a bright band just above the middle, a deeper steel foot.
  Ramp(pal, 220, 235, {{44, 50, 60}, {58, 61, 63}, {63, 63, 63}, {48, 54, 62}, {28, 36, 52}});
  Ramp(pal, 236, 239, {{63, 63, 63}, {40, 46, 56}});
  pal[kSmallFontInk] = {40, 63, 46};  // the small font: a phosphor green
  Ramp(pal, 241, 255, {{63, 60, 50}, {40, 30, 20}});
}

Palette BankPalette() {
  Palette pal{};
  const std::vector<Rgb> cold = {{0, 0, 0}, {4, 6, 10}, {10, 14, 22}, {22, 28, 36}, {40, 45, 52}, {58, 61, 63}};
  const std::vector<Rgb> warm = {{0, 0, 0}, {7, 5, 4}, {16, 12, 10}, {29, 24, 20}, {46, 41, 36}, {62, 59, 54}};
  Ramp(pal, 0, 14, cold);
  Ramp(pal, 50, 64, warm);
  // The rest of the picture range: a dim copy of the ramp, never shown by the banks.
  for (int i = 15; i < 50; ++i) pal[i] = pal[(i - 15) % 15];
  for (int i = 65; i < 220; ++i) pal[i] = pal[i % 15];
  CaptionColours(pal);
  return pal;
}

}  // namespace datagen
