/*
 * Draws the two font sheets, 47 glyphs each, in the glyph order and at the places that fonts.h
 * defines. The big sheet is rasterised by FreeType from a font installed on the machine, with each
 * glyph squeezed where necessary to fit its fixed width and coloured by a vertical gradient. The
 * small sheet is copied from the patterns in this file and needs no font. Both take their palette
 * from CaptionColours, so the pixel values written here must match the entries it sets.
 */
#include "fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdexcept>
#include <string>
#include <vector>

#include "palettes.h"

namespace datagen {

namespace {

const char* kCaptionFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";
constexpr int kCaptionPx = 34;
// Row 24 is the last one above the baseline, which leaves rows 25 and 26 for parts that hang below
// it, such as a comma's tail.
constexpr int kBaseline = 25;  // caps stand on this row of the 27-row cell

// A glyph as a mono bitmap rendered by FreeType with native hinting, at a horizontal scale.
struct Mono {
  // Offsets as FreeType reports them: top is the height of the first bitmap row above the
  // baseline, left the distance from the pen position.
  int w = 0, h = 0, left = 0, top = 0;
  std::vector<std::uint8_t> bits;  // w * h, 0/1
};

// Renders one character and copies it out of the face's glyph slot, which the next load
// overwrites. That copy is what lets the caller render the same character again at another scale.
Mono RenderMono(FT_Face face, char ch, double x_scale) {
  // FreeType matrices are 16.16 fixed point, so 65536 is a scale of 1. Only x is scaled; height
  // and baseline stay as they are. The transform stays set on the face, so it is set anew on each
  // call.
  FT_Matrix m{static_cast<FT_Fixed>(x_scale * 65536), 0, 0, 0x10000};
  FT_Set_Transform(face, &m, nullptr);
  if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
    throw std::runtime_error(std::string("font has no glyph for '") + ch + "'");
  }
  const FT_Bitmap& b = face->glyph->bitmap;
  Mono g;
  g.w = static_cast<int>(b.width);
  g.h = static_cast<int>(b.rows);
  g.left = face->glyph->bitmap_left;
  g.top = face->glyph->bitmap_top;
  g.bits.assign(g.w * g.h, 0);
  // Mono bitmaps pack eight pixels to a byte, leftmost in the top bit, and rows are pitch bytes
  // apart, which can be more than the width needs. Pixel x = 10 is bit 5 of the row's second byte.
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) g.bits[y * g.w + x] = (b.buffer[y * b.pitch + x / 8] >> (7 - x % 8)) & 1;
  return g;
}

