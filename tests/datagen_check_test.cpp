// The checker on the generated data file and on copies broken on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cmp_writer.h"
#include "export.h"
#include "fli/encoder.h"
#include "formats/blocks.h"
#include "formats/check.h"
#include "formats/cmp.h"

namespace {

// Runs the checker over the built data file, over copies with bytes changed, cut off or appended,
// and over single blocks encoded in memory, then compares the verdict, the block it names and its
// message. The file is read on first use and shared as a const vector, so a test that alters it
// takes its own copy. If it can't be opened the vector is empty, which is why tests that need it
// assert its size first. Block positions come from the layout in formats, and tests that encode
// their own picture or animation need no built file.
const std::vector<std::uint8_t>& DataFile() {
  static const std::vector<std::uint8_t> file = [] {
    std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/kelvoran.dat", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return file;
}

TEST(DatagenCheck, GeneratedFilePasses) {
  ASSERT_EQ(DataFile().size(), formats::kDataFileSize) << "the build makes " << KV_TEST_DATA_DIR << "/kelvoran.dat";
  const formats::CheckResult r = formats::CheckDataFile(DataFile());
  EXPECT_TRUE(r.ok) << r.message;
}

// One byte to overwrite and the report it must cause. The label goes into the failure trace only,
// and an empty message part marks a change the checker may accept.
struct Breakage {
  const char* what;
  int block;
  std::size_t at;  // offset inside the block
  std::uint8_t value;
  const char* says;  // part of the message
};

// Offset inside a CMP block of the value byte of its first run in caption colours.
std::size_t FirstInkValue(int block) {
  const std::size_t base = formats::BlockOffset(block);
  // After the palette the block is a list of (count, value) byte pairs, hence the step of 2. A run
  // with count 0 draws nothing and is skipped, and the result points at the value byte, one past
  // the count.
  for (std::size_t at = formats::cmp::kPaletteBytes; at + 1 < formats::BlockSize(block); at += 2)
    if (DataFile()[base + at] && DataFile()[base + at + 1] >= 220) return at + 1;
  // Zero can't be a real hit, because the scan starts behind the palette; the callers assert
  // against it.
  return 0;
}

TEST(DatagenCheck, ReportsTheFirstBrokenRule) {
  ASSERT_EQ(DataFile().size(), formats::kDataFileSize);
  const std::size_t px = formats::cmp::kPaletteBytes;  // first pair of a CMP blob
  ASSERT_NE(FirstInkValue(3), 0u);
  ASSERT_NE(FirstInkValue(4), 0u);
  // Within a pair, px is the count and px + 1 the colour, so writing 0 at px drops the whole first
  // run and leaves the picture short. Palette offsets are entry x 3: 4 * 3 is the red of entry 4,
  // and 64 is one over the limit. The FLI magic is stored low byte first, so AEh at offset 5 turns
  // AF11h into AE11h. The module signature starts at 1080, so X at 1081 gives MXK.
  const Breakage cases[] = {
      {"module signature", 44, 1081, 'X', "M.K."},
      {"FLI magic", 62, 5, 0xAE, "AF11h"},
      {"frame count the animation cannot hold", 62, 7, 0xFF, "lies past the end"},
      {"frame count FFFFh", 64, 6, 0xFF, "lies past the end"},
      {"palette component", 14, 4 * 3, 64, "above 63"},
      {"bank picture colour", 9, px + 1, 77, "outside 0-14"},
      {"first run emptied", 70, px, 0, "runs cover"},
      {"space-age colour", 47, px + 1, 15, "outside 0-14"},
      {"shaking picture in the frame colours", 60, px + 1, 3, "outside 51-219"},
      {"caption colour in a glyph", 3, FirstInkValue(3), 100, "glyph"},
      {"raw picture background", 58, 768 + 5, 40, ""},
      {"rotating sky colours break their loop", 51, 127 * 3, 63, "entries 126 and 127"},
      {"last space-age picture's ramp out of order", 49, 14 * 4 + 1, 0, "not ordered dark to light"},
      {"small-font letter above the caption colours", 4, FirstInkValue(4), 251, "220-250"},
  };
  for (const Breakage& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps earlier damage out, so the block reported can only come
    // from this one byte.
    std::vector<std::uint8_t> f = DataFile();
    f[formats::BlockOffset(c.block) + c.at] = c.value;
    const formats::CheckResult r = formats::CheckDataFile(f);
    if (std::string(c.says).empty() && r.ok) continue;  // a lone pixel may still be legal
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.block, c.block) << r.message;
    // The offset reported is where the block starts in the file, not the position of the broken
    // byte.
    EXPECT_EQ(r.offset, formats::BlockOffset(c.block));
    EXPECT_NE(r.message.find("block " + std::to_string(c.block)), std::string::npos) << r.message;
    EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
  }
}

TEST(DatagenCheck, ScrollPictureMustRepeatEvery40Rows) {
  // The scroll shows the picture under itself and jumps back 160 lines: row 199 must run on
  // into row 0, and the picture must repeat every 40 rows.
  struct Case {
    const char* what;
    // Worked rows: the first ramp runs from 14 at row 0 to 1 at row 199, so the seam jumps. The
    // second has 14 at both ends, but row 40 is 8 where row 0 is 14. The third has 14 at rows 0
    // and 39 of each group of 40 and 1 in the middle, so it passes both rules.
    int (*level)(int y);  // 1-14 for row y
    const char* says;     // empty: passes
  } const cases[] = {
      {"a ramp down the picture breaks at the seam", [](int y) { return 14 - y * 13 / 199; }, "does not tile"},
      {"a ramp up and back down tiles but changes at the jump",
       [](int y) { return 1 + std::abs(2 * y - 199) * 13 / 199; }, "differs from the one 40 rows above"},
      {"the same ramp every 40 rows", [](int y) { return 1 + std::abs(2 * (y % 40) - 39) * 13 / 39; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    datagen::Picture pic;
    // The ramp climbs from 11 at entry 1 to 63 at entry 14, so the brightness rule for this same
    // block is met and only the tiling can fail.
    for (int i = 1; i <= 14; ++i)
      pic.palette[i] = {static_cast<std::uint8_t>(4 * i + 7), static_cast<std::uint8_t>(4 * i + 7), 0};
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) pic.pixels[y * 320 + x] = static_cast<std::uint8_t>(c.level(y));
    const auto blob = datagen::EncodeCmp(pic, formats::BlockSize(65));
    ASSERT_TRUE(blob.has_value());
    const formats::CheckResult r = formats::CheckBlock(65, *blob);
    if (std::string(c.says).empty()) {
      EXPECT_TRUE(r.ok) << r.message;
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
    }
  }
}

TEST(DatagenCheck, DonutsStayClearOfTheCaptions) {
  // Two frames of donut colour (9-59) in the right half; the second one reaches under the
  // captions' columns in one case only.
  for (const int x : {200, 150}) {
    SCOPED_TRACE(x);
    fli::Writer w;
    fli::Frame f;
    // This block of colour stays in both frames, because f is added again without being cleared;
    // the second frame differs by a single pixel.
    for (int y = 90; y < 110; ++y)
      for (int c = 240; c < 280; ++c) f.pixels[y * 320 + c] = 30;
    w.Add(f);
    f.pixels[100 * 320 + x] = 20;
    w.Add(f);
    const std::optional<fli::Bytes> file = w.Finish(formats::BlockSize(62));
    ASSERT_TRUE(file.has_value());
    const formats::CheckResult r = formats::CheckBlock(62, *file);
    // Column 160, the middle of the screen, divides the two cases: 200 must pass and 150 must be
    // reported, with frames counted from 1.
    if (x >= 160) {
      EXPECT_TRUE(r.ok) << r.message;
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_NE(r.message.find("frame 2: a donut at (150, 100) under the captions"), std::string::npos) << r.message;
    }
  }
}

TEST(DatagenCheck, ScrollPictureReachesFullBrightness) {
  // A ramp every 40 rows whose lightest colour the picture shows is `top`: its fade-in must show every
  // step, so that colour must come near 63.
  const struct {
    int lightest_shown;
    int top;
    bool ok;
  } cases[] = {{14, 63, true}, {14, 58, true}, {14, 50, false}, {12, 57, false}, {13, 60, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "lightest index " << c.lightest_shown << " at " << c.top);
    datagen::Picture pic;
    for (int i = 1; i <= 14; ++i) {
      // Entries rise evenly to top and stay there: with lightest 14 and top 63, entry 7 is 31. Red
      // is the largest component, so it is the figure expected in the message.
      const auto v = static_cast<std::uint8_t>(i >= c.lightest_shown ? c.top : c.top * i / c.lightest_shown);
      pic.palette[i] = {v, static_cast<std::uint8_t>(v * 9 / 10), static_cast<std::uint8_t>(v * 8 / 10)};
    }
    // With lightest 12 and top 57 the check must still fail with 57, which shows that a bright
    // entry counts only if some pixel uses it.
    if (c.lightest_shown < 14) pic.palette[14] = {63, 63, 63};  // an entry no pixel shows
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        pic.pixels[y * 320 + x] =
            static_cast<std::uint8_t>(1 + std::abs(2 * (y % 40) - 39) * (c.lightest_shown - 1) / 39);
    const formats::CheckResult r = formats::CheckBlock(65, *datagen::EncodeCmp(pic, formats::BlockSize(65)));
    EXPECT_EQ(r.ok, c.ok) << r.message;
    if (!c.ok) {
      EXPECT_NE(r.message.find("reaches only " + std::to_string(c.top)), std::string::npos) << r.message;
    }
  }
}

TEST(DatagenCheck, LettersPictureShowsTheFadedColours) {
  // The scene fades in entries 0-14 only: a crowd drawn in a ramp over 0-14 passes; one drawn in a
  // single faded colour, or in black 0-14 and colours above, shows no fade.
  const struct {
    const char* what;
    int lowest, highest;  // the picture is bands of lowest..highest
    int first_lit;        // palette entries below it are black
    bool ok;
  } cases[] = {
      {"a ramp over 1-14", 1, 14, 1, true},
      {"a ramp over 0-30, its darks in 1-14", 0, 30, 1, true},
      {"one faded colour only", 1, 1, 1, false},
      {"faded colours all black", 1, 30, 15, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    datagen::Picture pic;
    // Brightness is twice the index, capped at 63 from entry 32 on. Starting at 15 leaves the
    // faded entries black while the colours above them are lit, as the last case needs.
    for (int i = c.first_lit; i < 220; ++i) {
      const auto v = static_cast<std::uint8_t>(std::min(63, 2 * i));
      pic.palette[i] = {v, v, v};
    }
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        pic.pixels[y * 320 + x] = static_cast<std::uint8_t>(c.lowest + (y / 5) % (c.highest - c.lowest + 1));
    const formats::CheckResult r = formats::CheckBlock(59, *datagen::EncodeCmp(pic, formats::BlockSize(59)));
    EXPECT_EQ(r.ok, c.ok) << r.message;
    if (!c.ok) {
      EXPECT_NE(r.message.find("faded colours 0-14"), std::string::npos) << r.message;
    }
  }
}

TEST(DatagenCheck, ShortAndLongFiles) {
  ASSERT_EQ(DataFile().size(), formats::kDataFileSize);
  std::vector<std::uint8_t> f(DataFile().begin(), DataFile().begin() + 2000000);
  formats::CheckResult r = formats::CheckDataFile(f);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.block, 51);  // 1983557 + 64768 passes 2000000
  EXPECT_NE(r.message.find("file ends at 2000000"), std::string::npos) << r.message;
  // An empty file is reported against block 1, the first one it fails to hold.
  r = formats::CheckDataFile(std::vector<std::uint8_t>{});
  EXPECT_EQ(r.block, 1);
  f = DataFile();
  f.push_back(0);
  r = formats::CheckDataFile(f);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("1 bytes after the last block"), std::string::npos) << r.message;
}

TEST(DatagenCheck, AnimationFrameOutOfBounds) {
  ASSERT_EQ(DataFile().size(), formats::kDataFileSize);
  std::vector<std::uint8_t> f = DataFile();
  // Frame record 1's size made huge: past the 64771-byte limit of the player.
  const std::size_t rec = formats::BlockOffset(50) + 128;
  // The record size is a little-endian dword at the start of the record, right after the 128-byte
  // FLI header. Its third byte counts in units of 65536, so a 1 there exceeds the limit whatever
  // the low bytes hold.
  f[rec + 2] = 0x01;
  const formats::CheckResult r = formats::CheckDataFile(f);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.block, 50);
  EXPECT_NE(r.message.find("frame 1 record"), std::string::npos) << r.message;
}

