// The scenes over animations: scrolling letters, donuts and flashing words, each on a small
// fixture animation padded to its block's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "banks/fli.h"
#include "fli/encoder.h"
#include "formats/fli.h"
#include "scene_rig.h"
#include "scenes/donuts.h"
#include "scenes/scene_table.h"
#include "scenes/word_table.h"
#include "xms/xms.h"

namespace {

using scene_rig::Bytes;

// Frames of one solid colour each (1, 2, ...), palette entry c of frame f = (f + c) mod 64.
Bytes SolidAnimation(int frames, std::size_t size, bool masked = false) {
  std::vector<fli::Frame> list(frames);
  for (int f = 0; f < frames; ++f) {
    std::fill(list[f].pixels.begin(), list[f].pixels.end(), static_cast<std::uint8_t>(f + 1));
    for (int i = 0; i < 768; ++i) list[f].palette[i] = static_cast<std::uint8_t>((f + i / 3) % 64);
  }
  fli::EncodeOptions options;
  options.first_frame_delta = masked;
  options.full_frames_after_first = !masked;
  options.palette_last = 219;
  std::string error;
  const auto file = fli::Encode(list, options, size, &error);
  EXPECT_TRUE(file) << error;
  return file.value_or(Bytes(size, 0));
}

// The read log of one block read in 64000-byte pieces, from `offset`.
std::string BlockReads(std::uint32_t offset, std::uint32_t size) {
  std::string log;
  for (std::uint32_t done = 0; done < size; done += 64000) {
    log += std::to_string(offset + done) + " " + std::to_string(std::min<std::uint32_t>(64000, size - done)) + "\n";
  }
  return log;
}

TEST(ScrollingLetters, LettersCrawlWhileTheRedPulsesThenFramesFlashBlack) {
  Bytes picture(64000, 9);
  scene_rig::Prepared p("scrolling_letters",
                        {rig::EncodeCmp(rig::GreyPalette(4), picture, 17980), SolidAnimation(20, 327501)});
  std::fill_n(SmallFont, sizeof SmallFont, 230);  // every glyph a solid cell
  std::set<int> reds;
  int letter_frames = 0, black_frames = 0, shown = 0, gaps = 0;
  p.WatchFrames([&](const pc::vga::Frame&) {
    if (FliHandle == 0) {
      if (p.Pixel(7, 186) < 220) return;  // "!?" not drawn yet
      reds.insert(p.Dac(255)[0]);
      ++letter_frames;
      // The left half keeps the picture; the lines, -1 to 24, cover the right half entirely.
      EXPECT_EQ(p.Pixel(100, 100), 9);
      if (letter_frames == 1) return;  // the first block may still be in the drawing
      for (int y = 0; y < 200; ++y) gaps += p.Pixel(158, y) != 230 || p.Pixel(319, y) != 230;
    } else {
      const std::uint8_t v = p.Pixel(10, 10);
      if (v == 0) ++black_frames;
      if (v > 0) shown = std::max<int>(shown, v);
    }
  });
  ScrollingLetters();
  p.WatchFrames(nullptr);

  EXPECT_EQ(p.reads, "0 17980\n" + BlockReads(17980, 327501));
  EXPECT_GT(letter_frames, 400);
  EXPECT_EQ(gaps, 0);
  EXPECT_EQ(*reds.begin(), 19);
  EXPECT_EQ(*reds.rbegin(), 38);
  EXPECT_GT(black_frames, 18);
  EXPECT_EQ(shown, 18);
  EXPECT_EQ(p.Pixel(10, 10), 18);
  EXPECT_EQ(scene_rig::Prepared::ScreenBytes(Screen2), Bytes(64000, 0));
}

TEST(Donuts, NearestSavedColourIsStrictlyWithinSixtyAndTiesKeepTheLowerEntry) {
  scene_rig::Prepared p("donuts_nearest", {});
  std::fill_n(SavedColours, kSavedColours * 3, 63);
  SavedColours[3 * 3 + kRed] = 10;
  SavedColours[7 * 3 + kRed] = 20;
  SavedColours[9 * 3 + kRed] = 30;  // as near to 25 as entry 7
  struct Case {
    int blue;
    std::optional<int> best;
  };
  for (const Case c : {Case{10, 3}, Case{14, 3}, Case{16, 7}, Case{25, 7}, Case{3, 3}, Case{0, 3}, Case{62, 0}}) {
    CurrentPalette[100 * 3 + kBlue] = static_cast<std::uint8_t>(c.blue);
    EXPECT_EQ(NearestSavedColour(100, kRed, kBlue), c.best) << c.blue;
  }
  // Nothing within 60: the entry keeps its colour.
  std::fill_n(SavedColours, kSavedColours * 3, 63);
  CurrentPalette[5 * 3 + kGreen] = 3;
  EXPECT_EQ(NearestSavedColour(5, kGreen, kGreen), std::nullopt);
  SetColor(5, 1, 3, 5);
  DrainToSavedColours(5, 5, kGreen, kGreen);
  EXPECT_EQ(p.Dac(5), (std::array<std::uint8_t, 3>{1, 3, 5}));
  SavedColours[2 * 3 + kGreen] = 62;  // 59 away: near enough
  DrainToSavedColours(5, 5, kGreen, kGreen);
  EXPECT_EQ(p.Dac(5), (std::array<std::uint8_t, 3>{63, 62, 63}));
}

TEST(Donuts, CaptionsSurviveTheDripsAndTheSceneEndsBlack) {
  // The picture: colour 20 in the top half, 30 in the bottom half.
  Bytes picture(64000, 20);
  std::fill(picture.begin() + 32000, picture.end(), 30);
  scene_rig::Prepared p("donuts",
                        {SolidAnimation(4, 153190, true), rig::EncodeCmp(rig::GreyPalette(2), picture, 34012)});
  // "no happy" reaches row 89 (its glyphs cover rows 67-89); "no phong" above it stops at 88.
  const auto caption = scene_rig::CaptionPixels(30, 65, "no happy");
  int caption_frames = 0, damaged = 0, grey = 0, doubled_checked = 0;
  p.WatchFrames([&](const pc::vga::Frame&) {
    bool reality = false;
    for (int x = 212; x < 320 && !reality; ++x) reality = p.Pixel(x, 90) >= 220;
    if (reality) {  // group 3 over the flashing background
      grey += p.Dac(0) == std::array<std::uint8_t, 3>{50, 50, 50};
      return;
    }
    if (p.Pixel(32, 89) < 220) return;
    ++caption_frames;
    for (const auto& [offset, v] : caption) damaged += p.FramePixel(offset) != v;
    // The doubled picture, seen before the drip: odd columns and column 319 keep the picture;
    // even columns of the top half show the bottom, and the bottom's even columns mirror them.
    if (doubled_checked++ == 0) {
      EXPECT_EQ(p.Pixel(201, 50), 20);
      EXPECT_EQ(p.Pixel(319, 50), 20);
      EXPECT_EQ(p.Pixel(200, 50), 30);
      EXPECT_EQ(p.Pixel(1, 150), 30);
      EXPECT_EQ(p.Pixel(200, 150), 30);
      EXPECT_EQ(p.Pixel(200, 0), 0);  // row 0 cleared
    }
  });
  Donuts();
  p.WatchFrames(nullptr);

  EXPECT_EQ(p.reads, BlockReads(0, 153190) + "153190 34012\n");
  EXPECT_GT(caption_frames, 10);
  EXPECT_EQ(damaged, 0);
  EXPECT_GT(grey, 0);
  for (int i = 0; i < 64000; i += 97) ASSERT_EQ(p.FramePixel(i), 0) << i;
  for (int i = 220; i <= 235; ++i) {
    EXPECT_EQ(scene_rig::Entries(CurrentPalette, i, i), scene_rig::Entries(TextPalette, i - 220, i - 220));
  }
}

TEST(FlashingWords, WordsAreCentredAndNeverOutliveTheirFrame) {
  EXPECT_EQ(WordX("information"), 88);
  EXPECT_EQ(WordX("cooperation"), 88);
  EXPECT_EQ(WordX("race"), 134);

  scene_rig::Prepared p("flashing_words", {SolidAnimation(6, 360028, true)});
  std::set<std::string> seen;
  int word_frames = 0;
  p.WatchFrames([&](const pc::vga::Frame&) {
    bool word = false;
    for (int x = 0; x < 320 && !word; ++x) word = p.Pixel(x, 40) >= 220;
    word_frames += word;
    // Outside the band the animation frame is untouched.
    EXPECT_LT(p.Pixel(5, 100), 220);
  });
  FlashingWords();
  p.WatchFrames(nullptr);

  EXPECT_EQ(p.reads, BlockReads(0, 360028));
  EXPECT_GT(word_frames, 0);
  // The band is restored after the last word: only the last frame's colour is left.
  for (int y = 30; y <= 56; ++y) {
    for (int x = 0; x < 320; x += 7) ASSERT_LT(p.Pixel(x, y), 220) << x << "," << y;
  }
  EXPECT_EQ(FliFrame, FliFrameCount);
}

// Every scene over an animation ends whatever frame count the header gives: 1 and 2 play out
// (within a bound of emulated time that a scene looping for ever would pass), and FFFFh, which
// the file cannot hold, is refused as an invalid file.
TEST(AnimationScenes, EndWhateverTheFrameCount) {
  Bytes picture(64000, 9);
  struct Scene {
    const char* name;
    void (*play)();
    std::uint32_t size;
    bool masked;
    std::vector<Bytes> before, after;
  } scenes[] = {
      {"title animation", TitleAnimation, 100696, true, {}, {}},
      {"scrolling letters", ScrollingLetters, 327501, false, {rig::EncodeCmp(rig::GreyPalette(4), picture, 17980)}, {}},
      {"donuts", Donuts, 153190, true, {}, {rig::EncodeCmp(rig::GreyPalette(2), picture, 34012)}},
      {"flashing words", FlashingWords, 360028, true, {}, {}},
  };
  for (const Scene& scene : scenes) {
    for (const std::uint16_t count : {1, 2, 0xFFFF}) {
      const std::string what = std::string(scene.name) + ", " + std::to_string(count) + " frames";
      std::vector<Bytes> blocks = scene.before;
      blocks.push_back(SolidAnimation(6, scene.size, scene.masked));
      blocks.back()[fli::kHeaderFrameCount] = static_cast<std::uint8_t>(count);
      blocks.back()[fli::kHeaderFrameCount + 1] = static_cast<std::uint8_t>(count >> 8);
      blocks.insert(blocks.end(), scene.after.begin(), scene.after.end());
      scene_rig::Prepared p("frame_count", blocks);
      p.r.machine.clock().SetLimit(p.r.machine.clock().Now() + 120'000'000'000);
      testing::internal::CaptureStdout();
      int code = -1;
      try {
        scene.play();
      } catch (const rtl::ProgramExit& e) {
        code = e.code;
      } catch (const pc::EmulatedTimeLimit&) {
        code = -2;
      }
      const std::string out = testing::internal::GetCapturedStdout();
      if (count == 0xFFFF) {
        EXPECT_EQ(code, 0) << what;
        EXPECT_NE(out.find("Invalid FLI File"), std::string::npos) << what;
      } else {
        EXPECT_EQ(code, -1) << what << ": " << out;
      }
    }
  }
}

}  // namespace
