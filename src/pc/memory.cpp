// The 1 MiB address space: a RAM array with device windows laid over it.
#include "pc/memory.h"

#include <algorithm>
#include <cstring>

namespace pc {

// Byte, word and block accesses are reduced to a 20-bit address and then go either to the RAM
// array or to the device whose mapping covers it. Single bytes are looked up one at a time, and
// words and doublewords are built from them. Block calls are cut into runs with one destination
// each, so RAM runs become a single memcpy or memset and device runs a single virtual call.
// Devices that don't override the block methods fall back to the byte loops here.
void MemoryDevice::MemReadBlock(std::uint32_t linear, std::uint8_t* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = MemRead(linear + static_cast<std::uint32_t>(i));
}

// The address is not masked here: Memory passes runs that end within one window, so linear + i
// stays inside it.
void MemoryDevice::MemWriteBlock(std::uint32_t linear, const std::uint8_t* src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) MemWrite(linear + static_cast<std::uint32_t>(i), src[i]);
}

void MemoryDevice::MemFill(std::uint32_t linear, std::uint8_t value, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) MemWrite(linear + static_cast<std::uint32_t>(i), value);
}

// RAM backs the full 1 MiB, so an upper address that no device has mapped still reads and writes
// as memory, starting at zero.
Memory::Memory() : ram_(kSize, 0) {}

// The pointer is stored without taking ownership, so the device must stay alive while accesses can
// reach its range.
void Memory::Map(std::uint32_t first, std::uint32_t last, MemoryDevice* device) {
  maps_.push_back(Mapping{first, last, device});
}

MemoryDevice* Memory::DeviceAt(std::uint32_t linear) const {
  // The first match wins, so where ranges overlap the earlier Map call takes precedence.
  for (const Mapping& m : maps_) {
    if (linear >= m.first && linear <= m.last) return m.device;
  }
  return nullptr;
}

std::uint8_t Memory::Read8(std::uint32_t linear) {
  linear &= kSize - 1;
  // Conventional addresses skip the mapping search, which keeps the common case fast; a byte
  // access reaches a device only from A0000h up.
  if (linear < kConventionalEnd || maps_.empty()) return ram_[linear];
  if (MemoryDevice* d = DeviceAt(linear)) return d->MemRead(linear);
  return ram_[linear];
}

void Memory::Write8(std::uint32_t linear, std::uint8_t value) {
  linear &= kSize - 1;
  if (linear >= kConventionalEnd && !maps_.empty()) {
    if (MemoryDevice* d = DeviceAt(linear)) {
      d->MemWrite(linear, value);
      return;
    }
  }
  ram_[linear] = value;
}

// Each byte is wrapped and routed on its own: a word at FFFFFh takes its high byte from address 0,
// and one straddling a window edge is split between RAM and device.
std::uint16_t Memory::Read16(std::uint32_t linear) {
  return static_cast<std::uint16_t>(Read8(linear) | (Read8(linear + 1) << 8));
}

void Memory::Write16(std::uint32_t linear, std::uint16_t value) {
  Write8(linear, static_cast<std::uint8_t>(value & 0xFF));
  Write8(linear + 1, static_cast<std::uint8_t>(value >> 8));
}

std::uint32_t Memory::Read32(std::uint32_t linear) {
  return Read16(linear) | (std::uint32_t{Read16(linear + 2)} << 16);
}

void Memory::Write32(std::uint32_t linear, std::uint32_t value) {
  Write16(linear, static_cast<std::uint16_t>(value & 0xFFFF));
  Write16(linear + 2, static_cast<std::uint16_t>(value >> 16));
}

bool Memory::IsRam(std::uint32_t linear, std::size_t n) const {
  if (n == 0) return true;
  // Comparing n with the space left avoids overflow in linear + n; one byte at FFFFFh passes, two
  // do not.
  if (linear >= kSize || n > kSize - linear) return false;  // wraps
  std::uint32_t last = linear + static_cast<std::uint32_t>(n - 1);
  for (const Mapping& m : maps_) {
    if (linear <= m.last && last >= m.first) return false;
  }
  return true;
}

