// The loading screen's machinery: the logo's 40 characters (codes 128-167) redefined frame by
// frame from the logo strip, 8-pixel text cells so the logo's columns join, and the cursor
// parked out of sight.
#include "driver/loader.h"

#include "gfx/gfx.h"
#include "gfx/vga_registers.h"

std::uint16_t LogoStrip = 0;
std::uint16_t StripPosition = 1;
rtl::FarPtr LoaderVector;

namespace {

constexpr std::uint16_t kTextSegment = 0xB800;
constexpr int kTextColumns = 80;
constexpr int kLogoCharCount = kLogoColumns * kLogoRows;  // 40
constexpr int kCharBytes = 16;
constexpr std::uint8_t kVideoBios = 0x10;
constexpr std::uint8_t kEightDotClock = 0x01;  // clocking mode bit 0
constexpr std::uint8_t kDotClockBits = 0x0C;   // miscellaneous output bits 2-3

}  // namespace

// Byte by byte, wrapping from the strip's last byte to its first; the position always sits on a
// frame boundary (it starts at 1 and 19840 is 31 frames), so the 640 bytes are one frame.
void NextLogoFrame() {
  for (int i = 0; i < kLogoFrameBytes; ++i) {
    const std::uint8_t byte = rtl::Mem(LogoStrip, static_cast<std::uint16_t>(StripPosition - 1));
    rtl::SetMem(rtl::kDataSegment, static_cast<std::uint16_t>(kLogoCharactersOffset + i), byte);
    StripPosition = StripPosition == kLogoStripBytes ? 1 : StripPosition + 1;
  }
}

void LoadLogoCharacters() {
  rtl::Registers regs;
  regs.ax = 0x1100;
  regs.bx = kCharBytes << 8;  // BH = bytes per character, BL = font block 0
  regs.cx = kLogoCharCount;
  regs.dx = kLogoFirstChar;
  regs.es = rtl::kDataSegment;
  regs.bp = kLogoCharactersOffset;
  rtl::Intr(kVideoBios, regs);
}

void DrawLogo(int row, int column) {
  for (int r = 0; r < kLogoRows; ++r) {
    for (int j = 0; j < kLogoColumns; ++j) {
      const auto cell = static_cast<std::uint16_t>(((row + r - 1) * kTextColumns + column + j - 1) * 2);
      rtl::SetMem(kTextSegment, cell, static_cast<std::uint8_t>(kLogoFirstChar + 10 * r + j));
      rtl::SetMem(kTextSegment, cell + 1, kLogoAttribute);
    }
  }
}

void SetCharWidth8() {
  rtl::Cli();
  rtl::OutPort(vga_reg::kSequencerIndex, vga_reg::kSeqClockingMode);
  const std::uint8_t clocking = rtl::InPort(vga_reg::kSequencerData);
  rtl::OutPort(vga_reg::kSequencerData, clocking | kEightDotClock);
  const std::uint8_t misc = rtl::InPort(vga_reg::kMiscOutputRead);
  rtl::OutPort(vga_reg::kMiscOutputWrite, misc & ~kDotClockBits);
  rtl::InPort(vga_reg::kInputStatus);  // attribute controller back to its index state
  rtl::OutPort(vga_reg::kAttributeIndexData, vga_reg::kAttrHorizontalPanning);
  rtl::OutPort(vga_reg::kAttributeIndexData, 0);
  rtl::OutPort(vga_reg::kAttributeIndexData, vga_reg::kAttrPaletteAddressSource);
  rtl::Sti();
}

void HideCursor() {
  rtl::Registers regs;
  regs.ax = 0x0100;
  regs.cx = 0x2607;
  rtl::Intr(kVideoBios, regs);
}

// Row 26, column 26 (zero-based) lies below the 25 visible rows.
void ParkCursor() {
  rtl::Registers regs;
  regs.ax = 0x0200;
  regs.bx = 0;
  regs.dx = (26 << 8) | 26;
  rtl::Intr(kVideoBios, regs);
}

// One logo frame per BIOS tick, the character set replaced at the start of a retrace.
void LoaderTick() {
  rtl::Cli();
  rtl::NoteMark("LogoFrame", (StripPosition - 1) / kLogoFrameBytes);
  NextLogoFrame();
  WaitRetrace(1);
  LoadLogoCharacters();
  rtl::Sti();
  rtl::CallInterrupt(LoaderVector);
}

void ResetLoaderState() {
  LogoStrip = 0;
  StripPosition = 1;
  LoaderVector = {};
}
