/*
 * Exercises the emulated clock by moving time only through its own calls and checking which
 * callbacks ran and where Now() stands. Time advances by SpendNs, by Spend, which prices work from
 * a cost profile, or by Idle, which jumps to the next event. Events, charge hook and pacer are
 * lambdas that write into locals of the test, so each effect can be read straight after the call
 * that caused it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/clock.h"

namespace {

TEST(Clock, EventsRunInDueOrderWithTiesInSchedulingOrder) {
  pc::Clock clock;
  std::vector<std::string> ran;
  clock.Schedule(300, [&] { ran.push_back("c@" + std::to_string(clock.Now())); });
  clock.Schedule(100, [&] { ran.push_back("a@" + std::to_string(clock.Now())); });
  clock.Schedule(100, [&] { ran.push_back("b@" + std::to_string(clock.Now())); });
  auto cancelled = clock.Schedule(200, [&] { ran.push_back("x"); });
  clock.Cancel(cancelled);
  // One charge crosses both events due at 100, yet each callback reads Now() as 100, its own due
  // time, and not 250.
  clock.SpendNs(250);
  EXPECT_EQ(ran, (std::vector<std::string>{"a@100", "b@100"}));
  EXPECT_EQ(clock.Now(), 250);
  clock.SpendNs(50);  // due exactly now: runs
  EXPECT_EQ(ran.back(), "c@300");
}

TEST(Clock, IdleJumpsToTheNextEventAndRunsIt) {
  pc::Clock clock;
  int runs = 0;
  clock.Schedule(5000, [&] {
    ++runs;
    // Scheduled from inside a running callback, where Now() is already 5000, so it falls due at
    // 6000 and waits for the second Idle.
    clock.Schedule(clock.Now() + 1000, [&] { ++runs; });
  });
  clock.Idle();
  EXPECT_EQ(clock.Now(), 5000);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(clock.NextEventTime(), 6000);
  clock.Idle();
  EXPECT_EQ(clock.Now(), 6000);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(clock.NextEventTime(), pc::kNever);
}

TEST(Clock, SpendChargesTheProfileAndCallsTheChargeHook) {
  for (const pc::CostProfile& p : pc::Profiles()) {
    pc::Clock clock(p);
    int hooks = 0;
    clock.SetChargeHook([&] { ++hooks; });
    clock.Spend(pc::Cost::kIsaPort8, 3);
    clock.Spend(pc::Cost::kVgaWriteBlockByte, 1000);
    EXPECT_EQ(clock.Now(), 3 * p[pc::Cost::kIsaPort8] + 1000 * p[pc::Cost::kVgaWriteBlockByte]) << p.name;
    EXPECT_EQ(hooks, 2);
  }
  ASSERT_NE(pc::FindProfile("authentic"), nullptr);
  ASSERT_NE(pc::FindProfile("fast"), nullptr);
  EXPECT_EQ(pc::FindProfile("nonsense"), nullptr);
  EXPECT_EQ(pc::Profiles()[0].name, "authentic");
  // The figures the show's timing rests on.
  const pc::CostProfile& a = *pc::FindProfile("authentic");
  EXPECT_EQ(a[pc::Cost::kIsaPort8], 1000);
  EXPECT_EQ(a[pc::Cost::kVgaPort], 250);
  EXPECT_EQ(a[pc::Cost::kDosReadCall], 300'000);
}

TEST(Clock, LimitStopsTimeAtTheLimitAfterRunningDueEvents) {
  pc::Clock clock;
  int runs = 0;
  clock.Schedule(900, [&] { ++runs; });
  clock.Schedule(1100, [&] { ++runs; });
  clock.SetLimit(1000);
  clock.SpendNs(500);
  // 500 + 800 would reach 1300, so time stops at 1000: the event at 900 has run and the one at
  // 1100 has not.
  EXPECT_THROW(clock.SpendNs(800), pc::EmulatedTimeLimit);
  EXPECT_EQ(clock.Now(), 1000);
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(clock.Idle(), pc::EmulatedTimeLimit);
}

TEST(Clock, PacerSeesTimeAdvance) {
  pc::Clock clock;
  std::vector<pc::Nanos> paced;
  clock.SetPacer([&](pc::Nanos t) { paced.push_back(t); });
  for (int i = 0; i < 5000; ++i) clock.SpendNs(1000);  // 5 ms in 1 us steps
  ASSERT_GE(paced.size(), 5u);
  ASSERT_LE(paced.size(), 6u);
  for (std::size_t i = 1; i < paced.size(); ++i) {
    EXPECT_GE(paced[i] - paced[i - 1], pc::Clock::kPaceStepNs);
  }
}

}  // namespace
