// Scene 3 from the state the previous scene leaves (colours 0-14 in CurrentPalette): what it
// leaves, the double exposures, the flashes without repeats, and captions surviving the shiver.
#include <gtest/gtest.h>

#include "scene_rig.h"
#include "scenes/scene_table.h"

namespace {

using scene_rig::Bytes;

void PreviousSceneColours() {
  for (int i = 0; i < 15; ++i) {
    for (int c = 0; c < 3; ++c) CurrentPalette[3 * i + c] = scene_rig::PictureColour(i + 20, c);
  }
}

int SlotAt(const scene_rig::Prepared& p) {
  const int v = p.Pixel(4, 4);
  for (int slot = 0; slot < 10; ++slot) {
    if (scene_rig::BankPixel(1, slot, 4, 4) == v) return slot;
  }
  return -1;
}

TEST(WhatAboutThis, LeavesADoubleExposureAndFreesItsBlock) {
  scene_rig::Prepared p("what_about_this", {});
  PreviousSceneColours();
  const std::uint16_t free_before = XmsFreeKb();
  WhatAboutThis();
  EXPECT_EQ(XmsFreeKb(), free_before);
  EXPECT_TRUE(p.reads.empty());

  auto picture = [](int slot) {
    Bytes px(64000);
    for (int i = 0; i < 64000; ++i) px[i] = scene_rig::BankPixel(1, slot, i % 320, i / 320);
    return px;
  };
  const Bytes slot0 = picture(0);
  EXPECT_EQ(scene_rig::Prepared::ScreenBytes(Screen1), picture(9));
  // Between the captions (rows 60-150, where "are you ready?" lights rows 92-114 on screen) a
  // double exposure is slot 0 plus 15 x the other picture.
  auto exposure_of = [&](auto pixel) {
    for (int s = 1; s <= 9; ++s) {
      bool all = true;
      for (int i = 60 * 320; i < 150 * 320 && all; ++i) {
        if (i / 320 >= 92 && i / 320 <= 114) continue;
        all = pixel(i) == static_cast<std::uint8_t>(slot0[i] + 15 * scene_rig::BankPixel(1, s, i % 320, i / 320));
      }
      if (all) return s;
    }
    return 0;
  };
  const Bytes screen2 = scene_rig::Prepared::ScreenBytes(Screen2);
  EXPECT_EQ(exposure_of([&](int i) { return screen2[i]; }), 9);
  const int shown = exposure_of([&](int i) { return p.FramePixel(i); });
  EXPECT_GE(shown, 1);
  EXPECT_LE(shown, 8);  // frame 8 (slot 9) is built but never shown

  // The bright caption colours end either all positive or all negative.
  int positive = 0, negative = 0;
  for (int i = 230; i <= 245; ++i) {
    const std::uint8_t* t = TextPalette + (i - 230) * 3;
    const auto dac = p.Dac(i);
    positive += dac == std::array<std::uint8_t, 3>{t[0], t[1], t[2]};
    negative +=
        dac == std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(63 - t[0]), static_cast<std::uint8_t>(63 - t[1]),
                                           static_cast<std::uint8_t>(63 - t[2])};
  }
  EXPECT_TRUE(positive == 16 || negative == 16) << positive << " " << negative;
}

TEST(WhatAboutThis, FlashesNeverRepeatAndCaptionsSurviveTheShiver) {
  scene_rig::Prepared p("what_about_this_frames", {});
  PreviousSceneColours();
  std::vector<int> flashed;
  int shiver_frames = 0, caption_lost = 0, shivered = 0;
  bool caption_drawn = false;  // the captions take a frame or so to draw
  // The two captions as drawn, the second over the first where they meet (row 179).
  std::vector<int> caption_at(64000, -1);
  for (const auto& [offset, value] : scene_rig::CaptionPixels(10, 155, "take a minute to think")) {
    caption_at[offset] = value;
  }
  for (const auto& [offset, value] : scene_rig::CaptionPixels(115, 177, "it over")) {
    caption_at[offset] = value;
  }

  // Phase 3, one record per picture shown (a change of slot or an "ignorance" frame), up to
  // the frame that completes "the time has come": the slot and the word band's row 40.
  struct Shown {
    int slot;  // -1: an "ignorance" frame
    std::vector<int> word;
  };
  std::vector<Shown> montage;
  bool phase3 = false, typed = false;
  int ignorance_stray = 0;
  std::vector<int> ignorance_at(64000, 0);
  for (const auto& [offset, value] : scene_rig::CaptionPixels(100, 90, "ignorance")) {
    ignorance_at[offset] = value;
  }
  const auto full_text = scene_rig::CaptionPixels(40, 160, "the time has come");

  p.WatchFrames([&](const pc::vga::Frame&) {
    const int marker = p.Pixel(50, 162);
    if (phase3 && !typed && marker != 225) {
      typed = true;
      for (const auto& [offset, value] : full_text) typed &= p.FramePixel(offset) == value;
      if (typed) return;
      const bool ignorance = p.Pixel(4, 4) == 0;
      if (ignorance) {
        for (int i = 0; i < 64000; ++i) ignorance_stray += p.FramePixel(i) != ignorance_at[i];
      }
      Shown now{ignorance ? -1 : SlotAt(p), {}};
      if (!ignorance) {
        for (int x = 0; x < 320; ++x) now.word.push_back(p.Pixel(x, 40) >= 220 ? p.Pixel(x, 40) : 0);
      }
      if (montage.empty() || montage.back().slot != now.slot) montage.push_back(now);
      return;
    }
    if (marker == 227) {  // the W of "what about this?": phase 1
      const int slot = SlotAt(p);
      if (flashed.empty() || flashed.back() != slot) flashed.push_back(slot);
    } else if (marker == 225) {  // the E of "take": phase 2
      phase3 = true;
      ++shiver_frames;
      int lost = 0;
      for (int i = 0; i < 64000; ++i) lost += caption_at[i] >= 0 && p.FramePixel(i) != caption_at[i];
      caption_drawn |= lost == 0;
      if (caption_drawn) caption_lost += lost;
      int moved = 0;
      for (int i = 0; i < 64000; i += 13) {
        if (caption_at[i] < 0) {
          moved += p.FramePixel(i) != scene_rig::BankPixel(1, 2, i % 320, i / 320);
        }
      }
      shivered += moved > 0;
    }
  });
  WhatAboutThis();
  EXPECT_EQ(flashed.size(), 75u);  // a repeated pick would merge two flashes into one
  for (int slot : flashed) EXPECT_GE(slot, 0);
  EXPECT_GT(shiver_frames, 20);
  EXPECT_TRUE(caption_drawn);
  EXPECT_EQ(caption_lost, 0);
  EXPECT_GT(shivered, shiver_frames / 2);

  // No word twice in a row, also across an "ignorance" frame; the first pick is never slot 0;
  // "ignorance" frames show nothing else.
  ASSERT_GT(montage.size(), 100u);
  EXPECT_NE(montage.front().slot, 0);
  const std::vector<int>* last_word = nullptr;
  int repeats = 0, ignorance_frames = 0;
  for (const Shown& m : montage) {
    if (m.slot < 0) {
      ++ignorance_frames;
      continue;
    }
    EXPECT_GE(m.slot, 0);
    if (last_word) repeats += *last_word == m.word;
    last_word = &m.word;
  }
  EXPECT_EQ(repeats, 0);
  EXPECT_GT(ignorance_frames, 0);
  EXPECT_EQ(ignorance_stray, 0);
}

}  // namespace
