// 8253/8254 programmable interval timer, channel 0 (IRQ0). Ports: 40h channel 0 data, 43h
// control; 41h/42h (channels 1 and 2) accept writes and read FFh.
#pragma once

#include <cstdint>

#include "pc/bus.h"
#include "pc/clock.h"

namespace pc {

class Cpu;

inline constexpr std::uint32_t kPitInputHz = 1'193'182;

class Pit : public PortDevice {
 public:
  Pit(Clock& clock, Cpu& cpu);
  ~Pit() override;

  std::uint8_t In8(std::uint16_t port) override;
  void Out8(std::uint16_t port, std::uint8_t value) override;

  // Channel 0 divisor as counted (0 programmed means 65536).
  std::uint32_t divisor() const { return divisor_; }
  // IRQ0 pulses since power-on.
  std::uint64_t ticks() const { return ticks_; }
  // Due time of the next IRQ0.
  Nanos next_tick_ns() const { return next_due_ns_; }

 private:
  void Start(std::uint32_t divisor);
  void Tick();
  std::uint16_t CurrentCount() const;

  Clock& clock_;
  Cpu& cpu_;
  std::uint32_t divisor_ = 0x10000;
  // Channel 0 programming state: access mode (1 low, 2 high, 3 low then high) and which byte
  // comes next; the byte latched by a low-then-high write.
  std::uint8_t access_ = 3;
  bool expect_high_ = false;
  std::uint8_t low_byte_ = 0;
  std::uint8_t mode_ = 3;
  // Counter latch for reads (latched by control word 00h).
  bool latched_ = false;
  std::uint16_t latch_ = 0;
  bool read_high_ = false;
  // Tick schedule: due = start + k * divisor / input clock, kept exact with a remainder.
  Nanos period_start_ns_ = 0;
  Nanos next_due_ns_ = 0;
  std::uint64_t remainder_ = 0;
  std::uint64_t ticks_ = 0;
  Clock::EventId event_ = 0;
};

}  // namespace pc