namespace {
// Splits [linear, linear + n) into runs that lie wholly in RAM or wholly in one device window
// (and never cross the 1 MiB wrap), calling fn(start, length, device or nullptr, done).
template <typename Fn>
void ForEachRun(const Memory& mem, std::uint32_t linear, std::size_t n, Fn fn,
                MemoryDevice* (*device_at)(const Memory&, std::uint32_t),
                std::uint32_t (*run_end)(const Memory&, std::uint32_t)) {
  std::size_t done = 0;
  while (done < n) {
    // Masking on each pass continues a wrapped range at 0: 20h bytes from FFFF0h give 10h bytes
    // there, then 10h at address 0 with done = 10h.
    std::uint32_t at = (linear + static_cast<std::uint32_t>(done)) & (Memory::kSize - 1);
    std::uint32_t end = run_end(mem, at);  // exclusive
    std::size_t len = std::min<std::size_t>(n - done, end - at);
    fn(at, len, device_at(mem, at), done);
    done += len;
  }
}
}  // namespace

// Run boundaries: a run starting at `at` ends at the next mapping edge or at 1 MiB.
struct MemoryRuns {
  static MemoryDevice* DeviceAt(const Memory& m, std::uint32_t at) { return m.DeviceAt(at); }
  static std::uint32_t RunEnd(const Memory& m, std::uint32_t at) {
    std::uint32_t end = Memory::kSize;
    // All mappings are checked because the nearest edge decides: with A0000h-AFFFFh mapped, a run
    // from 9FFF0h ends at A0000h and one from A0000h ends at B0000h.
    for (const Memory::Mapping& map : m.maps_) {
      if (at >= map.first && at <= map.last)
        end = std::min(end, map.last + 1);
      else if (map.first > at)
        end = std::min(end, map.first);
    }
    return end;
  }
};

void Memory::ReadBlock(std::uint32_t linear, void* dst, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(dst);
  ForEachRun(
      *this, linear, n,
      [&](std::uint32_t at, std::size_t len, MemoryDevice* d, std::size_t done) {
        if (d)
          d->MemReadBlock(at, out + done, len);
        else
          std::memcpy(out + done, ram_.data() + at, len);
      },
      &MemoryRuns::DeviceAt, &MemoryRuns::RunEnd);
}

void Memory::WriteBlock(std::uint32_t linear, const void* src, std::size_t n) {
  const auto* in = static_cast<const std::uint8_t*>(src);
  ForEachRun(
      *this, linear, n,
      [&](std::uint32_t at, std::size_t len, MemoryDevice* d, std::size_t done) {
        if (d)
          d->MemWriteBlock(at, in + done, len);
        else
          std::memcpy(ram_.data() + at, in + done, len);
      },
      &MemoryRuns::DeviceAt, &MemoryRuns::RunEnd);
}

void Memory::Fill(std::uint32_t linear, std::uint8_t value, std::size_t n) {
  ForEachRun(
      *this, linear, n,
      [&](std::uint32_t at, std::size_t len, MemoryDevice* d, std::size_t) {
        if (d)
          d->MemFill(at, value, len);
        else
          std::memset(ram_.data() + at, value, len);
      },
      &MemoryRuns::DeviceAt, &MemoryRuns::RunEnd);
}

void Memory::Move(std::uint32_t dst, std::uint32_t src, std::size_t n) {
  dst &= kSize - 1;
  src &= kSize - 1;
  if (n == 0) return;
  // A direct memmove is possible only if both ranges are plain RAM without wrapping.
  if (IsRam(dst, n) && IsRam(src, n)) {
    std::memmove(ram_.data() + dst, ram_.data() + src, n);
    return;
  }
  // Otherwise the whole source is read before anything is written, so overlapping ranges still
  // copy correctly.
  std::vector<std::uint8_t> tmp(n);
  ReadBlock(src, tmp.data(), n);
  WriteBlock(dst, tmp.data(), n);
}

}  // namespace pc
