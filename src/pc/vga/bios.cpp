// The video BIOS of the card (int 10h): mode sets for text mode 3 and mode 13h with the standard
// register tables, DACs and ROM font, cursor shape and position, scrolling, character output,
// palette and DAC services, and the user font load (AX=1100h).
//
// The BIOS programs the card directly rather than through the port bus, so a mode set does not
// appear in the port log; it charges emulated time for the port writes and memory clears a real
// BIOS makes.
#include "pc/bios.h"

#include <algorithm>
#include <array>

#include "pc/machine.h"
#include "pc/vga/rom_font.h"
#include "pc/vga/vga.h"

namespace pc::vga {

namespace {

constexpr int kTextColumns = 80, kTextRows = 25, kTextPageBytes = 0x1000;

struct ModeTable {
  std::uint8_t misc;
  std::array<std::uint8_t, 5> seq;
  std::array<std::uint8_t, 25> crtc;
  std::array<std::uint8_t, 9> gc;
  std::array<std::uint8_t, 21> attr;
};

constexpr ModeTable kMode03 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
};

constexpr ModeTable kMode13 = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

// EGA colour byte rgbRGB: primaries (bits 0-2, B G R) carry 2Ah, secondaries (bits 3-5) 15h.
std::array<std::uint8_t, 3> EgaColour(int i) {
  auto component = [i](int primary_bit, int secondary_bit) {
    return static_cast<std::uint8_t>(((i >> primary_bit) & 1) * 0x2A + ((i >> secondary_bit) & 1) * 0x15);
  };
  return {component(2, 5), component(1, 4), component(0, 3)};
}

// The mode 13h default palette: the 16 EGA colours, a grey ramp, nine hue wheels, black.
std::array<std::array<std::uint8_t, 3>, 256> Mode13Palette() {
  std::array<std::array<std::uint8_t, 3>, 256> pal{};
  constexpr int kEga[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  for (int i = 0; i < 16; ++i) pal[i] = EgaColour(kEga[i]);
  constexpr std::uint8_t kGrey[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                      0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
  for (int i = 0; i < 16; ++i) pal[16 + i] = {kGrey[i], kGrey[i], kGrey[i]};
  constexpr std::uint8_t kLevels[9][5] = {
      {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
      {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
      {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
  // Six legs of four steps round the wheel: R up, B down, G up, R down, B up, G down.
  constexpr int kLegComponent[6] = {0, 2, 1, 0, 2, 1};
  constexpr int kLegDirection[6] = {+1, -1, +1, -1, +1, -1};
  for (int k = 0; k < 9; ++k) {
    int level[3] = {0, 0, 4};
    int entry = 32 + 24 * k;
    for (int leg = 0; leg < 6; ++leg) {
      for (int step = 0; step < 4; ++step) {
        pal[entry++] = {kLevels[k][level[0]], kLevels[k][level[1]], kLevels[k][level[2]]};
        level[kLegComponent[leg]] += kLegDirection[leg];
      }
    }
  }
  return pal;  // 248-255 stay black
}

}  // namespace

void Vga::LoadRegisters(std::uint8_t mode) {
  const ModeTable& t = mode == 0x13 ? kMode13 : kMode03;
  misc_ = t.misc;
  std::copy(t.seq.begin(), t.seq.end(), seq_.begin());
  crtc_.fill(0);
  std::copy(t.crtc.begin(), t.crtc.end(), crtc_.begin());
  gc_.fill(0);
  std::copy(t.gc.begin(), t.gc.end(), gc_.begin());
  attr_.fill(0);
  std::copy(t.attr.begin(), t.attr.end(), attr_.begin());
  // The BIOS ends with palette address source set: the display is on.
  attr_index_ = 0x20;
  attr_data_next_ = false;
  pel_mask_ = 0xFF;
}

void Vga::LoadDefaultDac(std::uint8_t mode) {
  if (mode == 0x13) {
    static const auto kPalette = Mode13Palette();
    dac_ = kPalette;
  } else {
    for (int i = 0; i < 256; ++i) dac_[i] = i < 64 ? EgaColour(i) : std::array<std::uint8_t, 3>{};
  }
  dac_write_index_ = 0;
  dac_read_index_ = 0;
  dac_component_ = 0;
  dac_reading_ = false;
}

void Vga::LoadFont(const std::uint8_t* glyphs, int count, int first, int block, int height) {
  std::uint8_t* font = PlaneData(2);
  const int base = ((block & 3) << 14) + ((block & 4) << 11);
  for (int i = 0; i < count; ++i) {
    const int code = (first + i) & 0xFF;
    std::uint8_t* cell = font + base + 32 * code;
    for (int line = 0; line < 32; ++line) {
      if (line < height) cell[line] = glyphs[i * height + line];
    }
  }
}

void Vga::SetMode(std::uint8_t al) {
  const bool keep_memory = al & 0x80;
  std::uint8_t mode = al & 0x7F;
  if (mode != 0x13) mode = 0x03;  // every other request gets the colour text mode
  mode_ = mode;
  LoadRegisters(mode);
  LoadDefaultDac(mode);
  Memory& mem = machine_.memory();
  std::uint64_t cleared = 0;
  if (!keep_memory) {
    std::fill(planes_.begin(), planes_.end(), 0);
    if (mode == 0x03) {
      // 32 KB at B800h filled with 0720h: characters in plane 0, attributes in plane 1.
      for (std::uint32_t a = 0; a < 0x8000; a += 2) {
        PlaneData(0)[a] = ' ';
        PlaneData(1)[a] = 0x07;
      }
      cleared = 0x8000;
    } else {
      cleared = 0x10000;
    }
  }
  if (mode == 0x03) LoadFont(kRomFont8x16, 256, 0, 0, 16);

  mem.Write8(bda::kVideoMode, mode);
  mem.Write16(bda::kColumns, mode == 0x13 ? 40 : kTextColumns);
  mem.Write16(bda::kPageSize, mode == 0x13 ? 0xFA00 : kTextPageBytes);
  mem.Write16(bda::kPageOffset, 0);
  for (int p = 0; p < 8; ++p) mem.Write16(bda::kCursorPos + 2 * p, 0);
  mem.Write8(bda::kActivePage, 0);
  mem.Write16(bda::kCrtcBase, 0x3D4);
  mem.Write8(bda::kModeSelect, mode == 0x13 ? 0x00 : 0x29);
  mem.Write8(bda::kPaletteSelect, 0x30);
  mem.Write8(bda::kRows, kTextRows - 1);
  mem.Write16(bda::kCharHeight, mode == 0x13 ? 8 : 16);
  mem.Write8(bda::kVideoControl, keep_memory ? 0xE0 : 0x60);
  mem.Write8(bda::kSwitches, 0x09);
  mem.Write8(bda::kVgaFlags, 0x11);
  SetCursorShape(0x06, 0x07);

  // About 70 register writes, the 768 DAC writes, the memory clear and the font.
  Charge(Cost::kVgaPort, 70 + 769);
  if (cleared) Charge(Cost::kVgaWriteBlockByte, cleared);
  if (mode == 0x03) Charge(Cost::kVgaWriteBlockByte, 256 * 16);
}

// Cursor type CH/CL as an application gives it for 8-line cells, scaled to the 16-line cell
// the way VGA BIOS cursor emulation does; bits 5-6 of the start line hide the cursor.
void Vga::SetCursorShape(std::uint8_t start, std::uint8_t end) {
  machine_.memory().Write16(bda::kCursorType, static_cast<std::uint16_t>((start << 8) | end));
  if (start & 0x60) {
    crtc_[0x0A] = 0x1E;
    crtc_[0x0B] = 0x00;
    return;
  }
  int first = start & 0x1F, last = end & 0x1F;
  constexpr int kBottom = 15;  // last scan line of a 16-line cell
  if (last < first) {
    if (last != 0) {  // a split cursor becomes a block from `last` down
      first = last;
      last = kBottom;
    }
  } else if (last > 3) {
    if (first + 2 < last) {
      if (first > 2) first = (kBottom + 1) / 2;
      last = kBottom;
    } else {  // an underline cursor keeps its height, one line above the bottom
      first = first - last + kBottom - 1;
      last = kBottom - 1;
    }
  }
  crtc_[0x0A] = static_cast<std::uint8_t>(first);
  crtc_[0x0B] = static_cast<std::uint8_t>(last);
}

void Vga::SetCursorPos(int page, int row, int column) {
  page &= 7;
  Memory& mem = machine_.memory();
  mem.Write8(bda::kCursorPos + 2 * page, static_cast<std::uint8_t>(column));
  mem.Write8(bda::kCursorPos + 2 * page + 1, static_cast<std::uint8_t>(row));
  if (page == mem.Read8(bda::kActivePage)) {
    const int cell = page * (kTextPageBytes / 2) + row * kTextColumns + column;
    crtc_[0x0E] = static_cast<std::uint8_t>(cell >> 8);
    crtc_[0x0F] = static_cast<std::uint8_t>(cell);
  }
}

// Byte offset of a text cell in the B800h window.
std::uint16_t Vga::CellAddress(int page, int row, int column) const {
  return static_cast<std::uint16_t>(((page & 7) * kTextPageBytes + 2 * (row * kTextColumns + column)) & 0x7FFF);
}

void Vga::WriteCell(int page, int row, int column, std::uint8_t ch, std::uint8_t attr, bool keep_attr) {
  const auto a = CellAddress(page, row, column);
  PlaneData(0)[a] = ch;
  if (!keep_attr) PlaneData(1)[a] = attr;
}

void Vga::ScrollWindow(int lines, bool up, std::uint8_t attr, int top, int left, int bottom, int right) {
  if (mode_ != 0x03) return;
  bottom = std::min(bottom, kTextRows - 1);
  right = std::min(right, kTextColumns - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = height;
  const int page = machine_.memory().Read8(bda::kActivePage);
  for (int i = 0; i < height; ++i) {
    const int row = up ? top + i : bottom - i;
    const int from = up ? row + lines : row - lines;
    const bool inside = up ? from <= bottom : from >= top;
    for (int col = left; col <= right; ++col) {
      const auto dst = CellAddress(page, row, col);
      if (inside) {
        const auto src = CellAddress(page, from, col);
        PlaneData(0)[dst] = PlaneData(0)[src];
        PlaneData(1)[dst] = PlaneData(1)[src];
      } else {
        PlaneData(0)[dst] = ' ';
        PlaneData(1)[dst] = attr;
      }
    }
  }
  const auto bytes = static_cast<std::uint64_t>(height) * (right - left + 1) * 2;
  Charge(Cost::kVgaReadByte, bytes);
  Charge(Cost::kVgaWriteBlockByte, bytes);
}

void Vga::Teletype(std::uint8_t ch) {
  Memory& mem = machine_.memory();
  const int page = mem.Read8(bda::kActivePage);
  int col = mem.Read8(bda::kCursorPos + 2 * page), row = mem.Read8(bda::kCursorPos + 2 * page + 1);
  switch (ch) {
    case 7:  // bell
      break;
    case 8:
      if (col > 0) --col;
      break;
    case 10:
      ++row;
      break;
    case 13:
      col = 0;
      break;
    default:
      if (mode_ == 0x03 && row < kTextRows && col < kTextColumns) {
        WriteCell(page, row, col, ch, 0, true);
        Charge(Cost::kVgaWriteByte);
      }
      if (++col >= kTextColumns) {
        col = 0;
        ++row;
      }
      break;
  }
  if (row >= kTextRows) {
    row = kTextRows - 1;
    const std::uint8_t attr = PlaneData(1)[CellAddress(page, row, std::min(col, kTextColumns - 1))];
    ScrollWindow(1, true, attr, 0, 0, kTextRows - 1, kTextColumns - 1);
  }
  SetCursorPos(page, row, col);
}

void Vga::PowerOnScreen(const std::string& text) {
  for (char c : text) {
    if (c == '\n') {
      Teletype(13);
      Teletype(10);
    } else if (c != '\r') {
      Teletype(static_cast<std::uint8_t>(c));
    }
  }
}

// One function per service, by AH; a service not listed returns at once.
void Vga::Int10(Registers& r) {
  dirty_ = true;
  switch (r.ah()) {
    case 0x00:
      return SetModeService(r);
    case 0x01:
      return SetCursorTypeService(r);
    case 0x02:
      return SetCursorPosService(r);
    case 0x03:
      return ReadCursorService(r);
    case 0x05:
      return SelectPageService(r);
    case 0x06:
    case 0x07:
      return ScrollService(r);
    case 0x08:
      return ReadCellService(r);
    case 0x09:
    case 0x0A:
      return WriteCellsService(r);
    case 0x0E:
      return TeletypeService(r);
    case 0x0F:
      return VideoStateService(r);
    case 0x10:
      return PaletteService(r);
    case 0x11:
      return FontService(r);
    case 0x12:
      return EgaInfoService(r);
    case 0x1A:
      return DisplayCombinationService(r);
    default:
      return;
  }
}

// AH=00h: mode set, AL = mode (bit 7: keep video memory).
void Vga::SetModeService(Registers& r) { SetMode(r.al()); }

// AH=01h: cursor type CH-CL.
void Vga::SetCursorTypeService(Registers& r) {
  SetCursorShape(r.ch(), r.cl());
  Charge(Cost::kVgaPort, 4);
}

// AH=02h: cursor of page BH to row DH, column DL.
void Vga::SetCursorPosService(Registers& r) {
  SetCursorPos(r.bh() & 7, r.dh(), r.dl());
  Charge(Cost::kVgaPort, 4);
}

// AH=03h: cursor of page BH into DH, DL, its type into CX.
void Vga::ReadCursorService(Registers& r) {
  const int page = r.bh() & 7;
  r.set_dl(CursorColumn(page));
  r.set_dh(CursorRow(page));
  r.cx = machine_.memory().Read16(bda::kCursorType);
}

// AH=05h: active page AL.
void Vga::SelectPageService(Registers& r) {
  Memory& mem = machine_.memory();
  const int p = r.al() & 7;
  mem.Write8(bda::kActivePage, static_cast<std::uint8_t>(p));
  mem.Write16(bda::kPageOffset, static_cast<std::uint16_t>(p * kTextPageBytes));
  const int start = p * (kTextPageBytes / 2);
  crtc_[0x0C] = static_cast<std::uint8_t>(start >> 8);
  crtc_[0x0D] = static_cast<std::uint8_t>(start);
  SetCursorPos(p, CursorRow(p), CursorColumn(p));
  Charge(Cost::kVgaPort, 8);
}

// AH=06h/07h: the window CH,CL-DH,DL scrolled up/down by AL lines (0: cleared), blanks in BH.
void Vga::ScrollService(Registers& r) { ScrollWindow(r.al(), r.ah() == 0x06, r.bh(), r.ch(), r.cl(), r.dh(), r.dl()); }

// AH=08h: character and attribute at the cursor of page BH into AL, AH.
void Vga::ReadCellService(Registers& r) {
  const int page = r.bh() & 7;
  const auto a = CellAddress(page, CursorRow(page), CursorColumn(page));
  r.ax = static_cast<std::uint16_t>((PlaneData(1)[a] << 8) | PlaneData(0)[a]);
  Charge(Cost::kVgaReadByte, 2);
}

// AH=09h/0Ah: CX times character AL from the cursor of page BH on, with attribute BL (09h) or
// keeping the attributes (0Ah); the cursor stays.
void Vga::WriteCellsService(Registers& r) {
  if (mode_ != 0x03) return;
  const int page = r.bh() & 7;
  int cell = CursorRow(page) * kTextColumns + CursorColumn(page);
  const int end = kTextRows * kTextColumns;
  int written = 0;
  for (int i = 0; i < r.cx && cell < end; ++i, ++cell, ++written) {
    WriteCell(page, cell / kTextColumns, cell % kTextColumns, r.al(), r.bl(), r.ah() == 0x0A);
  }
  Charge(Cost::kVgaWriteByte, static_cast<std::uint64_t>(written) * 2);
}

// AH=0Eh: character AL as a teletype writes it.
void Vga::TeletypeService(Registers& r) { Teletype(r.al()); }

// AH=0Fh: mode into AL, columns into AH, active page into BH.
void Vga::VideoStateService(Registers& r) {
  Memory& mem = machine_.memory();
  r.set_al(mem.Read8(bda::kVideoMode));
  r.set_ah(static_cast<std::uint8_t>(mem.Read16(bda::kColumns)));
  r.set_bh(mem.Read8(bda::kActivePage));
}

// AH=10h: palette registers and DAC entries, by AL.
void Vga::PaletteService(Registers& r) {
  Memory& mem = machine_.memory();
  switch (r.al()) {
    case 0x00:  // one palette register
      if (r.bl() < 16) attr_[r.bl()] = r.bh();
      break;
    case 0x01:  // overscan
      attr_[0x11] = r.bh();
      break;
    case 0x03:  // blink (BL = 1) or bright backgrounds (BL = 0)
      attr_[0x10] = (attr_[0x10] & ~0x08) | (r.bl() ? 0x08 : 0x00);
      break;
    case 0x07:
      if (r.bl() < 0x15) r.set_bh(attr_[r.bl()]);
      break;
    case 0x10:  // one DAC entry: DH red, CH green, CL blue
      dac_[r.bl()] = {static_cast<std::uint8_t>(r.dh() & 0x3F), static_cast<std::uint8_t>(r.ch() & 0x3F),
                      static_cast<std::uint8_t>(r.cl() & 0x3F)};
      break;
    case 0x12:  // block of DAC entries from ES:DX
      for (int i = 0; i < r.cx; ++i) {
        const auto at = Linear(r.es, static_cast<std::uint16_t>(r.dx + 3 * i));
        dac_[(r.bx + i) & 0xFF] = {static_cast<std::uint8_t>(mem.Read8(at) & 0x3F),
                                   static_cast<std::uint8_t>(mem.Read8(at + 1) & 0x3F),
                                   static_cast<std::uint8_t>(mem.Read8(at + 2) & 0x3F)};
      }
      Charge(Cost::kVgaPort, 1 + 3 * static_cast<std::uint64_t>(r.cx));
      break;
    case 0x15: {
      const auto& e = dac_[r.bl()];
      r.set_dh(e[0]);
      r.set_ch(e[1]);
      r.set_cl(e[2]);
      break;
    }
    case 0x17:  // block of DAC entries to ES:DX
      for (int i = 0; i < r.cx; ++i) {
        const auto at = Linear(r.es, static_cast<std::uint16_t>(r.dx + 3 * i));
        const auto& e = dac_[(r.bx + i) & 0xFF];
        for (int c = 0; c < 3; ++c) mem.Write8(at + c, e[c]);
      }
      Charge(Cost::kVgaPort, 1 + 3 * static_cast<std::uint64_t>(r.cx));
      break;
    default:
      break;
  }
}

// AH=11h: character generator loads, by AL. A font load opens plane 2, copies, and puts back the
// text-mode memory settings.
void Vga::FontService(Registers& r) {
  Memory& mem = machine_.memory();
  const auto restore_text_memory = [this] {
    seq_[2] = 0x03;
    seq_[4] = 0x03;
    gc_[4] = 0x00;
    gc_[5] = 0x10;
    gc_[6] = 0x0E;
    Charge(Cost::kVgaPort, 14);
  };
  switch (r.al()) {
    case 0x00:
    case 0x10: {
      // User characters from ES:BP: CX characters of BH bytes from code DX into block BL.
      const int height = std::min<int>(r.bh(), 32);
      std::vector<std::uint8_t> glyphs(static_cast<std::size_t>(r.cx) * height);
      for (std::size_t i = 0; i < glyphs.size(); ++i) {
        glyphs[i] = mem.Read8(Linear(r.es, static_cast<std::uint16_t>(r.bp + i)));
      }
      LoadFont(glyphs.data(), r.cx, r.dx, r.bl(), height);
      restore_text_memory();
      Charge(Cost::kVgaWriteByte, glyphs.size());
      break;
    }
    case 0x04:
    case 0x14:  // the ROM 8x16 set into block BL
      LoadFont(kRomFont8x16, 256, 0, r.bl(), 16);
      restore_text_memory();
      Charge(Cost::kVgaWriteBlockByte, 256 * 16);
      break;
    default:
      break;
  }
}

// AH=12h, BL=10h: EGA information: colour, 256 KB.
void Vga::EgaInfoService(Registers& r) {
  if (r.bl() != 0x10) return;
  r.set_bh(0x00);
  r.set_bl(0x03);
  r.cx = 0x0009;
}

// AH=1Ah, AL=00h: display combination: VGA with colour display.
void Vga::DisplayCombinationService(Registers& r) {
  if (r.al() != 0x00) return;
  r.set_al(0x1A);
  r.bx = 0x0008;
}

int Vga::CursorColumn(int page) const { return machine_.memory().Read8(bda::kCursorPos + 2 * page); }
int Vga::CursorRow(int page) const { return machine_.memory().Read8(bda::kCursorPos + 2 * page + 1); }

}  // namespace pc::vga
