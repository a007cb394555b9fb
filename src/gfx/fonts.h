// The two bitmap fonts cut from the font sheets at start-up and the three caption drawers.
// Glyphs are stored column by column; pixel value 0 is transparent. Characters map (after
// upper-casing) A-Z -> 1-26, 1-9 -> 27-35, 0 -> 36, space ? ! ( ) : - . , ' ; -> 37-47.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int kGlyphCount = 47;
inline constexpr int kBigGlyphWidth = 24;
inline constexpr int kBigGlyphHeight = 27;
inline constexpr int kBigGlyphBytes = kBigGlyphWidth * kBigGlyphHeight;       // 648
inline constexpr std::uint32_t kBigFontBytes = kGlyphCount * kBigGlyphBytes;  // 30456
inline constexpr int kSmallGlyphBytes = 64;                                   // 8 x 8
inline constexpr int kSmallAdvance = 7;

// Segment of the 30456-byte big font on the heap (0 when not built). Glyph g (1-47) starts at
// byte (g - 1) * 648; pixel (column c, row r) is byte c * 27 + r.
extern std::uint16_t BigFont;
// The advance (and sheet width) of each big glyph, glyph g at index g - 1.
extern const std::uint8_t BigFontWidths[kGlyphCount];
// The 8x8 font: glyph g at bytes (g - 1) * 64; pixel (c, r) is byte c * 8 + r.
extern std::uint8_t SmallFont[kGlyphCount * kSmallGlyphBytes];

// The glyph number of a caption character. Characters outside the map give their own code.
int GlyphNumber(char ch);
// Width in pixels of a caption in the big font (sum of the advances).
int BigTextWidth(std::string_view caption);

// Allocates BigFont, reads and cuts both sheets (through Screen1), fills TextPalette and clears
// Screen1.
void BuildFonts();
// Frees BigFont.
void FreeBigFont();

// Big glyphs with the top-left of the first cell at (x, y); rows below 199 are left out.
void DrawBigText(std::uint16_t screen, std::int16_t x, std::int16_t y, std::string_view caption);
// The same with every drawn pixel value raised by 10 (modulo 256).
void DrawBigTextBright(std::uint16_t screen, std::int16_t x, std::int16_t y, std::string_view caption);
// Small glyphs into the frame buffer, each 8x8 cell opaque over the Screen1 pixels at the same
// place, advancing 7 pixels; rows outside 0-199 are left out. `screen` is not used.
void DrawSmallText(std::uint16_t screen, std::int16_t x, std::int16_t y, std::string_view caption);

void ResetFontState();
