/*
 * Exercises the int 16h keyboard service of an emulated PC from the caller's side. Keys enter a
 * machine through Push, a timed script in its configuration or a starvation hook, and leave
 * through Read, so the interrupt handler is tested along with the buffer. Each test using a
 * machine builds its own, so no keys or clock time carry over.
 */
#include <gtest/gtest.h>

#include "pc/bios.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace {

// fn lands in AH: 00h blocks and removes the key, 01h only peeks.
std::uint16_t Read(pc::Machine& m, std::uint8_t fn = 0x00) {
  pc::Registers r;
  r.ax = static_cast<std::uint16_t>(fn << 8);
  m.cpu().Int(0x16, r);
  return r.ax;
}

// Function 01h sets ZF when no key is ready, hence the negation.
bool Waiting(pc::Machine& m) {
  pc::Registers r;
  r.ax = 0x0100;
  m.cpu().Int(0x16, r);
  return !r.zf();
}

TEST(Keyboard, KeyNamesGiveBiosCodes) {
  struct Case {
    const char* name;
    std::uint16_t ax;
  } cases[] = {{"enter", 0x1C0D}, {"ESC", 0x011B}, {"0", 0x0B30},    {"1", 0x0231},    {"9", 0x0A39},
               {"a", 0x1E61},     {"m", 0x326D},   {"z", 0x2C7A},    {"f1", 0x3B00},   {"f10", 0x4400},
               {"f12", 0x8600},   {"up", 0x4800},  {"down", 0x5000}, {"space", 0x3920}};
  for (const Case& c : cases) {
    ASSERT_TRUE(pc::KeyByName(c.name)) << c.name;
    EXPECT_EQ(*pc::KeyByName(c.name), c.ax) << c.name;
  }
  // f0 and f13 sit just outside the range; enterx and 10 show that a valid prefix is not enough.
  for (const char* bad : {"", "f0", "f13", "enterx", "10", "@"}) {
    EXPECT_FALSE(pc::KeyByName(bad)) << bad;
  }
}

TEST(Keyboard, StandardReadsFilterEnhancedKeys) {
  pc::Machine m{pc::MachineConfig{}};
  pc::Keyboard& kb = m.keyboard();
  EXPECT_FALSE(Waiting(m));
  kb.Push(0x8500);  // F11: only the enhanced functions see it
  kb.Push(0x48E0);  // grey Up: AL becomes 0
  kb.Push(0xE00D);  // keypad Enter
  kb.Push(0x3B00);  // F1
  EXPECT_TRUE(Waiting(m));
  EXPECT_EQ(Read(m, 0x01), 0x48E0 & 0xFF00);  // test does not remove
  EXPECT_EQ(Read(m), 0x4800);
  EXPECT_EQ(Read(m), 0x1C0D);
  EXPECT_EQ(Read(m), 0x3B00);
  EXPECT_FALSE(Waiting(m));
}

TEST(Keyboard, BufferHoldsFifteenKeys) {
  pc::Machine m{pc::MachineConfig{}};
  // The last five of the 20 pushes find the buffer full.
  for (int i = 0; i < 20; ++i) m.keyboard().Push(static_cast<std::uint16_t>(0x1E61 + i));
  EXPECT_EQ(m.keyboard().Buffered(), 15u);
}

TEST(Keyboard, ScriptedKeysArriveAtTheirEmulatedTime) {
  pc::MachineConfig c;
  c.keys = {{pc::BiosKey{0x1C0D}, 0}, {pc::BiosKey{0x011B}, 2'000'000'000}};
  pc::Machine m(c);
  EXPECT_TRUE(Waiting(m));
  EXPECT_EQ(Read(m), 0x1C0D);
  EXPECT_FALSE(Waiting(m));
  EXPECT_TRUE(m.keyboard().ScriptPending());
  // A blocking read waits (with timer interrupts running) until the key is typed.
  EXPECT_EQ(Read(m), 0x011B);
  EXPECT_GE(m.clock().Now(), 2'000'000'000);
  // The 60 ms allowance slightly exceeds one default timer tick, about 54.9 ms.
  EXPECT_LT(m.clock().Now(), 2'060'000'000);
  // Two seconds at 18.2 Hz give about 36 ticks.
  EXPECT_GT(m.memory().Read32(pc::bda::kTimerCount), 30u);
}

TEST(Keyboard, ReadWithNothingToComeAsksTheHookOrEndsTheRun) {
  pc::Machine m{pc::MachineConfig{}};
  EXPECT_THROW(Read(m), pc::KeyboardStarved);
  int asked = 0;
  // Returning true makes the blocked read look at the buffer again, so the key is pushed first.
  m.keyboard().SetStarvedHook([&] {
    ++asked;
    m.keyboard().Push(0x0332);
    return true;
  });
  EXPECT_EQ(Read(m), 0x0332);
  EXPECT_EQ(asked, 1);
  m.keyboard().SetStarvedHook([] { return false; });
  EXPECT_THROW(Read(m), pc::KeyboardStarved);
}

}  // namespace
