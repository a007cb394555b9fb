// Palette steps several scenes share: entries set from the caption colours, and the pair
// palette of the cross-fades, where entry 15a + b (a, b in 0-14) stands for picture colour a
// over picture colour b.
#pragma once

#include <cstdint>

inline constexpr int kPictureColours = 15;  // the pictures of these scenes use entries 0-14

// SetColor entries first..last with TextPalette entries text_first, text_first + 1, ...
void SetColorsFromText(int first, int last, int text_first);
inline void SetColorsFromText(int first, int last) { SetColorsFromText(first, last, first); }
// SetColor entries first..last with their values in `palette` (768 bytes).
void SetColorsFrom(const std::uint8_t* palette, int first, int last);
// GetDacColor entries first..last into the same entries of `palette`.
void GetDacColors(std::uint8_t* palette, int first, int last);

// CurrentPalette entries 0-14 := the DAC, then entry 15a + b := entry b for a = 1-14, b = 0-14
// (with `show`, through SetColor; otherwise in memory only), then SparePalette 0-14 := entries
// 0-14 (the targets of the fade).
void BuildPairPalette(bool show);
// One fade step: each component of CurrentPalette entry 15a + b (a, b in 0-14, a-major) moves
// one unit toward SparePalette entry a; with `show` each entry is also set with SetColor.
void StepPairPalette(bool show);

// SetColor(index) with the colour at rgb (red, green, blue).
void SetColorRgb(int index, const std::uint8_t* rgb);
// SetDacCapped for entries first..last with their colours in `palette`: one step of a fade in
// or out.
void ShowCapped(int first, int last, const std::uint8_t* palette, int level);
