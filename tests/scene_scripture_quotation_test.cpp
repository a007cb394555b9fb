// Scene 5 over a fixture raw picture whose top half is 0 (the sky that gets the noise): what
// it leaves, the rotation's bounds, and a dissolve on the authentic machine that removes most of
// the text, but not all of it, before the last copy.
#include <gtest/gtest.h>

#include "scene_rig.h"
#include "scenes/scene_table.h"

namespace {

using scene_rig::Bytes;

Bytes Palette() {
  Bytes pal(768);
  for (int i = 0; i < 768; ++i) pal[i] = static_cast<std::uint8_t>((i * 7 + i / 3) % 64);
  return pal;
}

// Rows 0-99 are 0; below, colours 130-140, and picture pixels of 230 in columns 0-9.
std::uint8_t PicturePixel(int x, int y) {
  if (y < 100) return 0;
  if (x < 10 && y % 5 == 0) return 230;
  return static_cast<std::uint8_t>(130 + (x + y) % 11);
}

Bytes RawPicture() {
  Bytes raw = Palette();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) raw.push_back(PicturePixel(x, y));
  }
  return raw;
}

TEST(ScriptureQuotation, DissolvesMostOfTheTextAndLeavesTheNoisyPicture) {
  scene_rig::Prepared p("scripture", {RawPicture()});
  // Text pixels: caption values on screen where the picture has none of its own.
  int full = 0, last_left = -1;
  p.WatchFrames([&](const pc::vga::Frame&) {
    int left = 0;
    for (int i = 0; i < 64000; ++i) {
      left += p.FramePixel(i) >= 220 && PicturePixel(i % 320, i / 320) < 220;
    }
    full = std::max(full, left);
    if (left > 0) last_left = left;
  });
  ScriptureQuotation();
  p.WatchFrames(nullptr);

  EXPECT_EQ(p.reads, "0 64768\n");
  const Bytes screen1 = scene_rig::Prepared::ScreenBytes(Screen1);
  for (int i = 0; i < 64000; ++i) {
    const int want = PicturePixel(i % 320, i / 320);
    if (want == 0) {
      ASSERT_GE(screen1[i], 27) << i;
      ASSERT_LE(screen1[i], 126) << i;
    } else {
      ASSERT_EQ(screen1[i], want) << i;
    }
    ASSERT_EQ(p.FramePixel(i), screen1[i]) << i;
  }
  // The text covered a good part of the screen, and the dissolve left some, but under half.
  EXPECT_GT(full, 10000);
  EXPECT_GT(last_left, 0);
  EXPECT_LT(last_left, full / 2) << last_left << " of " << full;

  // Entries 32-127 rotated by one amount; 27-31 and 128-219 untouched.
  const Bytes pal = Palette();
  auto entry = [&](int i) { return std::array<std::uint8_t, 3>{pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]}; };
  int rotation = -1;
  for (int k = 0; k < 96 && rotation < 0; ++k) {
    bool all = true;
    for (int i = 0; i < 96 && all; ++i) all = p.Dac(32 + i) == entry(32 + (i + k) % 96);
    if (all) rotation = k;
  }
  EXPECT_GE(rotation, 0);
  for (int i : {27, 31, 128, 219}) EXPECT_EQ(p.Dac(i), entry(i)) << i;
  EXPECT_EQ(p.Dac(255), (std::array<std::uint8_t, 3>{60, 0, 0}));
  for (int i = 220; i <= 235; ++i) {
    const std::uint8_t* t = TextPalette + (i - 220) * 3;
    ASSERT_EQ(p.Dac(i), (std::array<std::uint8_t, 3>{t[0], t[1], t[2]})) << i;
  }
}

}  // namespace
