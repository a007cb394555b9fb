// The loading screen's logo machinery: the strip cycling through 31 frames, the logo cells, the
// 8-dot switch and the loader's tick at the BIOS rate.
#include <gtest/gtest.h>

#include "driver/loader.h"
#include "pc/bus.h"
#include "program_rig.h"

namespace {

TEST(Loader, StripCyclesThroughThirtyOneFrames) {
  rig::ProgramRig r(rig::Config({}));
  LogoStrip = rtl::GetMem(kLogoStripBytes);
  for (std::uint16_t i = 0; i < kLogoStripBytes; ++i) {
    rtl::SetMem(LogoStrip, i, static_cast<std::uint8_t>(i * 7 + i / kLogoFrameBytes));
  }
  // The definitions the font service is given hold the strip's frame f.
  auto shows_frame = [&](int f) {
    for (int i = 0; i < kLogoFrameBytes; ++i) {
      const auto at = static_cast<std::uint16_t>(f * kLogoFrameBytes + i);
      if (rtl::Mem(rtl::kDataSegment, static_cast<std::uint16_t>(kLogoCharactersOffset + i)) !=
          rtl::Mem(LogoStrip, at)) {
        return false;
      }
    }
    return true;
  };
  StripPosition = 1;
  for (int f = 0; f < 31; ++f) {
    NextLogoFrame();
    EXPECT_TRUE(shows_frame(f)) << "frame " << f;
  }
  EXPECT_EQ(StripPosition, 1);
  NextLogoFrame();
  EXPECT_TRUE(shows_frame(0));
}

TEST(Loader, LogoCellsAndAttributes) {
  rig::ProgramRig r(rig::Config({}));
  DrawLogo(19, 11);
  auto cell = [&](int row, int column) {
    return r.machine.memory().Read16(0xB8000 + ((row - 1) * 80 + column - 1) * 2);
  };
  EXPECT_EQ(cell(19, 11), 28 << 8 | 128);
  EXPECT_EQ(cell(19, 20), 28 << 8 | 137);
  EXPECT_EQ(cell(22, 11), 28 << 8 | 158);
  EXPECT_EQ(cell(22, 20), 28 << 8 | 167);
  EXPECT_NE(cell(19, 21) >> 8, 28);
  EXPECT_NE(cell(18, 11) >> 8, 28);
}

TEST(Loader, EightDotCellsWithInterruptsOff) {
  rig::ProgramRig r(rig::Config({}));
  std::vector<std::string> log;
  r.machine.bus().SetLog(&log);
  SetCharWidth8();
  r.machine.bus().SetLog(nullptr);
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[0], "out 3C4 <- 01");
  EXPECT_EQ(log[1].substr(0, 10), "in  3C5 ->");
  EXPECT_EQ(log[2].substr(0, 10), "out 3C5 <-");
  EXPECT_EQ(std::stoi(log[2].substr(11), nullptr, 16) & 1, 1);
  EXPECT_EQ(log[3].substr(0, 10), "in  3CC ->");
  EXPECT_EQ(std::stoi(log[4].substr(11), nullptr, 16) & 0x0C, 0);
  EXPECT_EQ(log[4].substr(0, 10), "out 3C2 <-");
  EXPECT_EQ(log[5].substr(0, 10), "in  3DA ->");
  EXPECT_EQ(log[6], "out 3C0 <- 13");
  EXPECT_EQ(log[7], "out 3C0 <- 00");
  EXPECT_EQ(log[8], "out 3C0 <- 20");
  EXPECT_TRUE(r.machine.cpu().InterruptsEnabled());
}

// Hooked on int 1Ch at the BIOS rate, the logo shows the next frame on every tick.
TEST(Loader, TickAnimatesAtTheBiosRate) {
  rig::ProgramRig r(rig::Config({}));
  LogoStrip = rtl::GetMem(kLogoStripBytes);
  StripPosition = 1;
  LoaderVector = rtl::GetIntVec(0x1C);
  rtl::SetIntVec(0x1C, rtl::ProcAddress(LoaderTick));
  const pc::Nanos start = r.machine.clock().Now();
  while (r.machine.clock().Now() < start + 1'000'000'000) rtl::Idle();
  rtl::SetIntVec(0x1C, LoaderVector);
  const int frames = (StripPosition - 1) / 640;
  EXPECT_GE(frames, 18);
  EXPECT_LE(frames, 19);
}

}  // namespace
