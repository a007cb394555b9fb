// The show's clock: channel 0 of the timer at 50 Hz, the int 1Ch hook and the 32-bit tick count.
#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "rtl/rtl.h"

// The tick count. Handlers add to `value` directly; the main line reads and clears it through
// the conversions, and every read is charged as one read of the counter in a wait loop.
struct TickCounter {
  std::uint32_t value = 0;
  operator std::uint32_t() const {
    rtl::Charge(pc::Cost::kTickRead);
    return value;
  }
  TickCounter& operator=(std::uint32_t v) {
    value = v;
    return *this;
  }
};
extern TickCounter TickCount;

// TickCount := 0, then wait (idling to each next event) until it reaches `ticks`.
void WaitTicks(std::uint32_t ticks);
// Waits (idling to each next event) until TickCount is a multiple of n; TickCount is not cleared.
void WaitTickMultiple(std::uint32_t n);

inline constexpr std::uint16_t kShowTempo = 125;  // 125 bpm -> 50 ticks a second

// The int 1Ch vector found by the last ProgramTimer; both handlers chain to it.
extern rtl::FarPtr SavedTimerVector;
// Saves the int 1Ch vector and sets channel 0 to 1193180 div ((tempo * 2) div 5).
void ProgramTimer(std::uint16_t tempo);
// The end of every show tick handler: count, enable interrupts, chain to SavedTimerVector.
void CountingTail();

void StartSilentTimer();
void StopSilentTimer();  // restores SavedTimerVector
void SilentTick();       // the silent int 1Ch handler

void ResetTimerState();
