// Unchained mode and the scaled blit. Register changes are read-modify-write through the index
// and data ports, in the order the mode switch needs them.
#include "gfx/unchained.h"

#include "gfx/gfx.h"
#include "gfx/vga_registers.h"
#include "rtl/rtl.h"

using namespace vga_reg;

std::uint8_t LogicalWidth = 80;

namespace {

void ModifyIndexed(std::uint16_t index_port, std::uint8_t index, std::uint8_t and_mask, std::uint8_t or_mask) {
  rtl::OutPort(index_port, index);
  const std::uint8_t old = rtl::InPort(index_port + 1);
  rtl::OutPort(index_port + 1, static_cast<std::uint8_t>((old & and_mask) | or_mask));
}

}  // namespace

void InitUnchained() {
  SetMode13h();
  // Chain-4 off, odd/even addressing off.
  ModifyIndexed(kSequencerIndex, kSeqMemoryMode, 0xF7, 0x04);
  // Host odd/even off, then chain odd/even off.
  ModifyIndexed(kGraphicsIndex, kGcGraphicsMode, 0xEF, 0x00);
  ModifyIndexed(kGraphicsIndex, kGcMiscellaneous, 0xFD, 0x00);
  // All four planes, so the clear below reaches the whole 256 KiB.
  rtl::OutPortW(kSequencerIndex, IndexedWord(kSeqMapMask, 0x0F));
  rtl::FillChar(kVideoSegment, 0, 65536, 0);
  // Double-word addressing off, byte addressing on.
  ModifyIndexed(kCrtcIndex, kCrtcUnderlineLocation, 0xBF, 0x00);
  ModifyIndexed(kCrtcIndex, kCrtcModeControl, 0xFF, 0x40);
  rtl::OutPort(kCrtcIndex, kCrtcOffset);
  rtl::OutPort(kCrtcData, LogicalWidth);
}

void PutPixelUnchained(std::uint16_t x, std::uint16_t y, std::uint8_t colour) {
  const std::uint16_t line = static_cast<std::uint16_t>(y * LogicalWidth);
  const std::uint16_t address = static_cast<std::uint16_t>(line * 2 + (x >> 2));
  rtl::OutPortW(kSequencerIndex, IndexedWord(kSeqMapMask, static_cast<std::uint8_t>(1u << (x & 3))));
  rtl::SetMem(kVideoSegment, address, colour);
}

void SetStartAddress(std::uint16_t byte_column, std::uint16_t line) {
  const std::uint16_t start = static_cast<std::uint16_t>(line * LogicalWidth * 2 + byte_column);
  rtl::OutPortW(kCrtcIndex, IndexedWord(kCrtcStartAddressHigh, start >> 8));
  rtl::OutPortW(kCrtcIndex, IndexedWord(kCrtcStartAddressLow, start & 0xFF));
}

void ScaleBlit(std::uint16_t dest_x, std::uint16_t dest_y, std::uint16_t dest_width, std::uint16_t dest_height,
               std::uint16_t source_width, std::uint16_t source_last_row, std::uint16_t source_segment,
               std::uint16_t dest_segment) {
  const std::uint16_t h_step =
      static_cast<std::uint16_t>((static_cast<std::uint16_t>(source_width * 64) / dest_width) * 4);
  const std::uint16_t rows = static_cast<std::uint16_t>(dest_height - 1);
  const std::uint16_t v_step =
      static_cast<std::uint16_t>((static_cast<std::uint16_t>(source_last_row * 64) / rows) * 4);
  std::uint16_t y_pos = 0;
  std::int16_t i = 0;
  do {
    y_pos = static_cast<std::uint16_t>(y_pos + v_step);
    // Keep the source row inside the 64 KiB source segment.
    const std::uint16_t row_start = static_cast<std::uint16_t>((y_pos >> 8) * source_width);
    const std::uint16_t row = static_cast<std::uint16_t>(dest_y + i);
    const std::uint16_t dest = static_cast<std::uint16_t>(row * 256 + row * 64 + dest_x);
    std::uint32_t x_pos = 0;
    for (std::uint16_t j = 0; j < dest_width; ++j) {
      const std::uint8_t pixel = rtl::Mem(source_segment, static_cast<std::uint16_t>(row_start + (x_pos >> 8)));
      rtl::SetMem(dest_segment, static_cast<std::uint16_t>(dest + j), pixel);
      x_pos += h_step;
    }
    ++i;
  } while (static_cast<std::int16_t>(i) < static_cast<std::int16_t>(rows));
}
