// The picture scenes of the second half: letters and you, the spacecraft quotation, the picture
// flicker, the colour-cycled pictures, the outward flow, the scrolling monologue and the zooms.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "banks/banks.h"
#include "driver/driver.h"
#include "music/module.h"
#include "music/sequencer.h"
#include "scene_rig.h"
#include "scenes/letters_and_you.h"
#include "scenes/scene_table.h"
#include "scenes/zooming_pictures.h"
#include "xms/xms.h"

namespace {

using scene_rig::Bytes;
using Rgb = std::array<std::uint8_t, 3>;

// A bank of `slots` pictures, slot s solid in colour 1 + s with its number in pixel (0, 100).
std::uint16_t FillBank(int slots) {
  // Each slot takes 64 KB, so 8 pictures ask for 512. A picture is 64000 bytes and fits in its
  // slot with room to spare.
  const std::uint16_t bank = XmsAlloc(static_cast<std::uint16_t>(64 * slots));
  for (int s = 0; s < slots; ++s) {
    // Colours start at 1, so slot 0 can still be told from a cleared screen, which is 0.
    std::fill_n(rtl::RamPtr(Screen1), 64000, static_cast<std::uint8_t>(1 + s));
    ScreenToBank(Screen1, bank, s);
  }
  // Screen1 carried each picture to the bank and still holds the last one, so it is blanked before
  // the scene runs.
  ClearScreen(Screen1, 0);
  return bank;
}

TEST(LettersAndYou, ErosionSparesZeroAndCaptionColoursAndMeetsInTheMiddle) {
  scene_rig::Prepared p("letters_erosion", {});
  // The largest offset is 199 * 320 + 319 = 63999, which still fits in 16 bits.
  const auto at = [](int x, int y) { return static_cast<std::uint16_t>(y * 320 + x); };
  for (int i = 0; i < 64000; ++i) SetPixel(kFrameBuffer, static_cast<std::uint16_t>(i), 100);
  // A byte worn on past 0 would wrap to 255 and look like a caption colour.
  SetPixel(kFrameBuffer, at(0, 0), 5);       // crossed by many bands: worn to 0, then left there
  SetPixel(kFrameBuffer, at(50, 50), 0);     // stays 0
  SetPixel(kFrameBuffer, at(60, 60), 230);   // a caption colour
  // 219 is the highest value that still wears, one below the caption colours. Three steps take it
  // to 216 and four to 215.
  SetPixel(kFrameBuffer, at(160, 99), 219);  // rows 99 and 100 in the middle columns: three steps
  SetPixel(kFrameBuffer, at(160, 100), 219);
  SetPixel(kFrameBuffer, at(160, 102), 219);  // four steps of the bottom band
  for (int s = 0; s <= 100; ++s) WearBands(s);
  EXPECT_EQ(p.Pixel(0, 0), 0);
  EXPECT_EQ(p.Pixel(50, 50), 0);
  EXPECT_EQ(p.Pixel(60, 60), 230);
  EXPECT_EQ(p.Pixel(160, 99), 216);
  EXPECT_EQ(p.Pixel(160, 100), 216);
  EXPECT_EQ(p.Pixel(160, 102), 215);
  EXPECT_EQ(p.Pixel(20, 20), 100 - 42);        // top band and left band, 21 steps each
  EXPECT_EQ(p.Pixel(100, 150), 100 - 21 - 1);  // bottom band 21, left band once (column 100)
}

TEST(LettersAndYou, LettersSearchThenTheWordStaysUntilTheClear) {
  scene_rig::Prepared p("letters_and_you", {rig::EncodeCmp(rig::GreyPalette(6), Bytes(64000, 100), 26548)});
  // Only the covered pixels are listed, each with its expected value, so the background between
  // the glyphs is not compared.
  const auto you = scene_rig::CaptionPixels(275, 5, "you");
  int letters = 0, word_frames = 0, word_damaged = 0, last_glyph = -1;
  p.WatchFrames([&](const pc::vga::Frame&) {
    // Column 278 belongs to the first glyph of "you" and lies left of the single letter's box.
    // Dark there and lit at 292 means a lone letter; lit there means the word.
    if (p.Pixel(292, 15) >= 220 && p.Pixel(278, 15) < 220) {
      // A letter in the box, told by its fixture colour and width.
      int width = 0;
      while (290 + width < 320 && p.Pixel(290 + width, 15) >= 220) ++width;
      // The colour repeats every 16 glyphs, so the width joins the key: colour 225 and width 12
      // give 22512. The width is at most 30, so it never spills into the colour. The same key
      // twice in a row counts as one letter.
      const int glyph = p.Pixel(292, 15) * 100 + width;
      letters += glyph != last_glyph;
      last_glyph = glyph;
    }
    // The picture is solid 100, so a centre pixel of 0 means the clear has begun and the word need
    // no longer be whole.
    if (p.Pixel(278, 15) >= 220 && p.Pixel(160, 100) != 0) {
      ++word_frames;
      for (const auto& [offset, v] : you) word_damaged += p.FramePixel(offset) != v;
    }
  });
  LettersAndYou();
  // The sink refers to locals declared after the rig, which die before it does, so it is detached
  // once the scene returns.
  p.WatchFrames(nullptr);

  EXPECT_EQ(p.reads, "0 26548\n");
  EXPECT_GT(letters, 20);  // 400 ticks, a new letter every 4
  EXPECT_GT(word_frames, 40);
  EXPECT_EQ(word_damaged, 0);
  // 101 shares no factor with 320, so the samples drift across all the columns instead of staying
  // in a few.
  for (int i = 0; i < 64000; i += 101) ASSERT_EQ(p.FramePixel(i), 0) << i;
}

TEST(SpacecraftQuotation, DotsFillOnlyTheEmptyBackgroundAndTheCaptionDissolves) {
  Bytes b_raw = rig::GreyPalette(11);
  b_raw.resize(768 + 64000, 0);
  // The left half is 0 and open to dots. The right half is 7 and must come through unchanged.
  for (int i = 0; i < 64000; ++i) b_raw[768 + i] = (i % 320) < 160 ? 0 : 7;
  scene_rig::Prepared p("spacecraft", {rig::EncodeCmp(rig::GreyPalette(3), Bytes(64000, 4), 37252), b_raw});
  SpacecraftQuotation();

  EXPECT_EQ(p.reads, "0 37252\n37252 64768\n");
  const Bytes clean = scene_rig::Prepared::ScreenBytes(Screen1);
  for (int i = 0; i < 64000; ++i) {
    const std::uint8_t v = clean[i];
    if (i % 320 < 160) {
      ASSERT_TRUE(v >= 27 && v <= 126) << i << ": " << int(v);
    } else {
      ASSERT_EQ(v, 7) << i;
    }
    // Screen1 is the reference without the caption, so a single caption pixel left on the card
    // fails here.
    ASSERT_EQ(p.FramePixel(i), v) << i;
  }
  EXPECT_EQ(p.Dac(255), (Rgb{60, 0, 0}));
  // The rotation must change the DAC and its copy in memory alike, or later palette work would
  // start from the wrong colours.
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(scene_rig::Entries(CurrentPalette, i, i), (Bytes{p.Dac(i)[0], p.Dac(i)[1], p.Dac(i)[2]})) << i;
  }
  // Entries 27-31 carry dots but are never rotated.
  for (int i = 27; i <= 31; ++i) {
    EXPECT_EQ(scene_rig::Entries(CurrentPalette, i, i), scene_rig::Entries(b_raw.data(), i, i)) << i;
  }
}

