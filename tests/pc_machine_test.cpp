// The motherboard as the program sees it: timer interrupts, the BIOS tick count, int 1Ch
// chaining, the PIT rate and the empty ISA bus.
#include <gtest/gtest.h>

#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/pit.h"

namespace {

pc::MachineConfig Config(const char* profile = "authentic") {
  pc::MachineConfig c;
  c.profile = pc::FindProfile(profile);
  return c;
}

std::uint32_t Ticks(pc::Machine& m) { return m.memory().Read32(pc::bda::kTimerCount); }

void SetRate(pc::Machine& m, std::uint16_t divisor) {
  m.bus().Out8(0x43, 0x36);
  m.bus().Out8(0x40, divisor & 0xFF);
  m.bus().Out8(0x40, divisor >> 8);
}

TEST(Machine, UnclaimedPortsReadFFAndIgnoreWrites) {
  pc::Machine m(Config());
  std::vector<std::string> log;
  m.bus().SetLog(&log);
  m.bus().Out8(0x226, 0x01);
  EXPECT_EQ(m.bus().In8(0x22A), 0xFF);
  EXPECT_EQ(m.bus().In16(0x620), 0xFFFF);
  EXPECT_EQ(log, (std::vector<std::string>{"out 226 <- 01", "in  22A -> FF", "inw 620 -> FFFF"}));
}

TEST(Machine, FiftyTicksAtDivisor23863LastOneSecondInEveryProfile) {
  for (const pc::CostProfile& p : pc::Profiles()) {
    pc::Machine m(Config(std::string(p.name).c_str()));
    SetRate(m, 23863);
    EXPECT_EQ(m.pit().divisor(), 23863u);
    pc::Nanos start = m.clock().Now();
    std::uint32_t t0 = Ticks(m);
    while (Ticks(m) - t0 < 50) m.clock().Idle();
    double seconds = static_cast<double>(m.clock().Now() - start) / 1e9;
    EXPECT_NEAR(seconds, 1.0, 0.0005) << p.name;
  }
}

TEST(Machine, DefaultRateIs18Point2HzAndDivisorZeroMeans65536) {
  pc::Machine m(Config());
  EXPECT_EQ(m.pit().divisor(), 65536u);
  while (Ticks(m) < 182) m.clock().Idle();
  EXPECT_NEAR(static_cast<double>(m.clock().Now()) / 1e9, 182 * 65536 / 1193182.0, 1e-6);
  SetRate(m, 0);
  EXPECT_EQ(m.pit().divisor(), 65536u);
}

TEST(Machine, IrqZeroWaitsForStiAndIsNeverNested) {
  pc::Machine m(Config());
  pc::Cpu& cpu = m.cpu();
  int depth = 0, max_depth = 0, calls = 0;
  cpu.SetVector(0x1C, cpu.RegisterHandler(0x2000, [&](pc::Registers&) {
    ++calls;
    max_depth = std::max(max_depth, ++depth);
    cpu.Sti();  // even with interrupts enabled inside, IRQ0 is still in service
    if (calls == 1) {
      for (int i = 0; i < 200'000; ++i) m.clock().Spend(pc::Cost::kIsaPort8);  // 0.2 s
    }
    --depth;
  }));
  cpu.Cli();
  m.clock().SpendNs(200'000'000);  // several ticks fall due while the flag is clear
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Ticks(m), 0u);
  cpu.Sti();  // one latched tick is delivered now
  // The ticks that fell due during the long handler were latched once and delivered right
  // after its acknowledgement, not nested inside it.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(max_depth, 1);
  EXPECT_EQ(Ticks(m), 2u);
  m.clock().Idle();
  EXPECT_EQ(calls, 3);
}

TEST(Machine, IntOneChHookChainsToTheSavedVectorAndRestores) {
  pc::Machine m(Config());
  pc::Cpu& cpu = m.cpu();
  std::vector<std::string> order;
  pc::FarPtr old = cpu.GetVector(0x1C);
  pc::FarPtr first = cpu.RegisterHandler(0x2000, [&](pc::Registers&) { order.push_back("first"); });
  cpu.SetVector(0x1C, first);
  pc::FarPtr saved = cpu.GetVector(0x1C);
  pc::FarPtr hook = cpu.RegisterHandler(0x2000, [&](pc::Registers&) {
    order.push_back("hook");
    pc::Registers r;
    cpu.CallAsInterrupt(saved, r);
    EXPECT_FALSE(cpu.InterruptsEnabled());
  });
  cpu.SetVector(0x1C, hook);
  m.clock().Idle();
  EXPECT_EQ(order, (std::vector<std::string>{"hook", "first"}));
  EXPECT_TRUE(cpu.InterruptsEnabled());
  cpu.SetVector(0x1C, saved);
  order.clear();
  m.clock().Idle();
  EXPECT_EQ(order, (std::vector<std::string>{"first"}));
  cpu.SetVector(0x1C, old);
  order.clear();
  m.clock().Idle();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(Ticks(m), 3u);
}

}  // namespace
