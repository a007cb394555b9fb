// The big and small fonts: cut from their sheets once at start-up, drawn glyph column by
// glyph column.
#include "gfx/fonts.h"

#include <algorithm>
#include <cstring>

#include "core/datastream.h"
#include "gfx/cmp.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"

// Cuts two 47-glyph bitmap fonts out of picture sheets and draws captions with them. BuildFonts
// needs the virtual screens to exist; it fills the heap block behind BigFont and the static
// SmallFont, with Screen1 as scratch space. The drawers turn characters into glyph numbers with
// GlyphNumber and copy pixels column by column. The big ones write to the screen they are given,
// the small one to the frame buffer with Screen1 as its background.
std::uint16_t BigFont = 0;

// A width moves both the cut position in BuildFonts and the pen in DrawBig, so changing one shifts
// the later glyphs cut from the same sheet row. None may exceed 24, the columns a cell holds.
const std::uint8_t BigFontWidths[kGlyphCount] = {
    14, 16, 13, 15, 13, 13, 15, 17, 10, 11, 16, 9,   // A-L
    24, 16, 14, 17, 16, 14, 11, 10, 15, 14, 23, 15,  // M-X
    15, 13, 12, 15, 15, 14, 14, 14, 15, 15, 14, 15,  // Y, Z, 1-9, 0
    13, 14, 7,  10, 12, 6,  10, 6,  7,  7,  6,       // space ? ! ( ) : - . , ' ;
};

std::uint8_t SmallFont[kGlyphCount * kSmallGlyphBytes];

namespace {

constexpr std::uint16_t kBigSheetBytes = 11774;
constexpr std::uint16_t kSmallSheetBytes = 2860;
constexpr int kFirstRowGlyphs = 22;       // glyphs 1-22 on sheet rows 0-26, 23-47 below
constexpr int kSmallFirstRowGlyphs = 39;  // glyphs 1-39 on sheet rows 0-7, 40-47 on rows 9-16
constexpr int kSmallSecondRowTop = 9;

bool IsGlyph(int g) { return g >= 1 && g <= kGlyphCount; }

// All 24 columns of a cell are visited, but those past the glyph's width hold 0 and draw nothing.
// Only rows are clipped: row 10, column 325 gives offset 3525, which is row 11, column 5.
template <bool kBright>
void DrawBig(std::uint16_t screen, std::int16_t x, std::int16_t y, std::string_view caption) {
  if (BigFont == 0) return;
  const std::uint8_t* font = rtl::RamPtr(BigFont);
  int left = x;
  for (char ch : caption) {
    const int g = GlyphNumber(ch);
    if (!IsGlyph(g)) continue;  // names no glyph: nothing to draw, no advance
    const std::uint8_t* glyph = font + (g - 1) * kBigGlyphBytes;
    for (int c = 0; c < kBigGlyphWidth; ++c) {
      for (int r = 0; r < kBigGlyphHeight; ++r) {
        const int row = y + r;
        if (row >= kScreenHeight || row < 0) continue;
        rtl::Charge(rtl::Cost::kRamByte);  // the glyph byte looked at
        const std::uint8_t v = glyph[c * kBigGlyphHeight + r];
        if (v == 0) continue;
        const std::uint32_t offset = row * kScreenWidth + left + c;
        if (offset >= kScreenBytes) continue;  // keeps stray captions inside the screen
        // Transparency is decided before the raise, so in the bright variant a glyph value of 246
        // is drawn as colour 0.
        SetPixel(screen, static_cast<std::uint16_t>(offset), static_cast<std::uint8_t>(kBright ? v + 10 : v));
      }
    }
    left += BigFontWidths[g - 1];
  }
}

}  // namespace

// The result can lie outside 1-47, so callers test it with IsGlyph before indexing. An unmapped
// character with a code of 1-47 still selects a glyph: '+' is 43, the glyph of '-'.
int GlyphNumber(char ch) {
  const unsigned char u = static_cast<unsigned char>(ch);
  if (u >= 'a' && u <= 'z') return u - 'a' + 1;
  if (u >= 'A' && u <= 'Z') return u - 'A' + 1;
  if (u >= '1' && u <= '9') return u - '1' + 27;
  switch (u) {
    case '0':
      return 36;
    case ' ':
      return 37;
    case '?':
      return 38;
    case '!':
      return 39;
    case '(':
      return 40;
    case ')':
      return 41;
    case ':':
      return 42;
    case '-':
      return 43;
    case '.':
      return 44;
    case ',':
      return 45;
    case '\'':
      return 46;
    case ';':
      return 47;
    default:
      return u;
  }
}

