// Scene 1 from the state the driver leaves: what it leaves behind, and what the screen shows
// on the way (the stretched captions' rows, the colours it never lights).
#include <gtest/gtest.h>

#include <sstream>

#include "scene_rig.h"
#include "scenes/scene_table.h"

namespace {

using scene_rig::Entries;

TEST(TitleCards, LeavesABlackScreenWithCaptionColoursOnly) {
  scene_rig::Prepared p("title_cards_end", {});
  TitleCards();
  EXPECT_TRUE(p.reads.empty()) << p.reads;
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(p.FramePixel(i), 0) << i;
  for (int i = 0; i < 220; ++i) {
    ASSERT_EQ(p.Dac(i), (std::array<std::uint8_t, 3>{0, 0, 0})) << i;
  }
  for (int i = 220; i < 256; ++i) {
    const std::uint8_t* t = TextPalette + (i - 220) * 3;
    ASSERT_EQ(p.Dac(i), (std::array<std::uint8_t, 3>{t[0], t[1], t[2]})) << i;
  }
  EXPECT_EQ(Entries(CurrentPalette, 0, 219), Entries(PicturePalette, 0, 219));
  EXPECT_EQ(Entries(CurrentPalette, 220, 255), scene_rig::Bytes(TextPalette, TextPalette + kTextPaletteBytes));
  // The shrink ends on factor 1: Screen2 holds the last caption as drawn in Screen1.
  EXPECT_EQ(scene_rig::Prepared::ScreenBytes(Screen2), scene_rig::Prepared::ScreenBytes(Screen1));
}

// The fixture pictures are black on rows 0-1 and 192-199, so only a stretch running out of its
// rows could light them. The fixture glyphs fill cell rows 2-24, which factor 7 (cards 1 and 2)
// puts on rows 16-176 and factor 6 no further than rows 28-165.
TEST(TitleCards, StretchStaysInsideRows2To191AndNoPictureColourAbove50Lights) {
  scene_rig::Prepared p("title_cards_frames", {});
  int outside = 0;
  bool row16 = false, row176 = false;
  p.WatchFrames([&](const pc::vga::Frame& f) {
    for (int y : {0, 1, 192, 193, 198, 199}) {
      for (int x = 0; x < 320; ++x) outside += scene_rig::FramePixelRgb(f, x, y) != 0;
    }
    for (int x = 0; x < 320; ++x) {
      const std::uint32_t v16 = scene_rig::FramePixelRgb(f, x, 16);
      const std::uint32_t v176 = scene_rig::FramePixelRgb(f, x, 176);
      for (int i = 220; i <= 240; ++i) {
        const std::uint32_t c = p.DacRgb(i);
        if (c == 0) continue;
        row16 |= v16 == c && p.Pixel(x, 16) >= 220;
        row176 |= v176 == c && p.Pixel(x, 176) >= 220;
      }
    }
  });
  std::vector<std::string> log;
  p.r.machine.bus().SetLog(&log);
  TitleCards();
  p.r.machine.bus().SetLog(nullptr);
  EXPECT_EQ(outside, 0);
  EXPECT_TRUE(row16);
  EXPECT_TRUE(row176);

  // DAC writes: index, then three components. After the palette set-up (512 entries written),
  // entries 51-219 only ever get black.
  int index = -1, component = 0, lit = 0, flashes = 0, writes = 0;
  for (const std::string& line : log) {
    unsigned port = 0, value = 0;
    char dir[4] = {};
    if (std::sscanf(line.c_str(), "%3s %x <- %x", dir, &port, &value) != 3) continue;
    if (port == 0x3C8) {
      index = static_cast<int>(value);
      component = 0;
      ++writes;
    } else if (port == 0x3C9 && writes > 512) {
      if (index > 50 && index < 220 && value != 0) ++lit;
      if (index == 50 && component == 0) ++flashes;
      if (++component == 3) {
        ++index;
        component = 0;
      }
    }
  }
  EXPECT_EQ(lit, 0);
  EXPECT_EQ(flashes, 5 * 52);  // five flashes of 26 steps up and 26 down
}

}  // namespace
