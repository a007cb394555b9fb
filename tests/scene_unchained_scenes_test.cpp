// The scenes on the unchained virtual screen: the shaking framed picture and the scrolling
// picture. Both must keep the window inside what they laid out.
#include <gtest/gtest.h>

#include <set>

#include "gfx/vga_registers.h"
#include "scene_rig.h"
#include "scenes/scene_table.h"

namespace {

using scene_rig::Bytes;

bool Unchained(const scene_rig::Prepared& p) {
  return !(p.r.vga.Seq(vga_reg::kSeqMemoryMode) & 0x08) && (p.r.vga.Crtc(0x09) & 0x1F) != 7;
}
int Start(const scene_rig::Prepared& p) { return (p.r.vga.Crtc(0x0C) << 8) | p.r.vga.Crtc(0x0D); }
// Virtual pixel (x, y) of an unchained screen `width` pixels wide.
std::uint8_t Virtual(const scene_rig::Prepared& p, int width, int x, int y) {
  return p.r.vga.Plane(x & 3)[y * (width / 4) + x / 4];
}

TEST(ShakingPicture, TheWindowJoltsAroundThePictureAndDotsComeAfterStepOneHundred) {
  Bytes picture(64000, 60), sheet(64000, 30);
  scene_rig::Prepared p("shaking_picture", {rig::EncodeCmp(rig::GreyPalette(1), picture, 55724),
                                            rig::EncodeCmp(rig::GreyPalette(7), sheet, 20380)});
  std::set<int> starts;
  int frames = 0, first_dotted = -1;
  bool layout_checked = false;
  p.WatchFrames([&](const pc::vga::Frame&) {
    if (!Unchained(p)) return;
    ++frames;
    if (starts.empty() && Start(p) != 16040) return;  // before the window is placed
    starts.insert(Start(p));
    if (!layout_checked && Start(p) != 16040) {
      // The layout, at the first jolt: frame bars over the picture's outer edge.
      layout_checked = true;
      EXPECT_EQ(Virtual(p, 640, 140, 90), 30);   // top bar
      EXPECT_EQ(Virtual(p, 640, 161, 150), 30);  // left bar, x 136-161
      EXPECT_EQ(Virtual(p, 640, 162, 150), 60);  // the picture
      EXPECT_EQ(Virtual(p, 640, 477, 150), 30);  // right bar, x 477-502
      EXPECT_EQ(Virtual(p, 640, 476, 297), 60);
      EXPECT_EQ(Virtual(p, 640, 300, 298), 30);  // bottom bar from line 298
    }
    // Dots (colours 0-49 other than the frame's 30) appear inside the picture only later.
    if (layout_checked && first_dotted < 0) {
      for (int x = 200; x < 440; x += 3) {
        const std::uint8_t v = Virtual(p, 640, x, 200);
        if (v != 60) {
          first_dotted = frames;
          break;
        }
      }
    }
  });
  ShakingPicture();
  p.WatchFrames(nullptr);

  EXPECT_EQ(p.reads, "0 55724\n55724 20380\n");
  ASSERT_FALSE(starts.empty());
  EXPECT_TRUE(starts.count(16040));  // the rest position: the picture exactly
  for (int s : starts) {
    if (s == 16040) continue;
    const int line = s / 160, column = s % 160;
    EXPECT_TRUE(line >= 90 && line <= 109 && column >= 37 && column <= 41) << s;
  }
  EXPECT_TRUE(layout_checked);
  EXPECT_GT(first_dotted, 0);
  EXPECT_TRUE(p.r.vga.Seq(vga_reg::kSeqMemoryMode) & 0x08);
}

TEST(ScrollingPicture, ScrollsOverTwoCopiesWithOnlyItsColoursLit) {
  Bytes picture(64000, 0);
  for (int i = 0; i < 64000; ++i) picture[i] = static_cast<std::uint8_t>(i / 320 % 20);  // 0-19
  scene_rig::Prepared p("scrolling_picture", {rig::EncodeCmp(rig::GreyPalette(30), picture, 23744)});
  std::set<int> lines;
  int lit_outside = 0;
  bool copies_checked = false;
  p.WatchFrames([&](const pc::vga::Frame&) {
    if (!Unchained(p)) return;
    lines.insert(Start(p) / 80);
    if (!copies_checked && Start(p) != 0) {
      // Laid out before the first step: two copies, the second from line 200.
      copies_checked = true;
      for (int y : {0, 57, 199}) {
        EXPECT_EQ(Virtual(p, 320, 33, y), picture[y * 320 + 33]);
        EXPECT_EQ(Virtual(p, 320, 33, 200 + y), picture[y * 320 + 33]);
      }
    }
    lit_outside += p.Dac(0) != std::array<std::uint8_t, 3>{0, 0, 0};
    for (int i = 15; i < 256; ++i) lit_outside += p.Dac(i) != std::array<std::uint8_t, 3>{0, 0, 0};
  });
  ScrollingPicture();
  p.WatchFrames(nullptr);

  EXPECT_EQ(p.reads, "0 23744\n");
  EXPECT_EQ(lit_outside, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(*lines.begin(), 0);
  // Steps that fit in one retrace pulse follow each other: a cycle passes in a few frames.
  EXPECT_LE(*lines.rbegin(), 160);
  EXPECT_GT(*lines.rbegin(), 100);
  EXPECT_TRUE(copies_checked);
  EXPECT_TRUE(p.r.vga.Seq(vga_reg::kSeqMemoryMode) & 0x08);
}

}  // namespace
