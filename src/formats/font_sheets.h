// The two font sheets the program cuts its fonts from: where each of the 47 glyphs lies.
#pragma once

#include <array>
#include <cstdint>

namespace formats {

// Advances of the 47 big-font glyphs (glyph g at index g - 1), also their widths on the sheet.
inline constexpr std::array<std::uint8_t, 47> kGlyphWidths{
    14, 16, 13, 15, 13, 13, 15, 17, 10, 11, 16, 9,  24, 16, 14, 17, 16, 14, 11, 10, 15, 14, 23, 15,
    15, 13, 12, 15, 15, 14, 14, 14, 15, 15, 14, 15, 13, 14, 7,  10, 12, 6,  10, 6,  7,  7,  6};
// The character of each glyph, in glyph order.
inline constexpr char kGlyphChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890 ?!():-.,';";

inline constexpr int kBigCellW = 24;
inline constexpr int kBigCellH = 27;
inline constexpr int kBigFirstRowGlyphs = 22;    // glyphs 1-22 in sheet rows 0-26, 23-47 in 27-53
inline constexpr int kSmallFirstRowGlyphs = 39;  // glyphs 1-39 in rows 0-7, 40-47 in rows 9-16
inline constexpr int kSmallSheetRows = 17;       // rows the small-font sheet's runs cover

// Where glyph g (1-47) lies on its sheet: top-left corner.
struct GlyphPlace {
  int x, y;
};
inline GlyphPlace BigGlyphPlace(int g) {
  const bool second = g > kBigFirstRowGlyphs;
  int x = 0;
  for (int k = second ? kBigFirstRowGlyphs + 1 : 1; k < g; ++k) x += kGlyphWidths[k - 1];
  return {x, second ? kBigCellH : 0};
}
inline GlyphPlace SmallGlyphPlace(int g) {
  return g <= kSmallFirstRowGlyphs ? GlyphPlace{(g - 1) * 8, 0} : GlyphPlace{(g - 40) * 8, 9};
}

}  // namespace formats
