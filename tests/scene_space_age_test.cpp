// Scene 2 from the state the driver leaves, over five fixture pictures in colours 0-14: the blocks
// it reads, what it leaves, the cross-fade's invisible move to 240-254, and the tinted negative.
#include <gtest/gtest.h>

#include <sstream>

#include "scene_rig.h"
#include "scenes/scene_table.h"

namespace {

using scene_rig::Bytes;
using scene_rig::Entries;

constexpr int kSizes[5] = {45710, 59798, 50908, 28884, 45056};

std::uint8_t PicturePixel(int n, int x, int y) { return static_cast<std::uint8_t>((x / 16 + y / 10 + 3 * n) % 15); }
Bytes Pixels(int n) {
  Bytes px(64000);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) px[y * 320 + x] = PicturePixel(n, x, y);
  }
  return px;
}
// Colours 0-14 of picture n; entry 1 of the last picture has blue 60, above 53.
Bytes Palette(int n) {
  Bytes pal(768);
  for (int i = 0; i < 768; ++i) pal[i] = static_cast<std::uint8_t>((i * 5 + n * 11) % 64);
  if (n == 4) pal[3 * 1 + 2] = 60;
  return pal;
}

std::vector<Bytes> Blocks() {
  std::vector<Bytes> blocks;
  for (int n = 0; n < 5; ++n) blocks.push_back(rig::EncodeCmp(Palette(n), Pixels(n), kSizes[n]));
  return blocks;
}

TEST(SpaceAge, ReadsFivePicturesAndLeavesTheLastOnScreen) {
  scene_rig::Prepared p("space_age", Blocks());
  std::vector<std::string> log;
  p.r.machine.bus().SetLog(&log);
  SpaceAge();
  p.r.machine.bus().SetLog(nullptr);

  EXPECT_EQ(p.reads, "0 45710\n45710 59798\n105508 50908\n156416 28884\n185300 45056\n");
  const Bytes last = Pixels(4);
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(p.FramePixel(i), last[i]) << i;
  EXPECT_EQ(scene_rig::Prepared::ScreenBytes(Screen1), last);
  EXPECT_EQ(scene_rig::Prepared::ScreenBytes(Screen2), Pixels(0));
  const Bytes pal = Palette(4);
  for (int i = 0; i < 15; ++i) {
    ASSERT_EQ(p.Dac(i), (std::array<std::uint8_t, 3>{pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]}));
  }
  EXPECT_EQ(Entries(SparePalette, 0, 14), Entries(pal.data(), 0, 14));
  for (int i = 220; i <= 235; ++i) {
    const std::uint8_t* t = TextPalette + (i - 220) * 3;
    ASSERT_EQ(p.Dac(i), (std::array<std::uint8_t, 3>{t[0], t[1], t[2]})) << i;
  }
  // Screen3 holds the last caption, "you are not alone", on rows 160-186 only.
  const Bytes canvas = scene_rig::Prepared::ScreenBytes(Screen3);
  int caption = 0, stray = 0;
  for (int i = 0; i < 64000; ++i) {
    const bool in_rows = i / 320 >= 160 && i / 320 <= 186;
    (in_rows ? caption : stray) += canvas[i] != 0;
  }
  EXPECT_GT(caption, 1000);
  EXPECT_EQ(stray, 0);

  // The negative subtracts blue from 53: entry 1's blue of 60 goes out as its low byte, F9h.
  bool negative_blue = false;
  for (std::size_t i = 0; i + 3 < log.size(); ++i) {
    if (log[i] == "out 3C8 <- 01" && log[i + 3] == "out 3C9 <- F9") negative_blue = true;
  }
  EXPECT_TRUE(negative_blue);
}

// While a caption is up the picture shows through entries 240-254; every such frame must look
// exactly like the new picture in its own colours, so the move from 0-14 is invisible.
TEST(SpaceAge, TheCaptionPaletteMoveDoesNotShow) {
  scene_rig::Prepared p("space_age_frames", Blocks());
  int checked = 0, wrong = 0;
  p.WatchFrames([&](const pc::vga::Frame& f) {
    // A frame whose row 40 is all in 240-254 shows picture n through the second copy.
    for (int x = 0; x < 320; ++x) {
      if (p.Pixel(x, 40) < 240 || p.Pixel(x, 40) > 254) return;
    }
    // Which picture: the one whose colours 0-14 stand in 240-254.
    int n = -1;
    for (int k = 1; k < 5; ++k) {
      const Bytes pal = Palette(k);
      bool same = true;
      for (int i = 0; i < 15; ++i) {
        same &= p.Dac(240 + i) == std::array<std::uint8_t, 3>{pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]};
      }
      if (same) n = k;
    }
    ++checked;
    if (n < 0) {
      ++wrong;
      return;
    }
    const Bytes pal = Palette(n);
    for (int y = 0; y < 150; y += 7) {
      for (int x = 0; x < 320; x += 3) {
        const int v = PicturePixel(n, x, y);
        const std::array<std::uint8_t, 3> want = {pal[3 * v], pal[3 * v + 1], pal[3 * v + 2]};
        wrong += scene_rig::FramePixelRgb(f, x, y) != scene_rig::Rgb(want);
      }
    }
  });
  SpaceAge();
  EXPECT_GT(checked, 4 * 40);  // four holds of 50 ticks and their weaves
  EXPECT_EQ(wrong, 0);
}

}  // namespace
