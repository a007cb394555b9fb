/*
 * Checks the emulated extended memory driver the way a real-mode program meets it: interrupt 2Fh
 * tells whether it is there and gives its entry point, and every later request is a far call to
 * that entry with the function number in AH. Driver keeps the entry and the machine it belongs to,
 * so it must not outlive that machine. Each test builds its own machine, so handles and free space
 * do not carry over.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"
#include "pc/xms.h"

namespace {

// Records every write into a window, as the VGA card would receive it.
class WindowSpy : public pc::MemoryDevice {
 public:
  // Addresses arrive as full linear ones, so the base comes off first; 0x20000 bytes match a
  // mapping of A0000-BFFFF exactly.
  std::uint8_t MemRead(std::uint32_t linear) override { return bytes[linear - 0xA0000]; }
  void MemWrite(std::uint32_t linear, std::uint8_t v) override { bytes[linear - 0xA0000] = v; }
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x20000, 0);
};

struct Driver {
  explicit Driver(pc::Machine& m) : m(m) {
    pc::Registers r;
    r.ax = 0x4300;
    m.cpu().Int(0x2F, r);
    present = r.al() == 0x80;
    r.ax = 0x4310;
    m.cpu().Int(0x2F, r);
    // The entry is asked for even when detection failed, so it means something only if present is
    // true.
    entry = {r.es, r.bx};
  }
  pc::Registers Call(std::uint8_t fn, std::uint16_t dx = 0) {
    pc::Registers r;
    r.ax = static_cast<std::uint16_t>(fn << 8);
    r.dx = dx;
    m.cpu().CallFar(entry, r);
    return r;
  }
  // Move structure at 0060:0000.
  pc::Registers Move(std::uint32_t length, std::uint16_t sh, std::uint32_t so, std::uint16_t dh, std::uint32_t doff) {
    // The fields are packed into 16 bytes without padding. With handle 0 the offset is a far
    // pointer, segment in the high word: 0x20000000 is 2000:0000, linear 0x20000.
    m.memory().Write32(0x600, length);
    m.memory().Write16(0x604, sh);
    m.memory().Write32(0x606, so);
    m.memory().Write16(0x60A, dh);
    m.memory().Write32(0x60C, doff);
    pc::Registers r;
    r.ax = 0x0B00;
    r.ds = 0x0060;
    r.si = 0;
    m.cpu().CallFar(entry, r);
    return r;
  }
  pc::Machine& m;
  bool present = false;
  pc::FarPtr entry;
};

TEST(Xms, AbsentDriverIsNotDetected) {
  pc::MachineConfig c;
  c.xms_present = false;
  pc::Machine m(c);
  EXPECT_FALSE(Driver(m).present);
}

TEST(Xms, QueryAllocateFree) {
  pc::MachineConfig c;
  c.xms_free_kb = 3050;
  c.xms_largest_kb = 2375;
  pc::Machine m(c);
  Driver d(m);
  ASSERT_TRUE(d.present);
  pc::Registers q = d.Call(0x08);
  EXPECT_EQ(q.ax, 2375);
  EXPECT_EQ(q.dx, 3050);
  EXPECT_EQ(q.bl(), 0);
  // One KB more than the largest block fails although 3050 KB are free in total.
  pc::Registers big = d.Call(0x09, 2376);
  EXPECT_EQ(big.ax, 0);
  EXPECT_EQ(big.bl(), 0xA0);
  pc::Registers a = d.Call(0x09, 640);
  pc::Registers b = d.Call(0x09, 640);
  ASSERT_EQ(a.ax, 1);
  ASSERT_EQ(b.ax, 1);
  EXPECT_NE(a.dx, b.dx);
  q = d.Call(0x08);
  EXPECT_EQ(q.dx, 3050 - 1280);
  EXPECT_EQ(d.Call(0x0A, a.dx).ax, 1);
  EXPECT_EQ(d.Call(0x0A, b.dx).ax, 1);
  pc::Registers again = d.Call(0x0A, b.dx);
  EXPECT_EQ(again.ax, 0);
  EXPECT_EQ(again.bl(), 0xA2);
  q = d.Call(0x08);
  EXPECT_EQ(q.ax, 2375);  // merged back
  EXPECT_EQ(q.dx, 3050);
}

TEST(Xms, MovesBetweenConventionalMemoryAndBlocks) {
  pc::Machine m{pc::MachineConfig{}};
  WindowSpy vga;
  m.memory().Map(0xA0000, 0xBFFFF, &vga);
  Driver d(m);
  std::uint16_t h = d.Call(0x09, 64).dx;
  // Since 7 is odd, any 256 neighbouring bytes all differ, so a copy shifted by a few bytes would
  // show.
  for (std::uint32_t i = 0; i < 64000; ++i) m.memory().Write8(0x20000 + i, static_cast<std::uint8_t>(i * 7));
  // Conventional 2000:0000 -> block offset 1000.
  EXPECT_EQ(d.Move(64000, 0, 0x20000000, h, 1000).ax, 1);
  EXPECT_EQ((*m.xms().Block(h))[1000 + 12345], static_cast<std::uint8_t>(12345 * 7));
  // Block -> A000:0000 lands in the video window, not in RAM.
  EXPECT_EQ(d.Move(64000, h, 1000, 0, 0xA0000000).ax, 1);
  EXPECT_EQ(vga.bytes[63999], static_cast<std::uint8_t>(63999 * 7));
  // RAM beneath the window must stay 0; a stray copy would have left 5 * 7 = 35 here.
  EXPECT_EQ(m.memory().Ram()[0xA0000 + 5], 0);
  // Block -> block, and conventional -> conventional.
  std::uint16_t h2 = d.Call(0x09, 1).dx;
  // Block offset 1003 holds pattern byte 3, which lands at 1023, the last byte of the 1 KB block:
  // ending exactly at the limit is allowed.
  EXPECT_EQ(d.Move(2, h, 1002, h2, 1022).ax, 1);
  EXPECT_EQ((*m.xms().Block(h2))[1023], static_cast<std::uint8_t>(3 * 7));
  EXPECT_EQ(d.Move(16, 0, 0x20000000, 0, 0x30000010).ax, 1);
  EXPECT_EQ(m.memory().Read8(0x30010 + 15), static_cast<std::uint8_t>(15 * 7));

  struct Bad {
    std::uint32_t length;
    std::uint16_t sh;
    std::uint32_t so;
    std::uint16_t dh;
    std::uint32_t doff;
    std::uint8_t error;
  } bad[] = {
      {3, 0, 0x20000000, h, 0, 0xA7},          // odd length
      {2, 99, 0, h, 0, 0xA3},                  // no such source handle
      {1024, h2, 2, h, 0, 0xA4},               // runs past the source block
      {2, h, 0, 99, 0, 0xA5},                  // no such destination handle
      {64 * 1024, 0, 0x20000000, h, 2, 0xA6},  // runs past the destination block
      {0x20000, 0, 0xF0000000, h, 0, 0xA4},    // past 1 MiB
  };
  // The last row reaches 0xF0000 + 0x20000 = 0x110000 and also overflows the 64 KB destination, so
  // it pins the source error as the one reported.
  for (const Bad& b : bad) {
    pc::Registers r = d.Move(b.length, b.sh, b.so, b.dh, b.doff);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bl(), b.error);
  }
}

TEST(Xms, LongMovesLetTimerTicksIn) {
  pc::Machine m{pc::MachineConfig{}};
  Driver d(m);
  std::uint16_t h = d.Call(0x09, 640).dx;
  int ticks_during = 0;
  bool moving = false;
  m.cpu().SetVector(0x1C, m.cpu().RegisterHandler(0x2000, [&](pc::Registers&) {
    if (moving) ++ticks_during;
  }));
  // Channel 0 takes its divisor low byte first; 1193182 / 1193 is about 1000 ticks a second.
  m.bus().Out8(0x43, 0x36);  // 1000 Hz
  m.bus().Out8(0x40, 1193 & 0xFF);
  m.bus().Out8(0x40, 1193 >> 8);
  moving = true;
  pc::Nanos t0 = m.clock().Now();
  EXPECT_EQ(d.Move(640 * 1024, 0, 0, h, 0).ax, 1);
  moving = false;
  pc::Nanos spent = m.clock().Now() - t0;
  const pc::CostProfile& p = m.clock().Profile();
  EXPECT_GE(spent, p[pc::Cost::kXmsMoveCall] + 640 * 1024 * p[pc::Cost::kXmsMoveByte]);
  // Whole milliseconds spent give the expected ticks, less one because the move can start anywhere
  // within a timer period.
  EXPECT_GE(ticks_during, static_cast<int>(spent / 1'000'000) - 1);
}

}  // namespace
