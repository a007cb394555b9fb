// Scene 6: the block-pixel field stays in 0-60 while it grows, wraps below 0 when it collapses,
// and the scene ends in a clean mode 13h with the blob's palette in CurrentPalette.
#include <gtest/gtest.h>

#include "gfx/vga_registers.h"
#include "scene_rig.h"
#include "scenes/scene_table.h"

namespace {

using scene_rig::Bytes;

Bytes BlobPalette() {
  Bytes pal(768);
  for (int i = 0; i < 768; ++i) pal[i] = static_cast<std::uint8_t>(1 + (i * 3) % 63);
  return pal;
}

TEST(CoarsePlasma, GrowsInsideItsRangeCollapsesAndReturnsToMode13h) {
  scene_rig::Prepared p("coarse_plasma", {rig::EncodeCmp(BlobPalette(), Bytes(64000, 0), 1528)});
  pc::Nanos lit_at = -1;
  int growth_frames = 0, out_of_range = 0, wrapped = 0;
  p.WatchFrames([&](const pc::vga::Frame& f) {
    const bool block_mode = !(p.r.vga.Seq(vga_reg::kSeqMemoryMode) & 0x08);
    if (!block_mode) return;
    if (lit_at < 0 && p.Dac(1) != std::array<std::uint8_t, 3>{0, 0, 0}) lit_at = f.time_ns;
    if (lit_at < 0) return;
    const std::uint8_t* cells = p.r.vga.Plane(0);
    const pc::Nanos since = f.time_ns - lit_at;
    if (since < 4'900'000'000) {
      ++growth_frames;
      for (int i = 0; i < 4000; ++i) out_of_range += cells[i] > 60;
    } else if (since > 5'050'000'000) {
      for (int i = 0; i < 4000; ++i) wrapped += cells[i] > 200;
    }
  });
  CoarsePlasma();
  p.WatchFrames(nullptr);

  EXPECT_EQ(p.reads, "0 1528\n");
  EXPECT_GT(growth_frames, 300);
  EXPECT_EQ(out_of_range, 0);
  EXPECT_GT(wrapped, 0);
  // Mode 13h again: chain-4 on, a cleared screen.
  EXPECT_TRUE(p.r.vga.Seq(vga_reg::kSeqMemoryMode) & 0x08);
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(p.FramePixel(i), 0) << i;
  const Bytes pal = BlobPalette();
  EXPECT_EQ(scene_rig::Entries(CurrentPalette, 0, 249), scene_rig::Entries(pal.data(), 0, 249));
  EXPECT_EQ(scene_rig::Entries(CurrentPalette, 250, 255), Bytes(18, 0));
}

}  // namespace
