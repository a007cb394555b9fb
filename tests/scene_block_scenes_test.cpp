// The block-pixel scenes: the line of blocks, the line fans and the centre burst.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "gfx/vga_registers.h"
#include "scene_rig.h"
#include "scenes/block_pixel_mode.h"
#include "scenes/line_fans.h"
#include "scenes/scene_table.h"

namespace {

using scene_rig::Bytes;

bool BlockMode(const scene_rig::Prepared& p) {
  return !(p.r.vga.Seq(vga_reg::kSeqMemoryMode) & 0x08) && (p.r.vga.Crtc(0x09) & 0x1F) == 7;
}

// The cells a line wrote (plane 0 holds the cells in the block mode, mode 13h spreads them).
std::set<std::pair<int, int>> LineCells(scene_rig::Prepared& p, int x1, int y1, int x2, int y2) {
  SetUpBlockPixelMode(true);
  DrawBlockLine(x1, y1, x2, y2, 7);
  std::set<std::pair<int, int>> cells;
  for (int i = 0; i < kBlockColumns * kBlockRows; ++i) {
    if (p.r.vga.Plane(0)[i] == 7) cells.emplace(i % kBlockColumns, i / kBlockColumns);
  }
  return cells;
}

TEST(LineFans, BlockLinesRunFromEndToEndOneCellPerStepOfTheLongerAxis) {
  scene_rig::Prepared p("block_lines", {});
  struct Case {
    int x1, y1, x2, y2;
  };
  for (const Case c : {Case{5, 5, 5, 5}, Case{2, 3, 12, 13}, Case{20, 40, 10, 30}, Case{0, 0, 10, 3},
                       Case{30, 2, 27, 40}, Case{79, 0, 0, 49}}) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2);
    const auto cells = LineCells(p, c.x1, c.y1, c.x2, c.y2);
    const int dx = std::abs(c.x2 - c.x1), dy = std::abs(c.y2 - c.y1);
    EXPECT_EQ(cells.size(), static_cast<std::size_t>(std::max(dx, dy) + 1));
    EXPECT_TRUE(cells.count({c.x1, c.y1}));
    EXPECT_TRUE(cells.count({c.x2, c.y2}));
    if (dx == dy) {
      for (int i = 0; i <= dx; ++i) {
        const int sx = c.x2 > c.x1 ? 1 : -1, sy = c.y2 > c.y1 ? 1 : -1;
        EXPECT_TRUE(cells.count({c.x1 + sx * i, c.y1 + sy * i})) << i;
      }
    }
  }
}

TEST(LineFans, ColoursTurnInTheFieldAndTheSceneEndsInMode13h) {
  scene_rig::Prepared p("line_fans", {});
  int block_frames = 0, stray = 0;
  std::set<int> colours;
  p.WatchFrames([&](const pc::vga::Frame&) {
    if (!BlockMode(p)) return;
    ++block_frames;
    for (int i = 0; i < 4000; ++i) colours.insert(p.r.vga.Plane(0)[i]);
    // Colour 0 is never drawn: the ground is 1 and the fans use 1-6.
    for (int i = 0; i < 4000; ++i) stray += p.r.vga.Plane(0)[i] == 0 || p.r.vga.Plane(0)[i] > 6;
    EXPECT_EQ(p.Dac(0), (std::array<std::uint8_t, 3>{0, 0, 0}));
  });
  LineFans();
  p.WatchFrames(nullptr);
  EXPECT_EQ(p.reads, "");
  EXPECT_GT(block_frames, 300);
  EXPECT_EQ(stray, 0);
  EXPECT_EQ(colours, (std::set<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(p.r.vga.Seq(vga_reg::kSeqMemoryMode) & 0x08);
  // Six rotations a full turn: the DAC's 1-6 hold the set-up colours in some order.
  std::multiset<std::array<std::uint8_t, 3>> ramp;
  for (int i = 1; i <= 6; ++i)
    ramp.insert(
        std::array<std::uint8_t, 3>{CurrentPalette[i * 3], CurrentPalette[i * 3 + 1], CurrentPalette[i * 3 + 2]});
  EXPECT_EQ(ramp, (std::multiset<std::array<std::uint8_t, 3>>{
                      {12, 0, 0}, {24, 0, 0}, {36, 0, 0}, {0, 24, 0}, {0, 12, 0}, {0, 0, 0}}));
}

TEST(CentreBurst, SpreadsFromTheCentreInsideTheFieldWithItsTopColoursBlack) {
  scene_rig::Prepared p("centre_burst", {rig::EncodeCmp(rig::GreyPalette(3), Bytes(64000, 0), 1528)});
  int block_frames = 0, lit_black = 0;
  Bytes last(4000);
  bool outside_written = false;
  p.WatchFrames([&](const pc::vga::Frame&) {
    if (!BlockMode(p)) return;
    ++block_frames;
    // A lit top colour must never show on a cell (the cell palette is decoded before they are
    // blacked out, while the field is still clear).
    for (int i = 0; i < 4000; ++i) {
      const std::uint8_t v = p.r.vga.Plane(0)[i];
      lit_black += v >= 250 && p.Dac(v) != std::array<std::uint8_t, 3>{0, 0, 0};
    }
    for (int i = 4000; i < 16000; ++i) outside_written |= p.r.vga.Plane(0)[i] != 0;
    std::copy_n(p.r.vga.Plane(0), 4000, last.begin());
  });
  CentreBurst();
  p.WatchFrames(nullptr);

  EXPECT_EQ(p.reads, "0 1528\n");
  EXPECT_GT(block_frames, 300);  // 250 ticks at 70 frames a second
  EXPECT_EQ(lit_black, 0);
  EXPECT_FALSE(outside_written);
  // Fresh seeds keep the centre square near 40-49.
  for (int y = 23; y <= 26; ++y) {
    for (int x = 38; x <= 41; ++x) {
      EXPECT_GE(last[y * 80 + x], 30) << x << "," << y;
      EXPECT_LE(last[y * 80 + x], 49) << x << "," << y;
    }
  }
  EXPECT_TRUE(p.r.vga.Seq(vga_reg::kSeqMemoryMode) & 0x08);
}

}  // namespace