TEST(PictureFlicker, NoPictureTwiceInARowAndTheThirdRunKeepsOnlyTheRaisedCopies) {
  scene_rig::Prepared p("picture_flicker", {});
  Bank3 = FillBank(8);
  for (int i = 0; i < 256; ++i) {
    // Entry 3 is bright so that its raised copy hits the 6-bit limit: 50 + 20 = 70 becomes 63 in
    // entry 53. Entry 2 shows the plain case in entry 52, where red goes from 10 to 30 and the
    // rest stays 11 and 12.
    for (int c = 0; c < 3; ++c) PicturePalette[i * 3 + c] = static_cast<std::uint8_t>(i == 3 ? 50 : 10 + c);
  }
  std::vector<int> shown;
  int third_run_frames = 0;
  p.WatchFrames([&](const pc::vga::Frame&) {
    const std::uint8_t v = p.Pixel(0, 100);
    if (v != 0 && (shown.empty() || shown.back() != v)) shown.push_back(v);
    // The third run is recognised by its palette alone: entry 1 is black while its copy 50 entries
    // higher is lit.
    if (p.Dac(1) == Rgb{0, 0, 0} && p.Dac(51) != Rgb{0, 0, 0} && v != 0) {
      ++third_run_frames;
      for (int i = 0; i <= 15; ++i) EXPECT_EQ(p.Dac(i), (Rgb{0, 0, 0})) << i;
      EXPECT_EQ(p.Dac(53), (Rgb{63, 50, 50}));  // red 50 + 20 saturates
      EXPECT_EQ(p.Dac(52), (Rgb{30, 11, 12}));
    }
  });
  PictureFlicker();
  p.WatchFrames(nullptr);

  EXPECT_EQ(p.reads, "");
  // The opening shows the eight in order, then 3 x 75 random draws, never one twice in a row
  // (the watch sees a picture change only when the slot changes).
  ASSERT_GE(shown.size(), 8u + 3 * 75 - 1);  // the first draw may repeat the opening's last
  ASSERT_LE(shown.size(), 8u + 3 * 75);
  for (int s = 0; s < 8; ++s) EXPECT_EQ(shown[s], s + 1);
  EXPECT_GT(third_run_frames, 50);
  for (int i = 0; i < 64000; i += 89) ASSERT_EQ(p.FramePixel(i), 0) << i;
}