int BigTextWidth(std::string_view caption) {
  int width = 0;
  for (char ch : caption) {
    const int g = GlyphNumber(ch);
    if (IsGlyph(g)) width += BigFontWidths[g - 1];
  }
  return width;
}

void BuildFonts() {
  BigFont = rtl::GetMem(kBigFontBytes);
  std::uint8_t* font = rtl::RamPtr(BigFont);
  ReadBlock(kBigSheetBytes);
  DecodeCmp(Screen1, kBigSheetBytes, false);
  // The cut below writes only the first w columns of a cell; the rest must be 0 because DrawBig
  // reads all 24.
  std::memset(font, 0, kBigFontBytes);
  const std::uint8_t* sheet = rtl::RamPtr(Screen1);
  int x = 0;
  for (int g = 1; g <= kGlyphCount; ++g) {
    if (g == kFirstRowGlyphs + 1) x = 0;
    const int top = g <= kFirstRowGlyphs ? 0 : kBigGlyphHeight;
    const int w = BigFontWidths[g - 1];
    std::uint8_t* glyph = font + (g - 1) * kBigGlyphBytes;
    for (int c = 0; c < w; ++c) {
      for (int r = 0; r < kBigGlyphHeight; ++r) {
        glyph[c * kBigGlyphHeight + r] = sheet[(top + r) * kScreenWidth + x + c];
      }
    }
    x += w;
  }
  // Must come before the second DecodeCmp, which overwrites CurrentPalette. The copy takes bytes
  // 660-767.
  std::memcpy(TextPalette, CurrentPalette + kFirstCaptionColour * 3, kTextPaletteBytes);

  ReadBlock(kSmallSheetBytes);
  DecodeCmp(Screen1, kSmallSheetBytes, false);
  for (int g = 1; g <= kGlyphCount; ++g) {
    const bool first_row = g <= kSmallFirstRowGlyphs;
    const int left = (first_row ? g - 1 : g - kSmallFirstRowGlyphs - 1) * 8;
    const int top = first_row ? 0 : kSmallSecondRowTop;
    std::uint8_t* glyph = SmallFont + (g - 1) * kSmallGlyphBytes;
    for (int c = 0; c < 8; ++c) {
      for (int r = 0; r < 8; ++r) glyph[c * 8 + r] = sheet[(top + r) * kScreenWidth + left + c];
    }
  }
  // Otherwise the small sheet would stay in Screen1 and show through as the background of
  // DrawSmallText.
  ClearScreen(Screen1, 0);
}

void FreeBigFont() {
  if (BigFont == 0) return;
  rtl::FreeMem(BigFont, kBigFontBytes);
  BigFont = 0;
}

void DrawBigText(std::uint16_t screen, std::int16_t x, std::int16_t y, std::string_view caption) {
  DrawBig<false>(screen, x, y, caption);
}

void DrawBigTextBright(std::uint16_t screen, std::int16_t x, std::int16_t y, std::string_view caption) {
  DrawBig<true>(screen, x, y, caption);
}

void DrawSmallText(std::uint16_t /*screen*/, std::int16_t x, std::int16_t y, std::string_view caption) {
  const std::uint8_t* background = rtl::RamPtr(Screen1);
  int left = x;
  // One cell's bytes, column by column, stored in one call (the timer's handlers touch neither
  // the font nor Screen1, so the values may be found before the stores).
  std::uint16_t offsets[kSmallGlyphBytes];
  std::uint8_t values[kSmallGlyphBytes];
  static constexpr std::uint8_t kClean[kSmallGlyphBytes] = {};
  // The glyph rows on the screen.
  const int first = std::max(0, -y), last = std::min(8, kScreenHeight - y);
  for (char ch : caption) {
    // '$' maps one past the last glyph; like any code outside the font it draws a clean cell.
    const int g = ch == '$' ? kGlyphCount + 1 : GlyphNumber(ch);
    const std::uint8_t* glyph = IsGlyph(g) ? SmallFont + (g - 1) * kSmallGlyphBytes : kClean;
    std::size_t n = 0;
    for (int c = 0; c < 8; ++c) {
      for (int r = first; r < last; ++r) {
        const std::uint32_t offset = (y + r) * kScreenWidth + left + c;
        if (offset >= kScreenBytes) continue;
        const std::uint8_t v = glyph[c * 8 + r];
        offsets[n] = static_cast<std::uint16_t>(offset);
        values[n++] = v != 0 ? v : background[offset];
      }
    }
    // Each store follows the charge of the glyph or background byte taken.
    rtl::SetMemScatter(kFrameBuffer, std::span(offsets, n), values, rtl::Cost::kRamByte);
    left += kSmallAdvance;
  }
}

void ResetFontState() {
  BigFont = 0;
  std::memset(SmallFont, 0, sizeof SmallFont);
}
