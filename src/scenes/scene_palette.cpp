/*
 * Moves colours between palettes in memory and the DAC, and runs cross-fades without touching
 * pixels. BuildPairPalette must come first: it fills CurrentPalette with the starting colours and
 * SparePalette with the targets that each StepPairPalette call then approaches.
 */
#include "scenes/scene_palette.h"

#include <algorithm>

#include "gfx/gfx.h"
#include "rtl/rtl.h"

namespace {

// Stops exactly on the target, so extra fade steps are harmless; 10 toward 13 takes three steps.
std::uint8_t Toward(std::uint8_t value, std::uint8_t target) {
  if (value < target) return value + 1;
  if (value > target) return value - 1;
  return value;
}

void SetEntry(int i, const std::uint8_t* rgb) { SetColor(static_cast<std::uint8_t>(i), rgb[0], rgb[1], rgb[2]); }

}  // namespace

void SetColorsFromText(int first, int last, int text_first) {
  for (int i = first; i <= last; ++i) {
    SetEntry(i, TextPalette + 3 * (text_first - kFirstCaptionColour + i - first));
  }
}

void SetColorsFrom(const std::uint8_t* palette, int first, int last) {
  for (int i = first; i <= last; ++i) SetEntry(i, palette + 3 * i);
}

void GetDacColors(std::uint8_t* palette, int first, int last) {
  for (int i = first; i <= last; ++i) {
    GetDacColor(static_cast<std::uint8_t>(i), palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]);
  }
}

void BuildPairPalette(bool show) {
  GetDacColors(CurrentPalette, 0, kPictureColours - 1);
  // Group 0 already holds the colours just read, so copying starts at entry 15 and ends at 224,
  // which overwrites caption entries 220-224.
  for (int a = 1; a < kPictureColours; ++a) {
    for (int b = 0; b < kPictureColours; ++b) {
      const int entry = kPictureColours * a + b;
      for (int c = 0; c < 3; ++c) CurrentPalette[3 * entry + c] = CurrentPalette[3 * b + c];
      rtl::Charge(rtl::Cost::kPaletteComponent, 3);
      if (show) SetEntry(entry, CurrentPalette + 3 * entry);
    }
  }
  // The targets need their own copy because fading also moves entries 0-14, all of them toward
  // colour 0.
  for (int i = 0; i < 3 * kPictureColours; ++i) SparePalette[i] = CurrentPalette[i];
}

void StepPairPalette(bool show) {
  for (int a = 0; a < kPictureColours; ++a) {
    for (int b = 0; b < kPictureColours; ++b) {
      const int entry = kPictureColours * a + b;
      std::uint8_t* rgb = CurrentPalette + 3 * entry;
      // Entry 32 is a = 2, b = 2 and stays put; entry 33 walks from colour 3 to colour 2.
      for (int c = 0; c < 3; ++c) rgb[c] = Toward(rgb[c], SparePalette[3 * a + c]);
      rtl::Charge(rtl::Cost::kPaletteComponent, 3);
      if (show) SetEntry(entry, rgb);
    }
  }
}

void SetColorRgb(int index, const std::uint8_t* rgb) { SetEntry(index, rgb); }

void ShowCapped(int first, int last, const std::uint8_t* palette, int level) {
  for (int i = first; i <= last; ++i) SetDacCapped(static_cast<std::uint8_t>(i), palette + i * 3, level);
}
