// BIOS services of the motherboard: timer tick and a text-only video BIOS.
#include "pc/bios.h"

#include <algorithm>

#include "pc/machine.h"

namespace pc {

namespace {
constexpr std::uint32_t kTextBase = 0xB8000;
constexpr int kCols = 80, kRows = 25;
}  // namespace

Bios::Bios(Machine& machine) : machine_(machine) {
  Cpu& cpu = machine.cpu();
  Memory& mem = machine.memory();
  iret_ = cpu.RegisterHandler(0xF000, [](Registers&) {});
  for (int n = 0; n < 256; ++n) cpu.SetVector(static_cast<std::uint8_t>(n), iret_);
  cpu.SetVector(0x08, cpu.RegisterHandler(0xF000, [this](Registers& r) { Int08(r); }));
  video_ = cpu.RegisterHandler(0xF000, [this](Registers& r) { TextVideo(r); });
  cpu.SetVector(0x10, video_);

  mem.Write16(bda::kMemoryKb, 640);
  mem.Write8(bda::kVideoMode, 3);
  mem.Write16(bda::kColumns, kCols);
  mem.Write16(bda::kCursorType, 0x0607);
  mem.Write16(bda::kCrtcBase, 0x3D4);
  mem.Write8(bda::kRows, kRows - 1);
  for (std::uint32_t i = 0; i < kCols * kRows; ++i) mem.Write16(kTextBase + 2 * i, 0x0720);
}

void Bios::Int08(Registers&) {
  Memory& mem = machine_.memory();
  std::uint32_t count = mem.Read32(bda::kTimerCount) + 1;
  if (count >= bda::kTimerDay) {
    count = 0;
    mem.Write8(bda::kTimerOverflow, 1);
  }
  mem.Write32(bda::kTimerCount, count);
  Registers r;
  machine_.cpu().Int(0x1C, r);
  machine_.bus().Out8(0x20, 0x20);
}

void Bios::Scroll(bool up, int lines, std::uint8_t attr, int top, int left, int bottom, int right) {
  Memory& mem = machine_.memory();
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, kCols - 1);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = height;
  auto cell = [](int row, int col) { return kTextBase + 2u * (row * kCols + col); };
  std::uint16_t blank = static_cast<std::uint16_t>((attr << 8) | ' ');
  for (int i = 0; i < height; ++i) {
    int row = up ? top + i : bottom - i;
    int from = up ? row + lines : row - lines;
    for (int col = left; col <= right; ++col) {
      bool inside = up ? from <= bottom : from >= top;
      mem.Write16(cell(row, col), inside ? mem.Read16(cell(from, col)) : blank);
    }
  }
}

void Bios::TextVideo(Registers& r) {
  Memory& mem = machine_.memory();
  auto cursor = [&](int page) { return bda::kCursorPos + 2u * (page & 7); };
  switch (r.ah()) {
    case 0x00: {
      std::uint8_t mode = r.al() & 0x7F;
      mem.Write8(bda::kVideoMode, mode);
      if (mode <= 3 && !(r.al() & 0x80)) {
        for (std::uint32_t i = 0; i < 0x4000; ++i) mem.Write16(kTextBase + 2 * i, 0x0720);
      }
      for (int p = 0; p < 8; ++p) mem.Write16(cursor(p), 0);
      mem.Write16(bda::kCursorType, 0x0607);
      break;
    }
    case 0x01:
      mem.Write16(bda::kCursorType, r.cx);
      break;
    case 0x02:
      mem.Write8(cursor(r.bh()), r.dl());
      mem.Write8(cursor(r.bh()) + 1, r.dh());
      break;
    case 0x03:
      r.set_dl(mem.Read8(cursor(r.bh())));
      r.set_dh(mem.Read8(cursor(r.bh()) + 1));
      r.cx = mem.Read16(bda::kCursorType);
      break;
    case 0x06:
    case 0x07:
      Scroll(r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
      break;
    case 0x08: {
      int col = mem.Read8(cursor(0)), row = mem.Read8(cursor(0) + 1);
      r.ax = mem.Read16(kTextBase + 2u * (row * kCols + col));
      break;
    }
    case 0x09: {
      int col = mem.Read8(cursor(0)), row = mem.Read8(cursor(0) + 1);
      std::uint32_t at = kTextBase + 2u * (row * kCols + col);
      for (int i = 0; i < r.cx && at < kTextBase + 2u * kCols * kRows; ++i, at += 2) {
        mem.Write16(at, static_cast<std::uint16_t>((r.bl() << 8) | r.al()));
      }
      break;
    }
    case 0x0E: {
      int col = mem.Read8(cursor(0)), row = mem.Read8(cursor(0) + 1);
      std::uint8_t c = r.al();
      if (c == 13) {
        col = 0;
      } else if (c == 10) {
        ++row;
      } else if (c == 8) {
        if (col > 0) --col;
      } else if (c != 7) {
        mem.Write8(kTextBase + 2u * (row * kCols + col), c);
        if (++col >= kCols) {
          col = 0;
          ++row;
        }
      }
      if (row >= kRows) {
        std::uint8_t attr = mem.Read8(kTextBase + 2u * ((kRows - 1) * kCols + col) + 1);
        Scroll(true, 1, attr, 0, 0, kRows - 1, kCols - 1);
        row = kRows - 1;
      }
      mem.Write8(cursor(0), static_cast<std::uint8_t>(col));
      mem.Write8(cursor(0) + 1, static_cast<std::uint8_t>(row));
      break;
    }
    case 0x0F:
      r.set_al(mem.Read8(bda::kVideoMode));
      r.set_ah(kCols);
      r.set_bh(0);
      break;
    default:
      break;
  }
}

}  // namespace pc
