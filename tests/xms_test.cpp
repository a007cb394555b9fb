// The XMS interface against the machine's driver, and the four banks filled from the fixture
// file: pictures as decoded, the mask recolouring with its wrap, and the Bank4 noise, which
// must come out the same on every run.
#include "xms/xms.h"

#include <gtest/gtest.h>

#include <cstring>

#include "banks/banks.h"
#include "core/datastream.h"
#include "core/random.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "program_rig.h"

namespace {

const std::filesystem::path& FixtureDir() {
  static const std::filesystem::path dir = rig::WriteFixtureDataFile("xms");
  return dir;
}

TEST(Xms, DriverQueriesAndMoves) {
  pc::MachineConfig config = rig::Config({});
  config.xms_free_kb = 4000;
  config.xms_largest_kb = 3000;
  rig::ProgramRig r(config);
  ASSERT_TRUE(XmsDetect());
  EXPECT_EQ(XmsFreeKb(), 4000);
  EXPECT_EQ(XmsLargestKb(), 3000);
  InitVirtualScreens();
  const std::uint16_t h = XmsAlloc(64);
  EXPECT_NE(h, 0);
  for (int i = 0; i < 64000; ++i) rtl::RamPtr(Screen1)[i] = static_cast<std::uint8_t>(i % 251);
  ScreenToBank(Screen1, h, 0);
  BankToScreen(h, 0, Screen2);
  EXPECT_EQ(0, std::memcmp(rtl::RamPtr(Screen1), rtl::RamPtr(Screen2), 64000));
  SetMode13h();
  BankToScreen(h, 0, kFrameBuffer);
  EXPECT_EQ(rtl::Mem(kFrameBuffer, 63999), 63999 % 251);
  XmsFree(h);
}

TEST(Xms, NoDriver) {
  pc::MachineConfig config = rig::Config({});
  config.xms_present = false;
  rig::ProgramRig r(config);
  EXPECT_FALSE(XmsDetect());
}

struct Banks {
  std::vector<std::uint8_t> slots[4][10];
  std::uint8_t picture_palette[768];
};

Banks FillFromFixture() {
  rig::ProgramRig r(rig::Config(FixtureDir()));
  InitVirtualScreens();
  OpenDataFile();
  ReadBlock(573);
  ReadBlock(19840);
  BuildFonts();
  EXPECT_TRUE(XmsDetect());
  int progress = 0;
  static int* counter;
  counter = &progress;
  FillBanks([] { ++*counter; });
  EXPECT_EQ(progress, 38);
  EXPECT_EQ(DataFile.position, formats::BlockOffset(44));
  Banks out;
  const std::uint16_t banks[4] = {Bank1, Bank2, Bank3, Bank4};
  for (int b = 0; b < 4; ++b) {
    for (int k = 0; k < (b == 2 ? 8 : 10); ++k) {
      BankToScreen(banks[b], k, Screen1);
      out.slots[b][k].assign(rtl::RamPtr(Screen1), rtl::RamPtr(Screen1) + 64000);
    }
  }
  std::memcpy(out.picture_palette, PicturePalette, 768);
  FreeBanks();
  CloseDataFile();
  return out;
}

TEST(Xms, BanksHoldThePreparedPictures) {
  const Banks banks = FillFromFixture();
  EXPECT_EQ(banks.slots[0][0][0], 1);
  EXPECT_EQ(banks.slots[0][2][63999], 3);  // picture 3 is raw
  EXPECT_EQ(banks.slots[1][9][100], 20);
  EXPECT_EQ(0, std::memcmp(banks.picture_palette, rig::GreyPalette(10).data(), 768));
  // Bank3: 50 added where the mask is 255 (the first 1000 pixels), wrapping past 255.
  for (int k = 0; k < 8; ++k) {
    const int n = 21 + k;
    EXPECT_EQ(banks.slots[2][k][0], (200 + n + 50) % 256) << n;
    EXPECT_EQ(banks.slots[2][k][999], (200 + n + 50) % 256) << n;
    EXPECT_EQ(banks.slots[2][k][1000], 200 + n) << n;
  }
  // Bank4: the noise drawn column by column from seed 0, dark half (value 3) in colours 1-14,
  // the rest in 50-63; rows 0-149 carry no caption.
  std::uint32_t seed = 0;
  for (int k = 0; k < 10; ++k) {
    for (int x = 0; x < 320; ++x) {
      for (int y = 0; y < 200; ++y) {
        seed = seed * 134775813u + 1u;
        const int noise = static_cast<int>((seed >> 16) % 14);
        const int want = x < 160 ? noise + 1 : noise + 50;
        if (y < 150) {
          ASSERT_EQ(banks.slots[3][k][y * 320 + x], want) << k << " " << x << "," << y;
        }
      }
    }
    // The caption's first glyph (T, marked 200 + 20) at (40, 150).
    EXPECT_EQ(banks.slots[3][k][150 * 320 + 40], 220) << k;
  }
}

TEST(Xms, Bank4NoiseIsTheSameOnEveryRun) {
  const Banks first = FillFromFixture();
  const Banks second = FillFromFixture();
  for (int k = 0; k < 10; ++k) EXPECT_EQ(first.slots[3][k], second.slots[3][k]) << k;
}

}  // namespace
