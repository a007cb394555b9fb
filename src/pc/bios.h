// The motherboard BIOS: the data area at 0040:0000, the default vectors (a bare iret), the
// timer handler on int 08h, and a text-only video BIOS on int 10h for machines without a VGA
// card (the card replaces it with its own when it attaches).
//
// int 08h: add 1 to the dword at 0040:006Ch (at 1800B0h it wraps to 0 and sets 0040:0070h),
// call int 1Ch, then EOI (20h to port 20h).
// Text int 10h: AH=00h mode set (text modes clear B800h to 0720h), 01h cursor type, 02h/03h
// cursor position, 06h/07h scroll window up/down, 08h/09h read/write character and attribute,
// 0Eh teletype, 0Fh current mode.
#pragma once

#include <cstdint>

#include "pc/cpu.h"

namespace pc {

class Machine;

namespace bda {
inline constexpr std::uint32_t kVideoMode = 0x449;
inline constexpr std::uint32_t kColumns = 0x44A;
inline constexpr std::uint32_t kCursorPos = 0x450;  // 8 pages, column then row
inline constexpr std::uint32_t kCursorType = 0x460;
inline constexpr std::uint32_t kActivePage = 0x462;
inline constexpr std::uint32_t kCrtcBase = 0x463;
inline constexpr std::uint32_t kTimerCount = 0x46C;
inline constexpr std::uint32_t kTimerOverflow = 0x470;
inline constexpr std::uint32_t kRows = 0x484;  // rows minus one
inline constexpr std::uint32_t kMemoryKb = 0x413;
inline constexpr std::uint32_t kTimerDay = 0x1800B0;
}  // namespace bda

class Bios {
 public:
  explicit Bios(Machine& machine);

  FarPtr default_iret() const { return iret_; }
  FarPtr text_video() const { return video_; }

  void Int08(Registers& regs);
  void TextVideo(Registers& regs);

 private:
  void Scroll(bool up, int lines, std::uint8_t attr, int top, int left, int bottom, int right);
  Machine& machine_;
  FarPtr iret_{};
  FarPtr video_{};
};

}  // namespace pc
