// Scene 4 over a 70-frame fixture animation of block 50's size: the blocks it reads, the title
// kept on top by the masked decode, no word before frame 21 and no mirrored colours before 61.
#include <gtest/gtest.h>

#include <map>

#include "banks/fli.h"
#include "fli/encoder.h"
#include "scene_rig.h"
#include "scenes/scene_table.h"
#include "scenes/word_table.h"

namespace {

using scene_rig::Bytes;

constexpr int kFrames = 70;

fli::Palette AnimationPalette() {
  fli::Palette pal{};
  for (int i = 0; i < 50; ++i) {
    pal[3 * i] = static_cast<std::uint8_t>(i + 5);
    pal[3 * i + 1] = static_cast<std::uint8_t>(60 - i);
    pal[3 * i + 2] = static_cast<std::uint8_t>((i * 7) % 64);
  }
  return pal;
}

// A square moving over a background of colour 3.
Bytes Animation() {
  std::vector<fli::Frame> frames(kFrames);
  for (int k = 0; k < kFrames; ++k) {
    fli::Frame& f = frames[k];
    f.palette = AnimationPalette();
    std::fill(f.pixels.begin(), f.pixels.end(), 3);
    for (int y = 100; y < 140; ++y) {
      for (int x = 4 * k; x < 4 * k + 30; ++x) f.pixels[y * 320 + x] = static_cast<std::uint8_t>(10 + k % 40);
    }
  }
  fli::EncodeOptions options;
  options.first_frame_delta = true;
  options.full_frames_after_first = false;
  options.palette_first = 0;
  options.palette_last = 49;
  std::string error;
  auto file = fli::Encode(frames, options, 100696, &error);
  if (!file) throw std::runtime_error(error);
  return *file;
}

TEST(TitleAnimation, PlaysUnderTheTitleAndFreesTheAnimation) {
  scene_rig::Prepared p("title_animation", {Animation()});
  const std::uint16_t free_before = XmsFreeKb();
  const auto title = scene_rig::CaptionPixels(100, 90, "kelvoran");
  const fli::Palette pal = AnimationPalette();
  int frames_seen = 0, title_lost = 0, early_words = 0, words = 0, early_mirror = 0, mirrored = 0;
  // Row 40 of each of the fifteen words as drawn, centred; a frame caught while a word is being
  // drawn matches none.
  std::map<std::vector<int>, int> word_rows;
  for (int w = 0; w < 15; ++w) {
    const std::string_view word = WordTable(43 + w);
    std::vector<int> row(320, 0);
    for (const auto& [offset, value] :
         scene_rig::CaptionPixels((320 - 13 * static_cast<int>(word.size())) / 2, 30, word)) {
      if (offset / 320 == 40) row[offset % 320] = value;
    }
    word_rows[row] = w;
  }
  // The words shown while each animation frame is up, in order of appearance.
  std::map<std::uint32_t, std::vector<int>> words_of;
  p.WatchFrames([&](const pc::vga::Frame&) {
    if (FliFrame == 0) return;
    ++frames_seen;
    for (const auto& [offset, value] : title) title_lost += p.FramePixel(offset) != value;
    bool word = false;
    for (int i = 30 * 320; i < 57 * 320; ++i) word |= p.FramePixel(i) >= 220;
    if (word) {
      std::vector<int> row(320);
      for (int x = 0; x < 320; ++x) row[x] = p.Pixel(x, 40) >= 220 ? p.Pixel(x, 40) : 0;
      const auto w = word_rows.find(row);
      auto& seen = words_of[FliFrame];
      if (w != word_rows.end() && (seen.empty() || seen.back() != w->second)) seen.push_back(w->second);
    }
    if (word) (FliFrame < 21 ? early_words : words) += 1;
    const bool mirror = p.Dac(0) == std::array<std::uint8_t, 3>{pal[147], pal[148], pal[149]};
    if (mirror) (FliFrame < 61 ? early_mirror : mirrored) += 1;
  });
  TitleAnimation();

  EXPECT_EQ(p.reads, "0 64000\n64000 36696\n");
  EXPECT_EQ(XmsFreeKb(), free_before);
  EXPECT_EQ(FliFrame, static_cast<std::uint32_t>(kFrames));
  EXPECT_GT(frames_seen, kFrames);
  EXPECT_EQ(title_lost, 0);
  EXPECT_EQ(early_words, 0);
  EXPECT_GT(words, 0);
  EXPECT_EQ(early_mirror, 0);
  EXPECT_GT(mirrored, 0);
  // Two different words on every frame from 21 on (the same twice would show as one).
  EXPECT_EQ(words_of.size(), static_cast<std::size_t>(kFrames - 20));
  for (const auto& [frame, seen] : words_of) EXPECT_EQ(seen.size(), 2u) << "frame " << frame;
  // Screen1 holds the last frame, the frame buffer the same with no word left in the band.
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(p.FramePixel(i), rtl::RamPtr(Screen1)[i]) << i;
  for (int i = 220; i <= 235; ++i) {
    const std::uint8_t* t = TextPalette + (i - 220) * 3;
    ASSERT_EQ(p.Dac(i), (std::array<std::uint8_t, 3>{t[0], t[1], t[2]})) << i;
  }
}

}  // namespace
