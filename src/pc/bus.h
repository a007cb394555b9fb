// The I/O port bus. Devices claim port ranges with the cost kind of their bus; an unclaimed port
// reads FFh and ignores writes, as an empty ISA bus does. Every access is charged on the clock and
// can be logged one fixed-format line per access ("in  3DA -> 08", "out 3C8 <- 01",
// "inw 620 -> 000C", "outw 3C4 <- 0F02") for tests that assert register sequences.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/clock.h"

namespace pc {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t In8(std::uint16_t port) = 0;
  virtual void Out8(std::uint16_t port, std::uint8_t value) = 0;
  // 16-bit accesses default to two byte accesses (low byte at port, high byte at port + 1),
  // which is what an OUT DX,AX to an index/data pair does.
  virtual std::uint16_t In16(std::uint16_t port);
  virtual void Out16(std::uint16_t port, std::uint16_t value);
  // The earliest time at which a read of `port` may return something else in the bits of `mask`
  // if nothing is written meanwhile (kNever: only a write changes them). Lets polling loops
  // skip reads.
  virtual Nanos NextChange(std::uint16_t port, std::uint8_t mask) const;
  // The latest time at or before t (t not before now) at which a read of `port` began to return
  // what it returns at t if nothing is written meanwhile; -1 when the device cannot tell.
  virtual Nanos LastChange(std::uint16_t port, Nanos t) const;
};

class Bus {
 public:
  explicit Bus(Clock& clock);

  void Claim(std::uint16_t first, std::uint16_t last, PortDevice* device, Cost cost8, Cost cost16);

  std::uint8_t In8(std::uint16_t port);
  void Out8(std::uint16_t port, std::uint8_t value);
  std::uint16_t In16(std::uint16_t port);
  void Out16(std::uint16_t port, std::uint16_t value);
  Nanos NextChange(std::uint16_t port, std::uint8_t mask = 0xFF) const;

  // Reads `port` until (value & mask) == want, charging each read as the real loop would, but
  // skipping ahead over reads that can't differ. Returns the matching value.
  std::uint8_t PollUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t want);

  // Port log; nullptr stops logging.
  void SetLog(std::vector<std::string>* log) { log_ = log; }

 private:
  struct Claimed {
    PortDevice* device = nullptr;
    Cost cost8 = Cost::kIsaPort8;
    Cost cost16 = Cost::kIsaPort16;
  };
  Clock& clock_;
  std::vector<Claimed> ports_;  // 65536 entries
  std::vector<std::string>* log_ = nullptr;
};

}  // namespace pc
