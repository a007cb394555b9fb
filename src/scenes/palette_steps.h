// Palette steps that several scenes share.
#pragma once

#include <cstdint>

// SetColor(index) with the colour at rgb (red, green, blue).
void SetColorRgb(int index, const std::uint8_t* rgb);
// SetColor(index) with entry `index` of a 768-byte palette.
void SetColorFrom(int index, const std::uint8_t* palette);
// SetColor for entries first..last from TextPalette (entries 220-255 only).
void SetCaptionColours(int first, int last);
// SetDacColor for entries first..last with every component of `palette`'s entry capped at
// `level`: one step of a fade in or out.
void ShowCapped(int first, int last, const std::uint8_t* palette, int level);