TEST(DatagenExport, WritesEveryPictureAndRefusesOtherFiles) {
  ASSERT_EQ(DataFile().size(), formats::kDataFileSize);
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "kv_export_pictures";
  // Pictures left by an earlier run would satisfy the existence checks below, so the directory is
  // emptied first.
  std::filesystem::remove_all(dir);
  std::string error;
  ASSERT_TRUE(datagen::ExportPictures(DataFile(), dir.string(), error)) << error;
  for (int n = 1; n <= formats::kBlockCount; ++n) {
    const auto kind = formats::BlockInfo(n).kind;
    // Other kinds of block have no picture under the plain numbered name; some appear under the
    // special names checked after the loop.
    if (kind != formats::BlockKind::kCmp && kind != formats::BlockKind::kRaw) continue;
    char name[32];
    std::snprintf(name, sizeof name, "block%02d.png", n);
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  }
  for (const char* name :
       {"block26-show.png", "block34-show.png", "block52-palette.png", "block02-logo.png", "contact.png"})
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  const std::vector<std::uint8_t> short_file(DataFile().begin(), DataFile().begin() + 1000);
  EXPECT_FALSE(datagen::ExportPictures(short_file, dir.string(), error));
  EXPECT_NE(error.find("not a data file"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

}  // namespace
