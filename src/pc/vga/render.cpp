// The renderer: one pass over register state and the planes, as the CRTC would scan them.
//
// The CRTC counts a memory address MA per character clock: Start + row x 2 x Offset + column,
// where a row is (maximum scan line + 1) scan lines. MA becomes a plane offset by the address
// mode: byte (MA), word (MA x 2 with MA13 or MA15 rotated into bit 0) or doubleword (MA x 4 with
// MA14/MA15 in bits 0-1). Text mode fetches the character from plane 0 and the attribute from
// plane 1 at that offset and the glyph from font RAM in plane 2; the 256-colour modes take one
// pixel per plane per character clock, four pixels in all. Chained mode 13h, unchained mode and
// the 80x50 block mode are all this one formula with different register values.
#include <algorithm>

#include "pc/vga/vga.h"

namespace pc::vga {

namespace {

std::uint32_t AddressOf(std::uint32_t ma, std::uint8_t underline, std::uint8_t mode_control) {
  ma &= 0xFFFF;
  if (underline & 0x40) return ((ma << 2) | (ma >> 14)) & 0xFFFF;
  if (mode_control & 0x40) return ma;
  const int wrap_bit = (mode_control & 0x20) ? 15 : 13;
  return ((ma << 1) | ((ma >> wrap_bit) & 1)) & 0xFFFF;
}

// FNV-1a-style multiply-xor over the pixels, two to a 64-bit word in four independent lanes
// (so the multiplies overlap), folded together at the end. Integer-only: the same everywhere.
std::uint64_t HashFrame(const Frame& f) {
  constexpr std::uint64_t kPrime = 1099511628211ull;
  std::uint64_t lane[4] = {14695981039346656037ull, 0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
                           0x165667B19E3779F9ull};
  lane[0] = (lane[0] ^ static_cast<std::uint32_t>(f.width)) * kPrime;
  lane[1] = (lane[1] ^ static_cast<std::uint32_t>(f.height)) * kPrime;
  const std::uint32_t* px = f.pixels.data();
  const std::size_t n = f.pixels.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int k = 0; k < 4; ++k) {
      const std::uint64_t v = px[i + 2 * k] | (std::uint64_t{px[i + 2 * k + 1]} << 32);
      lane[k] = (lane[k] ^ v) * kPrime;
      lane[k] ^= lane[k] >> 29;
    }
  }
  for (; i < n; ++i) lane[i & 3] = (lane[i & 3] ^ px[i]) * kPrime;
  std::uint64_t h = 14695981039346656037ull;
  for (auto l : lane) h = (h ^ l) * kPrime;
  return h ^ (h >> 32);
}

}  // namespace

std::uint32_t Vga::DacRgb(std::uint8_t index) const {
  const auto& e = dac_[index & pel_mask_];
  return (Dac6To8(e[0]) << 16) | (Dac6To8(e[1]) << 8) | Dac6To8(e[2]);
}

Frame Vga::Render() const {
  Frame f;
  RenderInto(f);
  return f;
}

void Vga::RenderInto(Frame& frame) const {
  frame.time_ns = clock_.Now();
  const auto frame_no = FrameAt(clock_.Now());
  const bool text = !decoded_.graphics;
  if (text) {
    frame.width = EightDotCells(seq_[kSeqClockingMode]) ? 640 : 720;
    frame.height = 400;
    frame.mode = "text";
  } else {
    frame.width = 320;
    frame.height = 200;
    if (!EightBitColour(attr_[kAttrModeControl])) {
      frame.mode = "graphics";
    } else if (decoded_.chain4) {
      frame.mode = "13h";
    } else {
      frame.mode = MaximumScanLine(crtc_[kCrtcMaximumScanLine]) == 7 ? "block" : "unchained";
    }
  }
  frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
  // Screen off (sequencer 01h bit 5), or the attribute controller cut off from the palette.
  const bool blank = ScreenOff(seq_[kSeqClockingMode]) || !(attr_index_ & kAttrPaletteAddressSource);
  if (blank) {
    std::fill(frame.pixels.begin(), frame.pixels.end(), 0u);
  } else {
    if (text) {
      RenderText(frame, frame_no);
    } else {
      RenderGraphics(frame);
    }
  }
  frame.hash = HashFrame(frame);
}

