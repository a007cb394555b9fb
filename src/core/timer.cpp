// The show's timer: channel 0 reprogrammed to 50 Hz and the int 1Ch hook that counts ticks.
// Only the vector is restored at the end; the channel keeps its 50 Hz rate.
#include "core/timer.h"

TickCounter TickCount;
rtl::FarPtr SavedTimerVector;

namespace {

constexpr std::uint8_t kUserTimerVector = 0x1C;
constexpr std::uint16_t kPitChannel0 = 0x40;
constexpr std::uint16_t kPitControl = 0x43;
constexpr std::uint8_t kChannel0Mode3 = 0x36;  // channel 0, low then high byte, mode 3, binary
constexpr std::uint32_t kPitClock = 1193180;

}  // namespace

void WaitTicks(std::uint32_t ticks) {
  TickCount = 0;
  while (TickCount < ticks) rtl::Idle();
}

void WaitTickMultiple(std::uint32_t n) {
  while (TickCount % n != 0) rtl::Idle();
}

void ProgramTimer(std::uint16_t tempo) {
  SavedTimerVector = rtl::GetIntVec(kUserTimerVector);
  const std::uint16_t rate = static_cast<std::uint16_t>((tempo * 2) / 5);
  const std::uint16_t divisor = static_cast<std::uint16_t>(kPitClock / (rate ? rate : 1));
  rtl::OutPort(kPitControl, kChannel0Mode3);
  rtl::OutPort(kPitChannel0, static_cast<std::uint8_t>(divisor & 0xFF));
  rtl::OutPort(kPitChannel0, static_cast<std::uint8_t>(divisor >> 8));
}

// Entered with interrupts disabled.
void CountingTail() {
  ++TickCount.value;
  rtl::Sti();
  rtl::CallInterrupt(SavedTimerVector);
}

void SilentTick() {
  rtl::Cli();
  CountingTail();
}

void StartSilentTimer() {
  ProgramTimer(kShowTempo);
  TickCount = 0;
  rtl::SetIntVec(kUserTimerVector, rtl::ProcAddress(SilentTick));
}

void StopSilentTimer() { rtl::SetIntVec(kUserTimerVector, SavedTimerVector); }

void ResetTimerState() {
  TickCount.value = 0;
  SavedTimerVector = {};
}
