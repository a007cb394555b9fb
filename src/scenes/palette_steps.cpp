/*
 * Turns entry numbers into byte offsets in packed palettes, three bytes per colour, and hands the
 * colours to the palette setters.
 */
#include "scenes/palette_steps.h"

#include <algorithm>

#include "gfx/gfx.h"

void SetColorRgb(int index, const std::uint8_t* rgb) {
  SetColor(static_cast<std::uint8_t>(index), rgb[0], rgb[1], rgb[2]);
}

void SetColorFrom(int index, const std::uint8_t* palette) { SetColorRgb(index, palette + index * 3); }

void SetCaptionColours(int first, int last) {
  for (int i = first; i <= last; ++i) {
    // TextPalette begins at the first caption colour, so entry 221 reads bytes 3-5.
    SetColorRgb(i, TextPalette + (i - kFirstCaptionColour) * 3);
  }
}

void ShowCapped(int first, int last, const std::uint8_t* palette, int level) {
  // At level 20, (63, 10, 30) shows as (20, 10, 20).
  const auto cap = [level](std::uint8_t c) {
    return static_cast<std::uint8_t>(std::min<int>(c, level));
  };
  for (int i = first; i <= last; ++i) {
    const std::uint8_t* rgb = palette + i * 3;
    SetDacColor(static_cast<std::uint8_t>(i), cap(rgb[0]), cap(rgb[1]), cap(rgb[2]));
  }
}