void Vga::RenderGraphics(Frame& frame) const {
  std::array<std::uint32_t, 256> rgb;
  for (int i = 0; i < 256; ++i) rgb[i] = DacRgb(static_cast<std::uint8_t>(i));
  const int max_scan = MaximumScanLine(crtc_[kCrtcMaximumScanLine]);
  const std::uint32_t row_words = 2u * crtc_[kCrtcOffset];
  const auto underline = crtc_[kCrtcUnderlineLocation], mode_control = crtc_[kCrtcModeControl];
  const std::uint8_t* plane[4] = {Plane(0), Plane(1), Plane(2), Plane(3)};
  const int chars = frame.width / 4;
  std::uint32_t previous_ma = 0xFFFFFFFF;
  for (int sy = 0; sy < frame.height; ++sy) {
    int s = 2 * sy;  // the picture is 400 scan lines; each output row is every other one
    if (DoubleScan(crtc_[kCrtcMaximumScanLine])) s /= 2;
    const std::uint32_t ma = latched_start_ + static_cast<std::uint32_t>(s / (max_scan + 1)) * row_words;
    std::uint32_t* out = frame.pixels.data() + static_cast<std::size_t>(sy) * frame.width;
    if (ma == previous_ma) {  // the same character row scanned again
      std::copy_n(out - frame.width, frame.width, out);
      continue;
    }
    previous_ma = ma;
    for (int cx = 0; cx < chars; ++cx) {
      const auto addr = AddressOf(ma + cx, underline, mode_control);
      out[0] = rgb[plane[0][addr]];
      out[1] = rgb[plane[1][addr]];
      out[2] = rgb[plane[2][addr]];
      out[3] = rgb[plane[3][addr]];
      out += 4;
    }
  }
}

