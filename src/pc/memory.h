// The 1 MiB real-mode address space. Conventional RAM (0-9FFFFh) and the BIOS data area are a
// plain array; the video windows (A0000h-BFFFFh) are routed to the device that maps them (the
// VGA card), which charges its own access costs. Every access by segment goes through here,
// so a move to A000:0000 by the CPU, the DOS file reader or the XMS driver lands on screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

inline constexpr std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset) {
  return (std::uint32_t{segment} << 4) + offset;
}

// A device that answers a range of the address space. Block operations default to loops over
// the byte operations; devices override them to charge block rates.
class MemoryDevice {
 public:
  virtual ~MemoryDevice() = default;
  virtual std::uint8_t MemRead(std::uint32_t linear) = 0;
  virtual void MemWrite(std::uint32_t linear, std::uint8_t value) = 0;
  virtual void MemReadBlock(std::uint32_t linear, std::uint8_t* dst, std::size_t n);
  virtual void MemWriteBlock(std::uint32_t linear, const std::uint8_t* src, std::size_t n);
  virtual void MemFill(std::uint32_t linear, std::uint8_t value, std::size_t n);
};

class Memory {
 public:
  static constexpr std::uint32_t kSize = 0x100000;
  static constexpr std::uint32_t kConventionalEnd = 0xA0000;

  Memory();

  // Routes [first, last] (linear, inclusive) to a device; the rest is RAM.
  void Map(std::uint32_t first, std::uint32_t last, MemoryDevice* device);

  std::uint8_t Read8(std::uint32_t linear);
  void Write8(std::uint32_t linear, std::uint8_t value);
  std::uint16_t Read16(std::uint32_t linear);  // little-endian
  void Write16(std::uint32_t linear, std::uint16_t value);
  std::uint32_t Read32(std::uint32_t linear);
  void Write32(std::uint32_t linear, std::uint32_t value);

  std::uint8_t Read8(std::uint16_t seg, std::uint16_t off) { return Read8(Linear(seg, off)); }
  void Write8(std::uint16_t seg, std::uint16_t off, std::uint8_t v) { Write8(Linear(seg, off), v); }

  // Block operations; ranges may span RAM and a device. Addresses wrap at 1 MiB.
  void ReadBlock(std::uint32_t linear, void* dst, std::size_t n);
  void WriteBlock(std::uint32_t linear, const void* src, std::size_t n);
  void Fill(std::uint32_t linear, std::uint8_t value, std::size_t n);
  // memmove semantics (forward copy safe for overlap within RAM).
  void Move(std::uint32_t dst, std::uint32_t src, std::size_t n);

  // The device that answers `linear`, or nullptr for RAM.
  MemoryDevice* DeviceAt(std::uint32_t linear) const;

  // Direct view of RAM for code that works on conventional memory (no cost, no routing).
  std::uint8_t* Ram() { return ram_.data(); }
  bool IsRam(std::uint32_t linear, std::size_t n) const;

 private:
  friend struct MemoryRuns;
  struct Mapping {
    std::uint32_t first, last;
    MemoryDevice* device;
  };
  std::vector<std::uint8_t> ram_;
  std::vector<Mapping> maps_;
};

}  // namespace pc
