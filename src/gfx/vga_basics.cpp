// Mode 13h basics over the runtime: virtual screens on the DOS heap, DAC access through ports
// 3C7h-3C9h, the retrace poll on 3DAh and whole-screen operations by segment.
#include <algorithm>
#include <cstring>

#include "gfx/gfx.h"
#include "gfx/vga_registers.h"
#include "rtl/rtl.h"

// Manages the virtual screens, the palettes and the display through the runtime's heap, port and
// interrupt calls. Palettes in memory and the DAC are separate states: SetColor and RotatePalette
// change CurrentPalette and the DAC together, while SetDacColor and SetDacCapped touch only the
// DAC. InitVirtualScreens has to run before a virtual screen is used, and DoneVirtualScreens ends
// that use.
std::uint8_t CurrentPalette[kPaletteBytes];
std::uint8_t SparePalette[kPaletteBytes];
std::uint8_t PicturePalette[kPaletteBytes];
std::uint8_t TextPalette[kTextPaletteBytes];
std::uint8_t StartPalette[kPaletteBytes];

void InitVirtualScreens() {
  Screen1 = rtl::GetMem(kVirtualScreenBytes);
  Screen2 = rtl::GetMem(kVirtualScreenBytes);
  Screen3 = rtl::GetMem(kVirtualScreenBytes);
  std::memset(CurrentPalette, 0, sizeof CurrentPalette);
  std::memset(SparePalette, 0, sizeof SparePalette);
}

void DoneVirtualScreens() {
  rtl::FreeMem(Screen1, kVirtualScreenBytes);
  rtl::FreeMem(Screen2, kVirtualScreenBytes);
  rtl::FreeMem(Screen3, kVirtualScreenBytes);
  Screen1 = Screen2 = Screen3 = 0;
  rtl::Registers regs;
  regs.ax = 0x0003;
  rtl::Intr(0x10, regs);
}

// The index goes first, then red, green and blue in that order, since the DAC assigns the three
// data writes by position. Components are 6-bit, 0-63.
void SetDacColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  rtl::OutPort(vga_reg::kDacWriteIndex, index);
  rtl::OutPort(vga_reg::kDacData, red);
  rtl::OutPort(vga_reg::kDacData, green);
  rtl::OutPort(vga_reg::kDacData, blue);
}

void SetColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  CurrentPalette[index * 3] = red;
  CurrentPalette[index * 3 + 1] = green;
  CurrentPalette[index * 3 + 2] = blue;
  SetDacColor(index, red, green, blue);
}

// Components are capped, not scaled: at level 20, (63, 10, 20) becomes (20, 10, 20). The level
// must not be negative, because the cast would turn -1 into 255.
void SetDacCapped(std::uint8_t index, const std::uint8_t* rgb, int level) {
  rtl::Charge(rtl::Cost::kPaletteComponent, 3);
  const auto cap = [level](std::uint8_t c) { return static_cast<std::uint8_t>(std::min<int>(c, level)); };
  SetDacColor(index, cap(rgb[0]), cap(rgb[1]), cap(rgb[2]));
}

void GetDacColor(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
  rtl::OutPort(vga_reg::kDacReadIndex, index);
  red = rtl::InPort(vga_reg::kDacData);
  green = rtl::InPort(vga_reg::kDacData);
  blue = rtl::InPort(vga_reg::kDacData);
}

// Each repetition polls until the retrace bit is set and does not wait for it to clear first,
// so every call with count >= 1 is one retrace wait, however large the count. The callers'
// pacing relies on this.
void WaitRetrace(std::int16_t count) {
  for (std::int16_t i = 0; i < count; ++i) {
    rtl::PollPort(vga_reg::kInputStatus, vga_reg::kStatusVerticalRetrace, vga_reg::kStatusVerticalRetrace);
  }
}

// The BIOS reloads the DAC here but CurrentPalette keeps its contents, so the two can differ
// afterwards.
void SetMode13h() {
  rtl::Registers regs;
  regs.ax = 0x0013;
  rtl::Intr(0x10, regs);
}

void ClearScreen(std::uint16_t screen, std::uint8_t value) { rtl::FillChar(screen, 0, kScreenBytes, value); }

void CopyScreen(std::uint16_t source, std::uint16_t destination) { rtl::Move(source, 0, destination, 0, kScreenBytes); }

// With first 220 and last 223, entries 220-222 take the colours of 221-223, and 223 takes the old
// 220. A range of one entry returns early without touching the DAC.
void RotatePalette(std::uint16_t first, std::uint16_t last) {
  if (first >= last || last > 255) return;  // outside the palette: nothing to rotate
  std::uint8_t kept[3];
  std::memcpy(kept, CurrentPalette + first * 3, 3);
  // Source and destination overlap by all but one entry, hence memmove.
  std::memmove(CurrentPalette + first * 3, CurrentPalette + (first + 1) * 3, (last - first) * 3);
  std::memcpy(CurrentPalette + last * 3, kept, 3);
  // Counts the bytes of all three copies: for 220-223 that is 3 + 9 + 3 = 15.
  rtl::Charge(rtl::Cost::kRamBlockByte, (last - first + 2) * 3);
  for (int i = first; i <= last; ++i) {
    SetDacColor(static_cast<std::uint8_t>(i), CurrentPalette[i * 3], CurrentPalette[i * 3 + 1],
                CurrentPalette[i * 3 + 2]);
  }
}

// Forgets the segments without freeing their heap blocks, which is the job of DoneVirtualScreens,
// and leaves the DAC alone.
void ResetGfxState() {
  Screen1 = Screen2 = Screen3 = 0;
  std::memset(CurrentPalette, 0, sizeof CurrentPalette);
  std::memset(SparePalette, 0, sizeof SparePalette);
  std::memset(PicturePalette, 0, sizeof PicturePalette);
  std::memset(TextPalette, 0, sizeof TextPalette);
  std::memset(StartPalette, 0, sizeof StartPalette);
}
