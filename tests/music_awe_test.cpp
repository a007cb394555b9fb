// The EMU8000 interface against the chip model and the port log.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "music/awe.h"
#include "pc/emu8000/emu8000.h"
#include "pc/machine.h"
#include "rtl/rtl.h"

namespace {

// Runs the Awe calls against a simulated machine bound to the rtl port layer and checks return
// values, elapsed sample frames, registers read back and the exact sequence of port writes. Each
// test builds a card and runs AweDetect first, because that sets the ports the later calls use.
// Expected writes are listed as selectors, turned into log text by Expand and compared with what
// Traffic recorded. One machine is bound at a time, so a card must be gone before the next is
// built. The chip is built on the machine and declared after it, so it is destroyed first.
struct Card {
  explicit Card(bool present = true, std::uint32_t dram_kb = 2048) : machine(pc::MachineConfig{}) {
    if (present) chip = std::make_unique<pc::emu8000::Emu8000>(machine, 0x220, dram_kb);
    rtl::Bind(&machine);
  }
  ~Card() {
    machine.bus().SetLog(nullptr);
    rtl::Bind(nullptr);
  }
  // Simulated time in whole 44100 Hz sample frames, rounded down, so the difference of two
  // readings can be off by one.
  std::int64_t Frame() { return machine.clock().Now() * 44100 / pc::kNanosPerSecond; }
  pc::Machine machine;
  std::unique_ptr<pc::emu8000::Emu8000> chip;
};

// One register access as the port log shows it, computed from the selector.
struct Access {
  std::uint16_t selector;
  std::uint32_t value;
  bool dword = false;
};

// The text has to match the bus log character for character, since the tests compare strings.
std::string Line(std::uint16_t port, std::uint16_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "outw %03X <- %04X", port, value);
  return buf;
}

// A selector holds the port pair in bits 13-14, the register in bits 10-12, the choice of the
// pair's upper port in bit 9 and the channel in bits 0-4. For 3203h that is pair 1, register 4,
// bit 9 set, channel 3: 0083h goes to E22h, then the value to 620h + 400h + 2 = A22h.
std::vector<std::string> Expand(const std::vector<Access>& accesses) {
  std::vector<std::string> out;
  for (const Access& a : accesses) {
    const std::uint16_t reg = (a.selector >> 10) & 7, ch = a.selector & 31;
    const std::uint16_t port =
        static_cast<std::uint16_t>(0x620 + 0x400 * ((a.selector >> 13) & 3) + ((a.selector & 0x200) ? 2 : 0));
    out.push_back(Line(0xE22, static_cast<std::uint16_t>((reg << 5) | ch)));
    out.push_back(Line(port, static_cast<std::uint16_t>(a.value & 0xFFFF)));
    // A dword is two word writes, low half first: 0C03h with 0000FFFFh logs FFFFh at 620h, then
    // 0000h at 622h.
    if (a.dword) out.push_back(Line(static_cast<std::uint16_t>(port + 2), static_cast<std::uint16_t>(a.value >> 16)));
  }
  return out;
}

// Records only what f writes, so setup done before the call stays out of the comparison. The log
// is a local, so the bus has to let go of it before the function returns.
template <typename F>
std::vector<std::string> Traffic(Card& card, F&& f) {
  std::vector<std::string> log;
  card.machine.bus().SetLog(&log);
  f();
  card.machine.bus().SetLog(nullptr);
  return log;
}

TEST(AweDetect, FindsTheChipOnlyWhereItIs) {
  {
    Card card;
    EXPECT_EQ(AweDetect(0x620), 0x620);
    EXPECT_EQ(AwePointerPort, 0xE22);
  }
  {
    Card card;
    EXPECT_EQ(AweDetect(0x640), 0) << "wrong port";
  }
  {
    Card card(false);
    EXPECT_EQ(AweDetect(0x620), 0) << "no card";
  }
}

TEST(AweInit, ReturnsTheFittedMemoryUpToTheCap) {
  for (std::uint32_t kb : {512u, 2048u, 8192u, 28672u}) {
    Card card(true, kb);
    ASSERT_EQ(AweDetect(0x620), 0x620);
    // The result is in KB, so the largest size, 28672, is 28 MB.
    EXPECT_EQ(AweInit(), kb);
    EXPECT_EQ(AweRead(awe::kHwcf2), 0x53);
  }
  Card none(true, 0);
  ASSERT_EQ(AweDetect(0x620), 0x620);
  EXPECT_EQ(AweInit(), 0) << "no sample memory";
}

TEST(AweWait, ZeroReturnsAtOnceAndTheCounterWrapDoesNotProlongIt) {
  Card card;
  AweDetect(0x620);
  const std::int64_t f0 = card.Frame();
  AweWait(0);
  EXPECT_LE(card.Frame() - f0, 1);
  // Start 30 counts before the wrap of the 16-bit counter.
  card.machine.clock().AdvanceTo((65536 * 3 - 30) * pc::kNanosPerSecond / 44100 + 1);
  // The clock now stands at frame 196578, whose low 16 bits are 65506; 100 frames later they have
  // wrapped round to 70. The extra nanosecond above makes up for the truncated division, which
  // could otherwise leave Frame() one short.
  const std::int64_t f1 = card.Frame();
  AweWait(100);
  EXPECT_GE(card.Frame() - f1, 100);
  EXPECT_LE(card.Frame() - f1, 102);
  const std::int64_t f2 = card.Frame();
  AweWait(1024);
  EXPECT_NEAR(static_cast<double>(card.Frame() - f2), 1024, 2);
}

