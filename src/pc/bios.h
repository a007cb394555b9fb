// The motherboard BIOS: the data area at 0040:0000, the default vectors (a bare iret) and the
// timer handler on int 08h. The video BIOS (int 10h) is the VGA card's; a machine without the
// card has none.
//
// int 08h: add 1 to the dword at 0040:006Ch (at 1800B0h it wraps to 0 and sets 0040:0070h),
// call int 1Ch, then EOI (20h to port 20h).
#pragma once

#include <cstdint>

#include "pc/cpu.h"

namespace pc {

class Machine;

// The BIOS data area, by linear address.
namespace bda {
inline constexpr std::uint32_t kMemoryKb = 0x413;
// The video BIOS's fields.
inline constexpr std::uint32_t kVideoMode = 0x449;
inline constexpr std::uint32_t kColumns = 0x44A;
inline constexpr std::uint32_t kPageSize = 0x44C;
inline constexpr std::uint32_t kPageOffset = 0x44E;
inline constexpr std::uint32_t kCursorPos = 0x450;  // 8 pages, column then row
inline constexpr std::uint32_t kCursorType = 0x460;
inline constexpr std::uint32_t kActivePage = 0x462;
inline constexpr std::uint32_t kCrtcBase = 0x463;
inline constexpr std::uint32_t kModeSelect = 0x465;
inline constexpr std::uint32_t kPaletteSelect = 0x466;
inline constexpr std::uint32_t kRows = 0x484;  // rows minus one
inline constexpr std::uint32_t kCharHeight = 0x485;
inline constexpr std::uint32_t kVideoControl = 0x487;
inline constexpr std::uint32_t kSwitches = 0x488;
inline constexpr std::uint32_t kVgaFlags = 0x489;
// The timer's.
inline constexpr std::uint32_t kTimerCount = 0x46C;
inline constexpr std::uint32_t kTimerOverflow = 0x470;
inline constexpr std::uint32_t kTimerDay = 0x1800B0;  // ticks in a day
}  // namespace bda

class Bios {
 public:
  explicit Bios(Machine& machine);

  FarPtr default_iret() const { return iret_; }

  void Int08(Registers& regs);

 private:
  Machine& machine_;
  FarPtr iret_{};
};

}  // namespace pc