TEST(ColourCycledPictures, TwoHundredPicturesNeverTheSameTwiceInARow) {
  scene_rig::Prepared p("colour_cycled", {});
  Bank4 = FillBank(10);
  std::vector<int> shown;
  p.WatchFrames([&](const pc::vga::Frame&) {
    const std::uint8_t v = p.Pixel(0, 100);
    if (v >= 1 && v <= 10) shown.push_back(v);
    // The stripes show first, in 241-248.
    if (shown.empty()) {
      // The push above comes first, so this check covers only the frames before the first picture.
      EXPECT_TRUE(v == 0 || (v >= 241 && v <= 248)) << int(v);
    }
  });
  ColourCycledPictures();
  p.WatchFrames(nullptr);

  std::size_t changes = 0;
  // Every frame was recorded, so repeats are skipped here. Two hundred pictures give at most 199
  // changes, and 150 is a floor below that.
  for (std::size_t i = 1; i < shown.size(); ++i) changes += shown[i] != shown[i - 1];
  EXPECT_GE(changes, 150u);
  for (int i = 0; i < 64000; i += 89) ASSERT_EQ(p.FramePixel(i), 0) << i;
}

TEST(OutwardFlow, NoPixelEverPassesFourteen) {
  scene_rig::Prepared p("outward_flow", {});
  int over = 0, frames = 0;
  p.WatchFrames([&](const pc::vga::Frame&) {
    ++frames;
    for (int i = 0; i < 64000; i += 7) over += p.FramePixel(i) > 14;
  });
  OutwardFlow();
  p.WatchFrames(nullptr);
  EXPECT_EQ(p.reads, "");
  EXPECT_GT(frames, 400);
  EXPECT_EQ(over, 0);
  // The flow filled the screen from the laid-on dark pixels.
  int lit = 0;
  for (int i = 0; i < 64000; ++i) lit += p.FramePixel(i) != 0;
  EXPECT_GT(lit, 32000);
}

TEST(ScrollingMonologue, TheSongJumpsOnlyWithMusicAndTheMaskStaysClean) {
  for (const char key : {'2', '\r'}) {
    SCOPED_TRACE(key == '\r' ? "Enter" : "digit");
    Bytes mask(64000, 0);
    // Only rows 180-199 belong to the mask, so row 190, watched below, lies well inside it.
    std::fill(mask.begin() + 180 * 320, mask.end(), 9);
    scene_rig::Prepared p(std::string("monologue") + (key == '\r' ? "_enter" : "_digit"),
                          {rig::EncodeCmp(rig::GreyPalette(8), mask, 3544)});
    // Position 3 holds pattern 3 and position 49 holds 49 % 7 = 0, so a jump that moved the
    // position but not the pattern would be noticed.
    for (int i = 0; i < 129; ++i) OrderList[i] = static_cast<std::uint8_t>(i % 7);
    // Set in each pass, because the digit pass ends at row 1 and position 49.
    SongRow = 17;
    SongPos = 3;
    SongPattern = 3;
    int dirty_mask = 0;
    bool piling = false;
    p.WatchFrames([&](const pc::vga::Frame&) {
      // Once set, the flag stays set, so every later frame is checked even if the mask has lost
      // its colour.
      piling = piling || (p.Dac(254) == Rgb{45, 0, 0} && p.Pixel(0, 190) == 254);
      if (!piling) return;
      for (int x = 0; x < 320; x += 3) dirty_mask += p.Pixel(x, 190) != 254;
    });
    ScrollingMonologue(key);
    p.WatchFrames(nullptr);

    EXPECT_EQ(p.reads, "0 3544\n");
    EXPECT_TRUE(piling);
    EXPECT_EQ(dirty_mask, 0);
    if (key == '\r') {
      EXPECT_EQ(SongRow, 17);
      EXPECT_EQ(SongPos, 3);
    } else {
      EXPECT_EQ(SongRow, 1);
      EXPECT_EQ(SongPos, 49);
      EXPECT_EQ(SongPattern, OrderList[49]);
    }
  }
}

