/*
 * Turns mode 13h into a grid of 80x50 cells and supplies its palette. The setup blackens all
 * colours, so a scene that wants the stream's palette calls the loader after it.
 */
#include "scenes/block_pixel_mode.h"

#include "core/datastream.h"
#include "gfx/cmp.h"
#include "gfx/gfx.h"
#include "gfx/vga_registers.h"
#include "rtl/rtl.h"

using namespace vga_reg;

namespace {

constexpr std::uint16_t kCellPaletteBytes = 1528;  // only its palette is used
constexpr int kFirstBlack = 250;                   // entries 250-255 stay black

}  // namespace

void SetUpBlockPixelMode(bool clear) {
  for (int i = 0; i < 256; ++i) SetColor(static_cast<std::uint8_t>(i), 0, 0, 0);
  rtl::OutPortW(kSequencerIndex, IndexedWord(kSeqMemoryMode, 0x06));
  rtl::OutPortW(kSequencerIndex, IndexedWord(kSeqMapMask, 0x0F));
  rtl::OutPortW(kCrtcIndex, IndexedWord(kCrtcUnderlineLocation, 0x00));
  rtl::OutPortW(kCrtcIndex, IndexedWord(kCrtcModeControl, 0xE3));
  rtl::OutPort(kCrtcIndex, kCrtcMaxScanLine);
  const std::uint8_t max_scan = rtl::InPort(kCrtcData);
  // The top three bits are kept and the low five become 7, so the 400 scan lines divide into 400 /
  // 8 = 50 rows.
  rtl::OutPort(kCrtcData, static_cast<std::uint8_t>((max_scan & 0xE0) + 0x07));
  if (clear) rtl::FillChar(kFrameBuffer, 0, 16000, 0);
}

void LoadCellPalette() {
  ReadBlock(kCellPaletteBytes);
  DecodeCmp(Screen1, kCellPaletteBytes, true);
  for (int i = kFirstBlack; i < 256; ++i) SetColor(static_cast<std::uint8_t>(i), 0, 0, 0);
}
