// VGA basics: the retrace wait's one-retrace semantics, palette rotation, DAC versus
// CurrentPalette, and whole-screen operations.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/gfx.h"
#include "pc/bus.h"
#include "pc/vga/vga.h"
#include "program_rig.h"

namespace {

// Runs the retrace wait, the palette calls and the whole-screen calls on an emulated machine, and
// judges them by its clock, its logged port accesses and its memory. The rig is built first, then
// InitVirtualScreens runs, so Screen1 and Screen2 are ready in every test. Tests that check port
// traffic point the bus at the fixture's log. The destructor detaches it because log is declared
// after r and is destroyed first, which would leave the bus with a dangling pointer.
class VgaBasics : public testing::Test {
 protected:
  VgaBasics() : r(rig::Config({})) { InitVirtualScreens(); }
  ~VgaBasics() override { r.machine.bus().SetLog(nullptr); }
  rig::ProgramRig r;
  std::vector<std::string> log;
};

TEST_F(VgaBasics, WaitRetraceBelowOneReadsNothing) {
  r.machine.bus().SetLog(&log);
  const pc::Nanos t = r.machine.clock().Now();
  WaitRetrace(0);
  WaitRetrace(-5);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(r.machine.clock().Now(), t);
}

// Large counts are still one retrace wait, and a second call returns within the same pulse.
TEST_F(VgaBasics, WaitRetraceReturnsAtTheStartOfOneRetrace) {
  WaitRetrace(1);
  const pc::Nanos start = r.machine.clock().Now();
  EXPECT_TRUE(pc::vga::Vga::InputStatus(start) & 0x08);
  WaitRetrace(1);
  EXPECT_LT(r.machine.clock().Now() - start, 64'000);
  // Leave the pulse, then a count of 100 waits for just the next retrace.
  r.machine.clock().AdvanceTo(start + 1'000'000);
  WaitRetrace(100);
  const pc::Nanos frame = pc::vga::FrameStartTime(1) - pc::vga::FrameStartTime(0);
  EXPECT_LT(r.machine.clock().Now() - start, frame + 64'000);
  // Both bounds lie one frame after start, give or take 64 us, so waiting out 100 frames would
  // break the upper one.
  EXPECT_GT(r.machine.clock().Now() - start, frame - 64'000);
}

TEST_F(VgaBasics, SetColorWritesDacAndPaletteSetDacColorOnlyDac) {
  r.machine.bus().SetLog(&log);
  SetColor(7, 1, 2, 3);
  SetDacColor(7, 9, 9, 9);
  r.machine.bus().SetLog(nullptr);
  const std::vector<std::string> want = {"out 3C8 <- 07", "out 3C9 <- 01", "out 3C9 <- 02", "out 3C9 <- 03",
                                         "out 3C8 <- 07", "out 3C9 <- 09", "out 3C9 <- 09", "out 3C9 <- 09"};
  EXPECT_EQ(log, want);
  // Three bytes per entry: colour 7 starts at 7 * 3 = 21, with blue at 23. The later SetDacColor
  // must not show here.
  EXPECT_EQ(CurrentPalette[21], 1);
  EXPECT_EQ(CurrentPalette[23], 3);
  std::uint8_t red, green, blue;
  GetDacColor(7, red, green, blue);
  EXPECT_EQ(red, 9);
}

TEST_F(VgaBasics, RotatePaletteFullCycleIsTheIdentity) {
  for (int i = 0; i < 256; ++i) SetColor(i, i & 63, (i * 7) & 63, (i * 13) & 63);
  std::uint8_t before[768];
  std::memcpy(before, CurrentPalette, 768);
  RotatePalette(32, 127);
  // One step: entry 32 shows what 33 had, entry 127 what 32 had; outside the range unchanged.
  EXPECT_EQ(0, std::memcmp(CurrentPalette + 32 * 3, before + 33 * 3, 3));
  EXPECT_EQ(0, std::memcmp(CurrentPalette + 127 * 3, before + 32 * 3, 3));
  EXPECT_EQ(0, std::memcmp(CurrentPalette, before, 32 * 3));
  // The range holds 127 - 32 + 1 = 96 entries; the call above plus these 95 bring each one home.
  for (int n = 1; n < 96; ++n) RotatePalette(32, 127);
  EXPECT_EQ(0, std::memcmp(CurrentPalette, before, 768));
  for (int i = 0; i < 256; ++i) {
    std::uint8_t c[3];
    GetDacColor(i, c[0], c[1], c[2]);
    EXPECT_EQ(0, std::memcmp(c, before + i * 3, 3)) << i;
  }
}

TEST_F(VgaBasics, ScreensClearCopyAndPixels) {
  EXPECT_NE(Screen1, Screen2);
  // Screens are segment numbers in 16-byte units, so 64768 bytes need a gap of at least 4048.
  EXPECT_GE(Screen2 - Screen1, 64768 / 16);
  ClearScreen(Screen1, 5);
  // Row comes before column: 199 * 320 + 319 = 63999, the last pixel.
  PutPixel(Screen1, 199, 319, 9);
  PutPixel(Screen1, 1, 0, 8);
  CopyScreen(Screen1, Screen1);
  EXPECT_EQ(GetPixel(Screen1, 63999), 9);
  EXPECT_EQ(GetPixel(Screen1, 320), 8);
  EXPECT_EQ(GetPixel(Screen1, 0), 5);
  SetMode13h();
  CopyScreen(Screen1, kFrameBuffer);
  EXPECT_EQ(rtl::Mem(kFrameBuffer, 63999), 9);
  EXPECT_EQ(rtl::Mem(kFrameBuffer, 320), 8);
}

}  // namespace
