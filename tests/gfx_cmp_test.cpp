// CMP decoding: raw versus compressed by size alone, palette-only blobs, partial pictures and
// runs past the end of the screen.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/cmp.h"
#include "gfx/gfx.h"
#include "program_rig.h"

namespace {

class Cmp : public testing::Test {
 protected:
  Cmp() : r(rig::Config({})) {
    InitVirtualScreens();
    ClearScreen(Screen1, 0xEE);
    std::memset(rtl::RamPtr(Screen1) + 64000, 0xEE, 768);
    for (int i = 0; i < 256; ++i) SetDacColor(i, 1, 1, 1);
  }
  // Puts a blob at the start of the read buffer.
  void Blob(const std::vector<std::uint8_t>& bytes) { std::memcpy(rtl::RamPtr(Screen3), bytes.data(), bytes.size()); }
  std::vector<std::uint8_t> Compressed(std::vector<std::pair<int, int>> runs, std::size_t extra = 0) {
    std::vector<std::uint8_t> b(1024);
    for (int i = 0; i < 256; ++i) {
      b[i * 4] = i & 63;
      b[i * 4 + 1] = 2;
      b[i * 4 + 2] = 3;
      b[i * 4 + 3] = 0x77;
    }
    for (auto [count, value] : runs) {
      b.push_back(static_cast<std::uint8_t>(count));
      b.push_back(static_cast<std::uint8_t>(value));
    }
    b.resize(b.size() + extra, 0x55);
    return b;
  }
  std::uint8_t Pixel(int offset) { return rtl::RamPtr(Screen1)[offset]; }
  std::uint8_t Dac(int i, int c) {
    std::uint8_t rgb[3];
    GetDacColor(i, rgb[0], rgb[1], rgb[2]);
    return rgb[c];
  }
  rig::ProgramRig r;
};

TEST_F(Cmp, ExactlyRawSizeIsRawWhateverItsBytes) {
  std::vector<std::uint8_t> b(64768);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  Blob(b);
  DecodeCmp(Screen1, 64768, true);
  EXPECT_EQ(CurrentPalette[5], b[5]);
  EXPECT_EQ(CurrentPalette[767], b[767]);
  EXPECT_EQ(Dac(255, 2), b[767] & 63);  // the DAC keeps 6 bits
  for (int p : {0, 1, 319, 320, 63999}) EXPECT_EQ(Pixel(p), b[768 + p]) << p;
  EXPECT_EQ(Pixel(64000), 0xEE);
}

TEST_F(Cmp, PaletteOnlyBlobsChangeNoPixel) {
  for (std::size_t size : {1024u, 1025u}) {
    Blob(Compressed({}, size - 1024));
    DecodeCmp(Screen1, size, false);
    EXPECT_EQ(CurrentPalette[10 * 3], 10);
    EXPECT_EQ(CurrentPalette[10 * 3 + 2], 3);
    EXPECT_EQ(Dac(10, 0), 1);  // flag clear: the DAC keeps its colours
    for (int p : {0, 1, 63999}) EXPECT_EQ(Pixel(p), 0xEE);
  }
  DecodeCmp(Screen1, 1025, true);
  EXPECT_EQ(Dac(10, 0), 10);
  EXPECT_EQ(Dac(10, 1), 2);
}

TEST_F(Cmp, RunsFillInReadingOrderAndLeaveTheRest) {
  // A zero count writes nothing; a run crosses from column 319 to the next row; the odd last
  // byte is ignored.
  Blob(Compressed({{255, 1}, {63, 1}, {0, 9}, {4, 2}, {1, 3}}, 1));
  DecodeCmp(Screen1, 1024 + 10 + 1, false);
  EXPECT_EQ(Pixel(317), 1);
  EXPECT_EQ(Pixel(318), 2);
  EXPECT_EQ(Pixel(321), 2);
  EXPECT_EQ(Pixel(322), 3);
  EXPECT_EQ(Pixel(323), 0xEE);
  EXPECT_EQ(Pixel(63999), 0xEE);
}

TEST_F(Cmp, RunsPastTheLastPixelAreDropped) {
  std::vector<std::pair<int, int>> runs(252, {255, 4});  // 64260 pixels
  Blob(Compressed(runs));
  DecodeCmp(Screen1, 1024 + 2 * 252, false);
  EXPECT_EQ(Pixel(63999), 4);
  for (int p = 64000; p < 64768; ++p) ASSERT_EQ(Pixel(p), 0xEE) << p;
}

TEST_F(Cmp, IntoTheFrameBuffer) {
  SetMode13h();
  Blob(Compressed({{10, 7}}));
  DecodeCmp(kFrameBuffer, 1026, false);
  EXPECT_EQ(rtl::Mem(kFrameBuffer, 9), 7);
}

}  // namespace
