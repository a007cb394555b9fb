// Scene 7 over the fixture Bank2 and an overlay that is transparent (14) but for a square:
// stars stay off the caption and inside their window, and the last stage leaves Bank2 altered.
#include <gtest/gtest.h>

#include "scene_rig.h"
#include "scenes/scene_table.h"

namespace {

using scene_rig::Bytes;

Bytes OverlayPixels() {
  Bytes px(64000, 14);
  for (int y = 60; y < 100; ++y) {
    for (int x = 100; x < 140; ++x) px[y * 320 + x] = 5;
  }
  return px;
}
Bytes OverlayPalette() {
  Bytes pal(768);
  for (int i = 0; i < 768; ++i) pal[i] = static_cast<std::uint8_t>((i * 11 + 3) % 64);
  return pal;
}

TEST(WhoCreatedThis, StarsKeepOffTheCaptionAndBank2IsAltered) {
  scene_rig::Prepared p("who_created_this", {rig::EncodeCmp(OverlayPalette(), OverlayPixels(), 10782)});
  auto caption = scene_rig::CaptionPixels(35, 175, "who created these?");
  std::vector<bool> is_caption(64000, false);
  for (auto& [offset, value] : caption) {
    value = static_cast<std::uint8_t>(value + 10);
    is_caption[offset] = true;
  }
  int star_frames = 0, caption_hit = 0, outside = 0, stars = 0;
  p.WatchFrames([&](const pc::vga::Frame&) {
    if (p.Pixel(35, 177) != 237) return;  // the bright W of stage 2's caption
    ++star_frames;
    for (const auto& [offset, value] : caption) caption_hit += p.FramePixel(offset) != value;
    const std::uint8_t* galaxy = rtl::RamPtr(Screen2);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const int v = p.Pixel(x, y);
        const bool window = x >= 2 && y >= 3 && y <= 197;
        // Outside the window only the caption (its rows 198-199) may differ from the picture.
        if (!window && !is_caption[y * 320 + x] && v != galaxy[y * 320 + x]) ++outside;
        if (window && v >= 180 && v < 195) ++stars;
      }
    }
  });
  WhoCreatedThis();
  p.WatchFrames(nullptr);

  EXPECT_EQ(p.reads, "0 10782\n");
  EXPECT_GT(star_frames, 300);
  EXPECT_EQ(caption_hit, 0);
  EXPECT_EQ(outside, 0);
  EXPECT_GT(stars, 100 * star_frames);

  EXPECT_EQ(scene_rig::Prepared::ScreenBytes(Screen2), OverlayPixels());
  int altered = 0;
  for (int slot = 0; slot < 10; ++slot) {
    const Bytes now = p.Slot(Bank2, slot);
    int differ = 0;
    for (int i = 0; i < 64000; ++i) differ += now[i] != scene_rig::BankPixel(2, slot, i % 320, i / 320);
    altered += differ > 1000;
  }
  EXPECT_GE(altered, 8);
  // CurrentPalette holds the overlay's palette, entries 1-14 possibly rotated.
  const Bytes pal = OverlayPalette();
  EXPECT_EQ(scene_rig::Entries(CurrentPalette, 0, 0), scene_rig::Entries(pal.data(), 0, 0));
  EXPECT_EQ(scene_rig::Entries(CurrentPalette, 15, 255), scene_rig::Entries(pal.data(), 15, 255));
}

}  // namespace