TEST(ZoomingPictures, StepsGrowFromTheCentreAndCaptionsFadeAtBothEnds) {
  struct Case {
    int k, shrink, width, height, left, top;
  };
  // The rows fit shrink = 114 - 2k, width = 4096 / shrink and height = 2560 / shrink, rounded
  // down. For k = 51 that is 12, 341 and 213. Left is (320 - 341) / 2 = -10.5, cut towards zero to
  // -10, so the last steps overhang the screen.
  for (const Case c : {Case{1, 112, 36, 22, 142, 89}, Case{49, 16, 256, 160, 32, 20}, Case{51, 12, 341, 213, -10, -6},
                       Case{52, 10, 409, 256, -44, -28}}) {
    const ZoomStep z = ZoomStepFor(c.k);
    EXPECT_EQ(z.shrink, c.shrink) << c.k;
    EXPECT_EQ(z.width, c.width) << c.k;
    EXPECT_EQ(z.height, c.height) << c.k;
    EXPECT_EQ(z.left, c.left) << c.k;
    EXPECT_EQ(z.top, c.top) << c.k;
  }
  // Levels rise by 3 a step up to step 19 and fall from 60 to 0 over steps 42-52. Between them -1
  // marks steps with no fade level.
  EXPECT_EQ(ZoomFadeLevel(1), 3);
  EXPECT_EQ(ZoomFadeLevel(19), 57);
  EXPECT_EQ(ZoomFadeLevel(20), -1);
  EXPECT_EQ(ZoomFadeLevel(41), -1);
  EXPECT_EQ(ZoomFadeLevel(42), 60);
  EXPECT_EQ(ZoomFadeLevel(52), 0);

  std::vector<Bytes> blobs;
  const std::uint16_t sizes[] = {4990, 5924, 5988, 5722};
  for (int n = 0; n < 4; ++n) {
    Bytes pal(768);
    for (int i = 0; i < 768; ++i) pal[i] = 62;  // every component above 57
    blobs.push_back(rig::EncodeCmp(pal, Bytes(64000, static_cast<std::uint8_t>(230 + n)), sizes[n]));
  }
  scene_rig::Prepared p("zooming", blobs);
  int top_lit = 0, over_cap = 0, frames = 0;
  p.WatchFrames([&](const pc::vga::Frame&) {
    // The zoom is centred, so this pixel is covered from the first step on, which spans columns
    // 142-177 and rows 89-110.
    const std::uint8_t v = p.Pixel(160, 100);
    if (v < 230 || v > 232) return;  // pictures 1-3
    ++frames;
    for (int i = 246; i <= 255; ++i) top_lit += p.Dac(i) != Rgb{0, 0, 0};
    // The fixture's 62 is above the limit of 60, so an entry sent out unreduced is counted.
    for (int i = 220; i <= 245; ++i) over_cap += p.Dac(i)[0] > 60;
  });
  ZoomingPictures();
  p.WatchFrames(nullptr);

  // Each offset is the sum of the sizes before it: 4990 + 5924 = 10914, and 5988 more makes 16902.
  EXPECT_EQ(p.reads, "0 4990\n4990 5924\n10914 5988\n16902 5722\n");
  EXPECT_GT(frames, 3 * 50);
  EXPECT_EQ(top_lit, 0);
  EXPECT_EQ(over_cap, 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(p.Dac(i), (Rgb{0, 0, 0})) << i;
}

}  // namespace
