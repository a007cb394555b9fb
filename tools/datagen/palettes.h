// The palettes the show shares between pictures.
#pragma once

#include "picture.h"

namespace datagen {

// The four banks' palette (picture 10's, which the program keeps as PicturePalette):
// 0-14 black through deep blue-grey to a pale cold white; 50-64 the same ramp with a warm
// undertone (Bank3's recolouring and Bank4's noise); caption colours in 220-255.
Palette BankPalette();

// Caption colours 220-255, the big-font sheet's (the program's TextPalette): 220-235 the
// glyph shading from the top row down, 236-255 further light tones.
void CaptionColours(Palette& pal);

// First index of the glyph shading and the small font's ink.
inline constexpr int kCaptionFirst = 220;
inline constexpr int kCaptionShades = 16;  // 220-235
inline constexpr int kSmallFontInk = 240;

}  // namespace datagen
