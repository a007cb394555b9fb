// The show's clock: the timer programming, 50 ticks a second, the vector put back, and the
// program's random numbers.
#include <gtest/gtest.h>

#include "core/random.h"
#include "core/timer.h"
#include "pc/bus.h"
#include "program_rig.h"

namespace {

TEST(Timer, SilentTimerRunsAtFiftyHertzAndUnhooks) {
  rig::ProgramRig r(rig::Config({}));
  const pc::FarPtr before = rtl::GetIntVec(0x1C);
  TickCount = 77;
  std::vector<std::string> log;
  r.machine.bus().SetLog(&log);
  StartSilentTimer();
  r.machine.bus().SetLog(nullptr);
  const std::vector<std::string> want = {"out 043 <- 36", "out 040 <- 37", "out 040 <- 5D"};
  EXPECT_EQ(log, want);
  EXPECT_EQ(TickCount.value, 0u);
  EXPECT_EQ(SavedTimerVector, before);
  EXPECT_NE(rtl::GetIntVec(0x1C), before);
  WaitTicks(1);  // the first tick of the new rate
  const pc::Nanos start = r.machine.clock().Now();
  WaitTicks(50);
  EXPECT_NEAR(static_cast<double>(r.machine.clock().Now() - start), 1e9, 1e6);
  StopSilentTimer();
  EXPECT_EQ(rtl::GetIntVec(0x1C), before);
  // Unhooked, the count stands still.
  const std::uint32_t count = TickCount.value;
  r.machine.clock().AdvanceTo(r.machine.clock().Now() + 100'000'000);
  EXPECT_EQ(TickCount.value, count);
}

TEST(Random, LinearCongruentialFromSeedZero) {
  rig::ProgramRig r(rig::Config({}));
  std::uint32_t seed = 0;
  for (std::uint16_t n : {1, 2, 14, 100, 320, 65535, 7, 0}) {
    seed = seed * 134775813u + 1u;
    const std::uint16_t want = n == 0 ? 0 : static_cast<std::uint16_t>((seed >> 16) % n);
    EXPECT_EQ(Random(n), want) << n;
  }
  EXPECT_EQ(RandSeed, seed);
  ResetProgramState();
  EXPECT_EQ(RandSeed, 0u);
}

}  // namespace
