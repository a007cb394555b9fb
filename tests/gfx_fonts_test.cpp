// The fonts cut from the fixture sheets (each glyph's first column marked 200 + g at row 0,
// other glyph pixels 1 + row) and the three caption drawers.
#include <gtest/gtest.h>

#include <cstring>

#include "core/datastream.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "program_rig.h"

namespace {

const std::filesystem::path& FixtureDir() {
  static const std::filesystem::path dir = rig::WriteFixtureDataFile("fonts");
  return dir;
}

class Fonts : public testing::Test {
 protected:
  Fonts() : r(rig::Config(FixtureDir())) {
    InitVirtualScreens();
    OpenDataFile();
    ReadBlock(573);
    ReadBlock(19840);
    BuildFonts();
    ClearScreen(Screen2, 0);
  }
  ~Fonts() override { CloseDataFile(); }
  std::uint8_t Big(int g, int c, int r) { return rtl::RamPtr(BigFont)[(g - 1) * 648 + c * 27 + r]; }
  std::uint8_t At(std::uint16_t screen, int x, int y) { return GetPixel(screen, y * 320 + x); }
  rig::ProgramRig r;
};

TEST_F(Fonts, GlyphsAreCutAtTheirWidths) {
  for (int g = 1; g <= 47; ++g) {
    EXPECT_EQ(Big(g, 0, 0), 200 + g) << g;
    EXPECT_EQ(Big(g, 1, 5), 6) << g;
    EXPECT_EQ(Big(g, BigFontWidths[g - 1] - 1, 26), 27) << g;
    if (BigFontWidths[g - 1] < 24) {
      EXPECT_EQ(Big(g, BigFontWidths[g - 1], 0), 0) << g;
    }
    EXPECT_EQ(SmallFont[(g - 1) * 64], 200 + g) << g;
    EXPECT_EQ(SmallFont[(g - 1) * 64 + 7 * 8 + 7], 8) << g;
  }
  // The caption colours are the big sheet's (fixture palette: entry i = (i + 9) & 63).
  EXPECT_EQ(TextPalette[0], (220 + 9) & 63);
  EXPECT_EQ(TextPalette[107], (255 + 9) & 63);
  // Cutting leaves Screen1 cleared.
  EXPECT_EQ(At(Screen1, 0, 0), 0);
}

TEST_F(Fonts, CaptionAdvancesAndCaseFolding) {
  DrawBigText(Screen2, 0, 0, "what about this?");
  const int glyphs[] = {23, 8, 1, 20, 37, 1, 2, 15, 21, 20, 37, 20, 8, 9, 19, 38};
  const int advances[] = {23, 17, 14, 10, 13, 14, 16, 14, 15, 10, 13, 10, 17, 10, 11, 14};
  int x = 0;
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(At(Screen2, x, 0), 200 + glyphs[i]) << i;
    x += advances[i];
  }
  EXPECT_EQ(BigTextWidth("what about this?"), x);
  ClearScreen(Screen1, 0);
  DrawBigText(Screen1, 0, 0, "WHAT ABOUT THIS?");
  EXPECT_EQ(0, std::memcmp(rtl::RamPtr(Screen1), rtl::RamPtr(Screen2), 64000));
}

TEST_F(Fonts, BrightAddsTenModulo256) {
  DrawBigTextBright(Screen2, 0, 0, ";");
  EXPECT_EQ(At(Screen2, 0, 0), (247 + 10) % 256);
  EXPECT_EQ(At(Screen2, 1, 0), 11);
}

TEST_F(Fonts, BigTextLeavesOutRowsBelowTheScreen) {
  std::uint8_t* block = rtl::RamPtr(Screen2);
  std::memset(block, 0, 64768);
  DrawBigText(Screen2, 0, 177, "M");
  EXPECT_EQ(At(Screen2, 1, 199), 1 + 22);  // glyph row 22 on screen row 199
  for (int p = 64000; p < 64768; ++p) ASSERT_EQ(block[p], 0) << p;
}

TEST_F(Fonts, SmallTextOverTheCleanBackground) {
  SetMode13h();
  ClearScreen(Screen1, 99);
  ClearScreen(kFrameBuffer, 0);
  DrawSmallText(Screen2, 0, -3, "ab");
  // Rows 3-7 of each glyph at screen rows 0-4; glyph b's first column overdraws a's eighth.
  EXPECT_EQ(rtl::Mem(kFrameBuffer, 0), 4);
  EXPECT_EQ(rtl::Mem(kFrameBuffer, 4 * 320), 8);
  EXPECT_EQ(rtl::Mem(kFrameBuffer, 5 * 320), 0);
  EXPECT_EQ(rtl::Mem(kFrameBuffer, 7), 4);  // column 0 of 'b' (row 3)
  ClearScreen(Screen1, 99);
  DrawSmallText(Screen2, 0, 196, "a");
  EXPECT_EQ(rtl::Mem(kFrameBuffer, 196 * 320), 200 + 1);
  EXPECT_EQ(rtl::Mem(kFrameBuffer, 199 * 320), 4);
  // A zero glyph pixel shows the Screen1 pixel under it.
  DrawSmallText(Screen2, 100, 100, "$");
  EXPECT_EQ(rtl::Mem(kFrameBuffer, 100 * 320 + 100), 99);
}

}  // namespace
