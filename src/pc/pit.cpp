// Channel 0 of the PIT. Control word 36h selects channel 0, low byte then high byte, mode 3;
// counting restarts once the whole divisor is written, and IRQ0 is raised once per divisor
// input clocks from then on.
#include "pc/pit.h"

#include "pc/cpu.h"

namespace pc {

Pit::Pit(Clock& clock, Cpu& cpu) : clock_(clock), cpu_(cpu) { Start(0x10000); }

Pit::~Pit() { clock_.Cancel(event_); }

void Pit::Start(std::uint32_t divisor) {
  clock_.Cancel(event_);
  divisor_ = divisor;
  period_start_ns_ = clock_.Now();
  next_due_ns_ = period_start_ns_;
  remainder_ = 0;
  // First tick one period after programming.
  std::uint64_t num = std::uint64_t{divisor_} * kNanosPerSecond + remainder_;
  next_due_ns_ += static_cast<Nanos>(num / kPitInputHz);
  remainder_ = num % kPitInputHz;
  event_ = clock_.Schedule(next_due_ns_, [this] { Tick(); });
}

void Pit::Tick() {
  ++ticks_;
  cpu_.RaiseIrq(0);
  std::uint64_t num = std::uint64_t{divisor_} * kNanosPerSecond + remainder_;
  next_due_ns_ += static_cast<Nanos>(num / kPitInputHz);
  remainder_ = num % kPitInputHz;
  event_ = clock_.Schedule(next_due_ns_, [this] { Tick(); });
}

std::uint16_t Pit::CurrentCount() const {
  // Counts down from the divisor to 0 over one period (mode 3 counts by two twice a period;
  // the value read is what a program polling it would see on average).
  Nanos period = static_cast<Nanos>(std::uint64_t{divisor_} * kNanosPerSecond / kPitInputHz);
  if (period <= 0) return 0;
  Nanos left = next_due_ns_ - clock_.Now();
  if (left < 0) left = 0;
  std::uint64_t count = static_cast<std::uint64_t>(left) * divisor_ / static_cast<std::uint64_t>(period);
  return static_cast<std::uint16_t>(count & 0xFFFF);
}

std::uint8_t Pit::In8(std::uint16_t port) {
  if (port != 0x40) return 0xFF;
  std::uint16_t v = latched_ ? latch_ : CurrentCount();
  std::uint8_t out;
  if (access_ == 1) {
    out = static_cast<std::uint8_t>(v & 0xFF);
    latched_ = false;
  } else if (access_ == 2) {
    out = static_cast<std::uint8_t>(v >> 8);
    latched_ = false;
  } else if (!read_high_) {
    out = static_cast<std::uint8_t>(v & 0xFF);
    read_high_ = true;
  } else {
    out = static_cast<std::uint8_t>(v >> 8);
    read_high_ = false;
    latched_ = false;
  }
  return out;
}

void Pit::Out8(std::uint16_t port, std::uint8_t value) {
  if (port == 0x43) {
    if ((value >> 6) != 0) return;  // channels 1 and 2 are not modelled
    std::uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // counter latch
      latch_ = CurrentCount();
      latched_ = true;
      read_high_ = false;
      return;
    }
    access_ = access;
    mode_ = (value >> 1) & 7;
    expect_high_ = false;
    read_high_ = false;
    return;
  }
  if (port != 0x40) return;
  std::uint32_t d;
  if (access_ == 1) {
    d = value;
  } else if (access_ == 2) {
    d = std::uint32_t{value} << 8;
  } else if (!expect_high_) {
    low_byte_ = value;
    expect_high_ = true;
    return;
  } else {
    expect_high_ = false;
    d = low_byte_ | (std::uint32_t{value} << 8);
  }
  Start(d == 0 ? 0x10000 : d);
}

}  // namespace pc