TEST(AweNoteOn, WritesItsTwentyFiveStepsInOrderWithPanFlipped) {
  Card card;
  AweDetect(0x620);
  // Nearly every argument has its own value, so a swapped pair shows up in the log. Voice 3 ends
  // each selector, 21h becomes the low byte of FF21h, and 0Ah sits above the loop end in
  // 0A200453h. The row for 3403h has to stay last: its value has bit 7 clear, which starts the
  // volume envelope, so the rest of the voice must be set by then. The 25 steps make 61 port
  // writes.
  const auto log =
      Traffic(card, [] { AweNoteOn(3, 0x21, 0x80, 0x40, 0x0A, 0xB000, 0x1000, 0x200123, 0x200452, 0x200453); });
  const std::vector<Access> want = {
      {0x0C03, 0x0000FFFF, true},
      {0x3203, 0x7F7E},
      {0x3603, 0x8000},
      {0x3A03, 0x7F7F},
      {0x3C03, 0x807F},
      {0x3E03, 0x8000},
      {0x4003, 0xB000},
      {0x4403, 0xFF21},
      {0x4803, 0},
      {0x4C03, 0},
      {0x5003, 0},
      {0x5403, 0},
      {0x3803, 0x8000},
      {0x3003, 0x8000},
      {0x0803, 0x0000FFFF, true},
      {0x0403, 0x10004080, true},  // pitch high; reverb send 40h, pan 80h low
      {0x1803, 0x7F200452, true},  // pan send 255 - 80h = 7Fh
      {0x1C03, 0x0A200453, true},
      {0x2003, 0x00200123, true},
      {0x1403, 0, true},
      {0x1003, 0, true},
      {0x0C03, 0x0000FF00, true},
      {0x0803, 0x0000FF00, true},
      {0x0003, 0x10000000, true},
      {0x3403, 0x7F01},
  };
  EXPECT_EQ(log, Expand(want));
}

TEST(AwePresets, WriteTheDriversRows) {
  Card card;
  AweDetect(0x620);
  // The presets need only the ports from AweDetect, not AweInit. Each Traffic call starts an empty
  // log, so the three are compared separately.
  const auto eq = Traffic(card, [] { AweSetEqualizer(2, 7); });
  EXPECT_EQ(eq, Expand({{0x2E01, 0xD24C},
                        {0x2E11, 0xD34C},
                        {0x2C11, 0x821E},
                        {0x2C13, 0xD208},
                        {0x2C1B, 0x031E},
                        {0x2E07, 0xD308},
                        {0x2E0B, 0x021C},
                        {0x2E0D, 0xD22A},
                        {0x2E17, 0x831C},
                        {0x2E19, 0xD32A},
                        {0x2E15, 0x0265},
                        {0x2E1D, 0x8365}}));

  const auto reverb = Traffic(card, [] { AweSetReverb(0); });
  // Reverb row 0 by register: INIT1 (2800h), INIT2 (2A00h), INIT3 (2C00h) with channels.
  EXPECT_EQ(reverb, Expand({{0x2803, 0xB488}, {0x2805, 0xA450}, {0x2E1F, 0x9550}, {0x2807, 0x84B5}, {0x2A14, 0x383A},
                            {0x2A16, 0x3EB5}, {0x280F, 0x72F4}, {0x2817, 0x72A4}, {0x281F, 0x7254}, {0x2A07, 0x7204},
                            {0x2A0F, 0x7204}, {0x2A17, 0x7204}, {0x2A1D, 0x4416}, {0x2A1F, 0x4516}, {0x2C01, 0xA490},
                            {0x2C03, 0xA590}, {0x2809, 0x842A}, {0x280B, 0x852A}, {0x2811, 0x842A}, {0x2813, 0x852A},
                            {0x2819, 0x8429}, {0x281B, 0x8529}, {0x2A01, 0x8429}, {0x2A03, 0x8529}, {0x2A09, 0x8428},
                            {0x2A0B, 0x8528}, {0x2A11, 0x8428}, {0x2A13, 0x8528}}));

  const auto chorus = Traffic(card, [] { AweSetChorus(1); });
  EXPECT_EQ(chorus, Expand({{0x2C09, 0xE608},
                            {0x2C0C, 0x031A},
                            {0x2E03, 0xBC6E},
                            {0x2409, 0, true},
                            {0x240A, 0x0000017C, true},
                            {0x240D, 0x00008000, true},
                            {0x240E, 0, true}}));
}

TEST(AweShutdown, ReleasesEveryVoiceAndRestoresThePassThroughPair) {
  Card card;
  AweDetect(0x620);
  ASSERT_NE(AweInit(), 0);
  AweNoteOn(1, 0, 0x80, 0x40, 0x0A, 0xC000, 0x1000, 0x200000, 0x200010, 0x200020);
  const std::int64_t f0 = card.Frame();
  AweShutdown();
  // The release must take at least 31 times 205 frames, 6355 or about 144 ms, and the upper bound
  // allows 20 more frames for each of the 31.
  EXPECT_GE(card.Frame() - f0, 31 * 205);
  EXPECT_LT(card.Frame() - f0, 31 * 205 + 31 * 20);
  // Voice 1, which was playing, is left in release (bit 15 set), while 30 and 31 have their
  // envelope engine off (bit 7 set).
  EXPECT_EQ(AweRead(awe::kDcysusv | 1), 0x807F);
  EXPECT_EQ(AweRead(awe::kDcysusv | 30), 0x0080);
  EXPECT_EQ(AweRead(awe::kDcysusv | 31), 0x0080);
}

}  // namespace