void Vga::RenderText(Frame& frame, std::int64_t frame_no) const {
  // The 16 attribute colours through the palette registers and colour select.
  std::array<std::uint32_t, 16> colour;
  const auto mode_control = attr_[kAttrModeControl], colour_select = attr_[kAttrColourSelect];
  for (int c = 0; c < 16; ++c) {
    std::uint8_t index = attr_[c] & 0x3F;
    if (mode_control & 0x80) index = (index & 0x0F) | ((colour_select & 0x03) << 4);
    index |= (colour_select & 0x0C) << 4;
    colour[c] = DacRgb(index);
  }
  const int cell_w = EightDotCells(seq_[kSeqClockingMode]) ? 8 : 9;
  const int max_scan = MaximumScanLine(crtc_[kCrtcMaximumScanLine]);
  const std::uint32_t row_words = 2u * crtc_[kCrtcOffset];
  const bool blink_enabled = mode_control & 0x08;
  const bool blink_off = (frame_no / 16) & 1;    // 16 frames on, 16 off
  const bool cursor_on = !((frame_no / 8) & 1);  // 8 on, 8 off
  const bool line_graphics = mode_control & 0x04;
  const std::uint32_t cursor_ma = (crtc_[kCrtcCursorLocationHigh] << 8) | crtc_[kCrtcCursorLocationLow];
  const int cursor_start = crtc_[kCrtcCursorStart] & 0x1F, cursor_end = crtc_[kCrtcCursorEnd] & 0x1F;
  const bool cursor_enabled = !(crtc_[kCrtcCursorStart] & 0x20) && cursor_on;
  const int underline_line = crtc_[kCrtcUnderlineLocation] & 0x1F;
  // Font maps A (attribute bit 3 set) and B from character map select.
  const auto map_base = [](int n) { return ((n & 3) << 14) + ((n & 4) << 11); };
  const int map_a = map_base(((seq_[kSeqCharacterMapSelect] >> 3) & 4) | (seq_[kSeqCharacterMapSelect] & 3));
  const int map_b = map_base(((seq_[kSeqCharacterMapSelect] >> 2) & 4) | ((seq_[kSeqCharacterMapSelect] >> 2) & 3));
  // Horizontal panning: 9-dot cells take 8 as no shift and 0-7 as 1-8 dots.
  const int pan_reg = attr_[kAttrHorizontalPanning] & 0x0F;
  const int pan = cell_w == 9 ? (pan_reg >= 8 ? 0 : pan_reg + 1) : (pan_reg & 7);
  const std::uint8_t* chars = Plane(0);
  const std::uint8_t* attrs = Plane(1);
  const std::uint8_t* font = Plane(2);

  // One character row's cells, decoded once and then scanned line by line.
  constexpr int kColumns = 80;
  struct Cell {
    const std::uint8_t* glyph;
    std::uint32_t fg, bg, cursor_fg;
    bool repeat_ninth, cursor, underline;
  };
  std::array<Cell, kColumns + 1> cells;
  std::vector<std::uint32_t> line((kColumns + 1) * 9);
  int decoded_row = -1;
  for (int s = 0; s < frame.height; ++s) {
    const int scan = DoubleScan(crtc_[kCrtcMaximumScanLine]) ? s / 2 : s;
    const int row = scan / (max_scan + 1), glyph_line = scan % (max_scan + 1);
    if (row != decoded_row) {
      decoded_row = row;
      const std::uint32_t row_ma = latched_start_ + static_cast<std::uint32_t>(row) * row_words;
      for (int col = 0; col <= kColumns; ++col) {
        const std::uint32_t ma = (row_ma + col) & 0xFFFF;
        const auto addr = AddressOf(ma, crtc_[kCrtcUnderlineLocation], crtc_[kCrtcModeControl]);
        const std::uint8_t ch = chars[addr], at = attrs[addr];
        Cell& c = cells[col];
        c.glyph = font + ((at & 0x08) ? map_a : map_b) + ch * 32;
        c.bg = colour[blink_enabled ? (at >> 4) & 7 : at >> 4];
        c.fg = (blink_enabled && (at & 0x80) && blink_off) ? c.bg : colour[at & 0x0F];
        c.repeat_ninth = line_graphics && ch >= 0xC0 && ch <= 0xDF;
        // The cursor shows in the foreground colour even in a blinking cell's off phase.
        c.cursor = cursor_enabled && ma == cursor_ma;
        c.cursor_fg = colour[at & 0x0F];
        c.underline = (at & 0x77) == 0x01;
      }
    }
    std::uint32_t* row_out = frame.pixels.data() + static_cast<std::size_t>(s) * frame.width;
    std::uint32_t* out = pan == 0 ? row_out : line.data();
    const int columns = pan == 0 ? kColumns : kColumns + 1;
    const bool cursor_line = glyph_line >= cursor_start && glyph_line <= cursor_end;
    for (int col = 0; col < columns; ++col) {
      const Cell& c = cells[col];
      std::uint8_t bits = glyph_line < 32 ? c.glyph[glyph_line] : 0;
      // Underline and cursor cover the whole cell, the ninth dot included.
      const bool on_cursor = c.cursor && cursor_line;
      const bool full = on_cursor || (c.underline && glyph_line == underline_line);
      const std::uint32_t fg = on_cursor ? c.cursor_fg : c.fg;
      if (full) bits = 0xFF;
      const std::uint32_t bg = c.bg, diff = fg ^ bg;
      for (int d = 0; d < 8; ++d) out[d] = bg ^ (diff & (0u - ((bits >> (7 - d)) & 1u)));
      if (cell_w == 9) out[8] = (full || (c.repeat_ninth && (bits & 1))) ? fg : bg;
      out += cell_w;
    }
    if (pan != 0) std::copy_n(line.data() + pan, frame.width, row_out);
  }
}

}  // namespace pc::vga
