// The VGA's indexed registers by name, with the bit fields the card models.
#pragma once

#include <cstdint>

namespace pc::vga {

// Sequencer, 3C4h index / 3C5h data.
inline constexpr int kSeqClockingMode = 0x01;  // bit 0: 8-dot characters; bit 5: screen off
inline constexpr int kSeqMapMask = 0x02;       // bits 0-3: the planes a CPU write reaches
inline constexpr int kSeqCharacterMapSelect = 0x03;
inline constexpr int kSeqMemoryMode = 0x04;  // bit 2: odd/even off; bit 3: chain-4

// Graphics controller, 3CEh index / 3CFh data.
inline constexpr int kGcReadMapSelect = 0x04;  // bits 0-1: the plane a CPU read returns
inline constexpr int kGcGraphicsMode = 0x05;   // bit 4: odd/even reads
inline constexpr int kGcMiscellaneous = 0x06;  // bit 0: graphics mode; bits 2-3: memory map

// CRT controller, 3D4h index / 3D5h data (3B4h/3B5h with misc output bit 0 clear).
inline constexpr int kCrtcOverflow = 0x07;
inline constexpr int kCrtcMaximumScanLine = 0x09;  // bits 0-4: lines per row - 1; bit 7: double scan
inline constexpr int kCrtcCursorStart = 0x0A;      // bits 0-4; bit 5: cursor off
inline constexpr int kCrtcCursorEnd = 0x0B;
inline constexpr int kCrtcStartAddressHigh = 0x0C;
inline constexpr int kCrtcStartAddressLow = 0x0D;
inline constexpr int kCrtcCursorLocationHigh = 0x0E;
inline constexpr int kCrtcCursorLocationLow = 0x0F;
inline constexpr int kCrtcVerticalRetraceEnd = 0x11;  // bit 7: protect 00h-07h
inline constexpr int kCrtcOffset = 0x13;              // words per character row / 2
inline constexpr int kCrtcUnderlineLocation = 0x14;   // bits 0-4: underline line; bit 6: doubleword
inline constexpr int kCrtcModeControl = 0x17;         // bit 5: address wrap; bit 6: byte mode

// Attribute controller, 3C0h.
inline constexpr int kAttrModeControl =
    0x10;  // bit 2: line graphics; bit 3: blink; bit 6: 8-bit colour; bit 7: palette bits 5-4 select
inline constexpr int kAttrOverscan = 0x11;
inline constexpr int kAttrHorizontalPanning = 0x13;
inline constexpr int kAttrColourSelect = 0x14;
inline constexpr std::uint8_t kAttrPaletteAddressSource = 0x20;  // in the index: the display is on

// Bit fields.
constexpr bool Chain4(std::uint8_t memory_mode) { return memory_mode & 0x08; }
constexpr bool OddEvenWrites(std::uint8_t memory_mode) { return !(memory_mode & 0x04); }
constexpr bool OddEvenReads(std::uint8_t graphics_mode) { return graphics_mode & 0x10; }
constexpr bool GraphicsMode(std::uint8_t miscellaneous) { return miscellaneous & 0x01; }
constexpr int MemoryMap(std::uint8_t miscellaneous) { return (miscellaneous >> 2) & 3; }
constexpr std::uint8_t MapMask(std::uint8_t map_mask) { return map_mask & 0x0F; }
constexpr int ReadMap(std::uint8_t read_map_select) { return read_map_select & 3; }
constexpr bool ScreenOff(std::uint8_t clocking_mode) { return clocking_mode & 0x20; }
constexpr bool EightDotCells(std::uint8_t clocking_mode) { return clocking_mode & 0x01; }
constexpr int MaximumScanLine(std::uint8_t maximum_scan_line) { return maximum_scan_line & 0x1F; }
constexpr bool DoubleScan(std::uint8_t maximum_scan_line) { return maximum_scan_line & 0x80; }
constexpr bool Protected(std::uint8_t vertical_retrace_end) { return vertical_retrace_end & 0x80; }
constexpr bool EightBitColour(std::uint8_t attr_mode_control) { return attr_mode_control & 0x40; }
static_assert(Chain4(0x0E) && !OddEvenWrites(0x0E) && OddEvenWrites(0x03) && MemoryMap(0x0E) == 3);

}  // namespace pc::vga