// The small font, 5x7 in an 8x8 cell (drawn at columns 1-5, rows 0-6): bold enough to read at
// 7-pixel spacing, with few horizontal changes so the tiny sheet blob holds it.
const char* const kSmall[47][7] = {
    {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"},  // A
    {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "},  // B
    {" ####", "#    ", "#    ", "#    ", "#    ", "#    ", " ####"},  // C
    {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "},  // D
    {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"},  // E
    {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "},  // F
    {" ####", "#    ", "#    ", "#  ##", "#   #", "#   #", " ### "},  // G
    {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"},  // H
    {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"},  // I
    {"#####", "    #", "    #", "    #", "    #", "#   #", " ### "},  // J
    {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"},  // K
    {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"},  // L
    {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"},  // M
    {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"},  // N
    {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "},  // O
    {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "},  // P
    {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"},  // Q
    {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"},  // R
    {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "},  // S
    {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "},  // T
    {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "},  // U
    {"#   #", "#   #", "#   #", "#   #", " # # ", " # # ", "  #  "},  // V
    {"#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"},  // W
    {"#   #", " # # ", "  #  ", "  #  ", "  #  ", " # # ", "#   #"},  // X
    {"#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "},  // Y
    {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"},  // Z
    {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "},  // 1
    {" ### ", "#   #", "    #", "  ## ", " #   ", "#    ", "#####"},  // 2
    {"#####", "    #", "   # ", "  ## ", "    #", "#   #", " ### "},  // 3
    {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "},  // 4
    {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "},  // 5
    {" ### ", "#    ", "#    ", "#### ", "#   #", "#   #", " ### "},  // 6
    {"#####", "    #", "   # ", "  #  ", "  #  ", "  #  ", "  #  "},  // 7
    {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "},  // 8
    {" ### ", "#   #", "#   #", " ####", "    #", "    #", " ### "},  // 9
    {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "},  // 0
    {"     ", "     ", "     ", "     ", "     ", "     ", "     "},  // space
    {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "},  // ?
    {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "},  // !
    {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "},  // (
    {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "},  // )
    {"     ", "  #  ", "  #  ", "     ", "  #  ", "  #  ", "     "},  // :
    {"     ", "     ", "     ", "#####", "     ", "     ", "     "},  // -
    {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "},  // .
    {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "},  // ,
    {"  #  ", "  #  ", " #   ", "     ", "     ", "     ", "     "},  // '
    {"     ", "  #  ", "  #  ", "     ", "  #  ", "  #  ", " #   "},  // ;
};

}  // namespace

// Throws when the font cannot be opened or a character fails to load, so a sheet that is returned
// has been drawn to the end.
Picture BigFontSheet() {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, kCaptionFont, 0, &face) != 0) {
    throw std::runtime_error(std::string("cannot open font ") + kCaptionFont + " (install fonts-dejavu-core)");
  }
  FT_Set_Pixel_Sizes(face, 0, kCaptionPx);
  Picture pic;
  pic.palette = Palette{};
  CaptionColours(pic.palette);
  for (int g = 1; g <= 47; ++g) {
    const char ch = kGlyphChars[g - 1];
    // The space has nothing to draw, but its width still counts in BigGlyphPlace, so the glyphs
    // after it keep their places.
    if (ch == ' ') continue;
    const int w = kGlyphWidths[g - 1];
    const int room = w - 2;  // at least one clear column each side
    Mono m = RenderMono(face, ch, 1.0);
    // Too wide for its cell: narrow it by the ratio. With w = 14 there is room for 12, so a
    // 15-pixel bitmap is rendered again at 0.8.
    if (m.w > room) m = RenderMono(face, ch, static_cast<double>(room) / m.w);
    if (m.w > room) m = RenderMono(face, ch, static_cast<double>(room) / (m.w + 1) * room / m.w);
    const GlyphPlace at = BigGlyphPlace(g);
    // Centred by bitmap width, ignoring the font's own left offset. An odd spare column goes to
    // the left: w = 14 and m.w = 11 give 2 clear columns on the left and 1 on the right.
    const int x0 = (w - m.w + 1) / 2;
    for (int y = 0; y < m.h; ++y) {
      // Lines the glyphs up on the common baseline: a top of 25 starts at row 0, a top of 5 at row
      // 20.
      const int r = kBaseline - m.top + y;
      if (r < 0 || r >= kBigCellH) continue;
      for (int x = 0; x < m.w; ++x) {
        const int c = x0 + x;
        // Clipping to the cell matters because cells touch on the sheet, and a stray pixel would
        // show up in the neighbouring glyph.
        if (c < 0 || c >= w || !m.bits[y * m.w + x]) continue;
        // The shade depends on the cell row alone, so all glyphs share one gradient. Multiplying
        // before dividing keeps the steps even, and as r is at most 26 the offset stays below
        // kCaptionShades.
        pic.at(at.x + c, at.y + r) = static_cast<std::uint8_t>(kCaptionFirst + r * kCaptionShades / kBigCellH);
      }
    }
  }
  // The face belongs to the library, so it has to be released first.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return pic;
}

Picture SmallFontSheet() {
  Picture pic;
  CaptionColours(pic.palette);
  // The pattern table is indexed by glyph number and must therefore keep the order of kGlyphChars.
  for (int g = 1; g <= 47; ++g) {
    const GlyphPlace at = SmallGlyphPlace(g);
    // Shifting by one column leaves columns 0, 6 and 7 and row 7 of the cell clear, which
    // separates neighbouring letters.
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c)
        if (kSmall[g - 1][r][c] == '#') pic.at(at.x + 1 + c, at.y + r) = kSmallFontInk;
  }
  return pic;
}

}  // namespace datagen
