// The I/O port bus: one table entry per port, each naming its device and the cost of an access.
#include "pc/bus.h"

#include <algorithm>
#include <cstdio>

namespace pc {

std::uint16_t PortDevice::In16(std::uint16_t port) {
  std::uint8_t lo = In8(port);
  std::uint8_t hi = In8(static_cast<std::uint16_t>(port + 1));
  return static_cast<std::uint16_t>(lo | (hi << 8));
}

void PortDevice::Out16(std::uint16_t port, std::uint16_t value) {
  Out8(port, static_cast<std::uint8_t>(value & 0xFF));
  Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

Nanos PortDevice::NextChange(std::uint16_t, std::uint8_t) const { return kNever; }

Nanos PortDevice::LastChange(std::uint16_t, Nanos) const { return -1; }

Bus::Bus(Clock& clock) : clock_(clock), ports_(0x10000) {}

void Bus::Claim(std::uint16_t first, std::uint16_t last, PortDevice* device, Cost cost8, Cost cost16) {
  for (std::uint32_t p = first; p <= last; ++p) ports_[p] = Claimed{device, cost8, cost16};
}

namespace {
// Out of line and cold, so that the accesses without a log keep their registers.
[[gnu::noinline, gnu::cold]] void LogLine(std::vector<std::string>* log, const char* fmt, unsigned port,
                                          unsigned value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, port, value);
  log->emplace_back(buf);
}
}  // namespace

std::uint8_t Bus::In8(std::uint16_t port) {
  const Claimed& c = ports_[port];
  clock_.Spend(c.cost8);
  std::uint8_t v = c.device ? c.device->In8(port) : 0xFF;
  if (log_) LogLine(log_, "in  %03X -> %02X", port, v);
  return v;
}

void Bus::Out8(std::uint16_t port, std::uint8_t value) {
  const Claimed& c = ports_[port];
  clock_.Spend(c.cost8);
  if (log_) LogLine(log_, "out %03X <- %02X", port, value);
  if (c.device) c.device->Out8(port, value);
}

std::uint16_t Bus::In16(std::uint16_t port) {
  const Claimed& c = ports_[port];
  clock_.Spend(c.cost16);
  std::uint16_t v = c.device ? c.device->In16(port) : 0xFFFF;
  if (log_) LogLine(log_, "inw %03X -> %04X", port, v);
  return v;
}

void Bus::Out16(std::uint16_t port, std::uint16_t value) {
  const Claimed& c = ports_[port];
  clock_.Spend(c.cost16);
  if (log_) LogLine(log_, "outw %03X <- %04X", port, value);
  if (c.device) c.device->Out16(port, value);
}

Nanos Bus::NextChange(std::uint16_t port, std::uint8_t mask) const {
  const Claimed& c = ports_[port];
  return c.device ? c.device->NextChange(port, mask) : kNever;
}

std::uint8_t Bus::PollUntil(std::uint16_t port, std::uint8_t mask, std::uint8_t want) {
  const Nanos step = clock_.Profile()[ports_[port].cost8];
  for (;;) {
    std::uint8_t v = In8(port);
    if ((v & mask) == want) return v;
    // The bits waited for cannot differ before the device's next change of them or the next
    // event (which may raise an interrupt whose handler writes the port): charge the reads that
    // would happen until then in one go, stopping at the last read before that time.
    const Nanos next_event = clock_.NextEventTime();
    Nanos until = std::min(NextChange(port, mask), next_event);
    // The pacer runs at the end of the charge that passes its time, and the host flushes the
    // sound chip there, which splits the chip's output into blocks that its sound depends on;
    // the goldens hold the split made by skips that stop at every change of any bit. So where
    // the pacer (or the time limit) falls before `until`, the wait goes on as those skips
    // would: straight to the read after the last change before that time, then to the next.
    const Nanos check = clock_.CheckTime();
    if (check < until) {
      const Claimed& c = ports_[port];
      const Nanos last = c.device ? c.device->LastChange(port, check) : -1;
      until = last > clock_.Now() ? last : std::min(NextChange(port, 0xFF), next_event);
    }
    if (until == kNever) continue;
    Nanos now = clock_.Now();
    if (step <= 0) {
      if (until > now) clock_.AdvanceTo(until);
      continue;
    }
    if (until > now + step) {
      std::uint64_t skip = static_cast<std::uint64_t>((until - now - 1) / step);
      clock_.Spend(ports_[port].cost8, skip);
    }
  }
}

}  // namespace pc
