// The VGA register ports and indexes the program programs by hand.
#pragma once

#include <cstdint>

namespace vga_reg {

// Sequencer: index at 3C4h, data at 3C5h.
inline constexpr std::uint16_t kSequencerIndex = 0x3C4;
inline constexpr std::uint16_t kSequencerData = 0x3C5;
inline constexpr std::uint8_t kSeqClockingMode = 0x01;
inline constexpr std::uint8_t kSeqMapMask = 0x02;
inline constexpr std::uint8_t kSeqMemoryMode = 0x04;

// Graphics controller: index at 3CEh, data at 3CFh.
inline constexpr std::uint16_t kGraphicsIndex = 0x3CE;
inline constexpr std::uint16_t kGraphicsData = 0x3CF;
inline constexpr std::uint8_t kGcGraphicsMode = 0x05;
inline constexpr std::uint8_t kGcMiscellaneous = 0x06;

// CRT controller (colour addressing): index at 3D4h, data at 3D5h.
inline constexpr std::uint16_t kCrtcIndex = 0x3D4;
inline constexpr std::uint16_t kCrtcData = 0x3D5;
inline constexpr std::uint8_t kCrtcMaxScanLine = 0x09;
inline constexpr std::uint8_t kCrtcStartAddressHigh = 0x0C;
inline constexpr std::uint8_t kCrtcStartAddressLow = 0x0D;
inline constexpr std::uint8_t kCrtcOffset = 0x13;
inline constexpr std::uint8_t kCrtcUnderlineLocation = 0x14;
inline constexpr std::uint8_t kCrtcModeControl = 0x17;

// Miscellaneous output: read at 3CCh, written at 3C2h.
inline constexpr std::uint16_t kMiscOutputRead = 0x3CC;
inline constexpr std::uint16_t kMiscOutputWrite = 0x3C2;

// Attribute controller: index and data both at 3C0h, flip-flop reset by reading 3DAh.
inline constexpr std::uint16_t kAttributeIndexData = 0x3C0;
inline constexpr std::uint8_t kAttrHorizontalPanning = 0x13;
inline constexpr std::uint8_t kAttrPaletteAddressSource = 0x20;

// DAC: read index 3C7h, write index 3C8h, data 3C9h (three 6-bit components per entry).
inline constexpr std::uint16_t kDacReadIndex = 0x3C7;
inline constexpr std::uint16_t kDacWriteIndex = 0x3C8;
inline constexpr std::uint16_t kDacData = 0x3C9;

// Input status 1: bit 3 is set during vertical retrace; reading it resets the attribute
// flip-flop.
inline constexpr std::uint16_t kInputStatus = 0x3DA;
inline constexpr std::uint8_t kStatusVerticalRetrace = 0x08;

// The frame buffer's segment.
inline constexpr std::uint16_t kVideoSegment = 0xA000;

// A 16-bit output to an index port writes the index (low byte) and then the value (high byte).
constexpr std::uint16_t IndexedWord(std::uint8_t index, std::uint8_t value) {
  return static_cast<std::uint16_t>(index | (value << 8));
}

}  // namespace vga_reg
