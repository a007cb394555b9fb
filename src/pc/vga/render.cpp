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

std::uint64_t HashFrame(const Frame& f) {
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&h](std::uint32_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  mix(static_cast<std::uint32_t>(f.width));
  mix(static_cast<std::uint32_t>(f.height));
  for (auto px : f.pixels) mix(px);
  return h;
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
  const auto frame_no = clock_.Now() * 1007 / 320000 / kCharsPerFrame;
  const bool text = !(gc_[6] & 0x01);
  if (text) {
    frame.width = (seq_[1] & 0x01) ? 640 : 720;
    frame.height = 400;
    frame.mode = "text";
  } else {
    frame.width = 320;
    frame.height = 200;
    if (!(attr_[0x10] & 0x40)) {
      frame.mode = "graphics";
    } else if (seq_[4] & 0x08) {
      frame.mode = "13h";
    } else {
      frame.mode = (crtc_[9] & 0x1F) == 7 ? "block" : "unchained";
    }
  }
  frame.pixels.assign(static_cast<std::size_t>(frame.width) * frame.height, 0);
  // Screen off (sequencer 01h bit 5), or the attribute controller cut off from the palette.
  const bool blank = (seq_[1] & 0x20) || !(attr_index_ & 0x20);
  if (!blank) {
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
  const int max_scan = crtc_[9] & 0x1F;
  const std::uint32_t row_words = 2u * crtc_[0x13];
  const auto underline = crtc_[0x14], mode_control = crtc_[0x17];
  for (int sy = 0; sy < frame.height; ++sy) {
    int s = 2 * sy;  // the picture is 400 scan lines; each output row is every other one
    if (crtc_[9] & 0x80) s /= 2;
    const std::uint32_t ma = latched_start_ + static_cast<std::uint32_t>(s / (max_scan + 1)) * row_words;
    std::uint32_t* out = frame.pixels.data() + static_cast<std::size_t>(sy) * frame.width;
    for (int cx = 0; cx < frame.width / 4; ++cx) {
      const auto addr = AddressOf(ma + cx, underline, mode_control);
      for (int p = 0; p < 4; ++p) out[cx * 4 + p] = rgb[Plane(p)[addr]];
    }
  }
}

void Vga::RenderText(Frame& frame, std::int64_t frame_no) const {
  // The 16 attribute colours through the palette registers and colour select.
  std::array<std::uint32_t, 16> colour;
  const auto mode_control = attr_[0x10], colour_select = attr_[0x14];
  for (int c = 0; c < 16; ++c) {
    std::uint8_t index = attr_[c] & 0x3F;
    if (mode_control & 0x80) index = (index & 0x0F) | ((colour_select & 0x03) << 4);
    index |= (colour_select & 0x0C) << 4;
    colour[c] = DacRgb(index);
  }
  const int cell_w = (seq_[1] & 0x01) ? 8 : 9;
  const int max_scan = crtc_[9] & 0x1F;
  const std::uint32_t row_words = 2u * crtc_[0x13];
  const bool blink_enabled = mode_control & 0x08;
  const bool blink_off = (frame_no / 16) & 1;    // 16 frames on, 16 off
  const bool cursor_on = !((frame_no / 8) & 1);  // 8 on, 8 off
  const bool line_graphics = mode_control & 0x04;
  const std::uint32_t cursor_ma = (crtc_[0x0E] << 8) | crtc_[0x0F];
  const int cursor_start = crtc_[0x0A] & 0x1F, cursor_end = crtc_[0x0B] & 0x1F;
  const bool cursor_enabled = !(crtc_[0x0A] & 0x20) && cursor_on;
  const int underline_line = crtc_[0x14] & 0x1F;
  // Font maps A (attribute bit 3 set) and B from character map select.
  const auto map_base = [](int n) { return ((n & 3) << 14) + ((n & 4) << 11); };
  const int map_a = map_base(((seq_[3] >> 3) & 4) | (seq_[3] & 3));
  const int map_b = map_base(((seq_[3] >> 2) & 4) | ((seq_[3] >> 2) & 3));
  // Horizontal panning: 9-dot cells take 8 as no shift and 0-7 as 1-8 dots.
  const int pan_reg = attr_[0x13] & 0x0F;
  const int pan = cell_w == 9 ? (pan_reg >= 8 ? 0 : pan_reg + 1) : (pan_reg & 7);
  const std::uint8_t* chars = Plane(0);
  const std::uint8_t* attrs = Plane(1);
  const std::uint8_t* font = Plane(2);

  constexpr int kColumns = 80;
  std::vector<std::uint32_t> line((kColumns + 1) * 9);
  for (int s = 0; s < frame.height; ++s) {
    const int scan = (crtc_[9] & 0x80) ? s / 2 : s;
    const int row = scan / (max_scan + 1), glyph_line = scan % (max_scan + 1);
    const std::uint32_t row_ma = latched_start_ + static_cast<std::uint32_t>(row) * row_words;
    for (int col = 0; col <= kColumns; ++col) {
      const std::uint32_t ma = (row_ma + col) & 0xFFFF;
      const auto addr = AddressOf(ma, crtc_[0x14], crtc_[0x17]);
      const std::uint8_t ch = chars[addr], at = attrs[addr];
      const int fg_index = at & 0x0F;
      const int bg_index = blink_enabled ? (at >> 4) & 7 : at >> 4;
      const std::uint32_t bg = colour[bg_index];
      std::uint32_t fg = colour[fg_index];
      if (blink_enabled && (at & 0x80) && blink_off) fg = bg;
      std::uint8_t bits = 0;
      if (glyph_line < 32) {
        bits = font[((at & 0x08) ? map_a : map_b) + ch * 32 + glyph_line];
      }
      // Underline and cursor cover the whole cell width, the ninth dot included.
      bool full = glyph_line == underline_line && (at & 0x77) == 0x01;
      if (cursor_enabled && ma == cursor_ma && glyph_line >= cursor_start &&
          glyph_line <= cursor_end) {
        full = true;
        fg = colour[fg_index];
      }
      if (full) bits = 0xFF;
      std::uint32_t* out = line.data() + col * cell_w;
      for (int d = 0; d < 8; ++d) out[d] = (bits & (0x80 >> d)) ? fg : bg;
      if (cell_w == 9) {
        const bool repeat = line_graphics && ch >= 0xC0 && ch <= 0xDF;
        out[8] = (full || (repeat && (bits & 1))) ? fg : bg;
      }
    }
    std::copy_n(line.data() + pan, frame.width,
                frame.pixels.data() + static_cast<std::size_t>(s) * frame.width);
  }
}

}  // namespace pc::vga
