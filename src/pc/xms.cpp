// XMS driver functions and the move structure:
//   +0 dword length (even), +4 word source handle, +6 dword source offset,
//   +0Ah word destination handle, +0Ch dword destination offset.
#include "pc/xms.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"

namespace pc {

namespace {
// Extents that are not adjacent, so they never merge into a block larger than configured.
constexpr std::uint32_t kExtentGapKb = 64;
// Moves are charged in pieces of this size; each piece is an interrupt window.
constexpr std::uint32_t kMovePiece = 4096;
}  // namespace

Xms::Xms(Machine& machine) : machine_(machine) {
  const MachineConfig& cfg = machine.config();
  present_ = cfg.xms_present;
  if (!present_) return;
  entry_ = machine.cpu().RegisterHandler(0xC800, [this](Registers& r) { Call(r); });
  std::uint32_t total = cfg.xms_free_kb;
  std::uint32_t largest = std::min<std::uint32_t>(cfg.xms_largest_kb, total);
  // One extent of the largest size, the rest in pieces no larger than it.
  std::uint32_t at = 0;
  std::uint32_t left = total;
  bool first = true;
  while (left > 0 && largest > 0) {
    std::uint32_t size = first ? largest : std::min(largest, left);
    free_[at] = size;
    at += size + kExtentGapKb;
    left -= size;
    first = false;
  }
}

std::uint32_t Xms::FreeKb() const {
  std::uint32_t n = 0;
  for (const auto& [start, size] : free_) n += size;
  return n;
}

std::uint32_t Xms::LargestKb() const {
  std::uint32_t n = 0;
  for (const auto& [start, size] : free_) n = std::max(n, size);
  return n;
}

std::vector<std::uint8_t>* Xms::Block(std::uint16_t handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second.data;
}

void Xms::Fail(Registers& regs, std::uint8_t code) {
  regs.ax = 0;
  regs.set_bl(code);
}

void Xms::Int2F(Registers& regs) {
  if (!present_) return;
  if (regs.ax == 0x4300) {
    regs.set_al(0x80);
  } else if (regs.ax == 0x4310) {
    regs.es = entry_.segment;
    regs.bx = entry_.offset;
  }
}

void Xms::Call(Registers& regs) {
  switch (regs.ah()) {
    case 0x00:
      regs.ax = 0x0300;  // XMS 3.0
      regs.bx = 0x0300;
      regs.dx = 0;  // no HMA
      break;
    case 0x08: {
      std::uint32_t largest = LargestKb(), total = FreeKb();
      regs.ax = static_cast<std::uint16_t>(std::min<std::uint32_t>(largest, 0xFFFF));
      regs.dx = static_cast<std::uint16_t>(std::min<std::uint32_t>(total, 0xFFFF));
      regs.set_bl(total == 0 ? kNoMemory : 0);
      break;
    }
    case 0x09:
      Allocate(regs);
      break;
    case 0x0A:
      FreeHandle(regs);
      break;
    case 0x0B:
      MoveBlock(regs);
      break;
    default:
      Fail(regs, kNotImplemented);
      break;
  }
}

void Xms::Allocate(Registers& regs) {
  std::uint32_t kb = regs.dx;
  if (static_cast<int>(handles_.size()) >= kMaxHandles) return Fail(regs, kNoHandles);
  Handle h;
  if (kb > 0) {
    // Best fit: the smallest extent that holds the block.
    auto best = free_.end();
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->second >= kb && (best == free_.end() || it->second < best->second)) best = it;
    }
    if (best == free_.end()) return Fail(regs, kNoMemory);
    h.start_kb = best->first;
    std::uint32_t left = best->second - kb;
    free_.erase(best);
    if (left > 0) free_[h.start_kb + kb] = left;
  }
  h.size_kb = kb;
  h.data.assign(std::size_t{kb} * 1024, 0);
  std::uint16_t id = 1;
  while (handles_.count(id)) ++id;
  handles_.emplace(id, std::move(h));
  regs.ax = 1;
  regs.dx = id;
}

void Xms::FreeHandle(Registers& regs) {
  auto it = handles_.find(regs.dx);
  if (it == handles_.end()) return Fail(regs, kBadHandle);
  std::uint32_t start = it->second.start_kb, size = it->second.size_kb;
  handles_.erase(it);
  if (size > 0) {
    auto next = free_.lower_bound(start);
    if (next != free_.end() && next->first == start + size) {
      size += next->second;
      next = free_.erase(next);
    }
    if (next != free_.begin()) {
      auto prev = std::prev(next);
      if (prev->first + prev->second == start) {
        prev->second += size;
        size = 0;
      }
    }
    if (size > 0) free_[start] = size;
  }
  regs.ax = 1;
}

void Xms::MoveBlock(Registers& regs) {
  Memory& mem = machine_.memory();
  Clock& clock = machine_.clock();
  std::uint32_t s = Linear(regs.ds, regs.si);
  std::uint32_t length = mem.Read32(s);
  std::uint16_t src_handle = mem.Read16(s + 4);
  std::uint32_t src_off = mem.Read32(s + 6);
  std::uint16_t dst_handle = mem.Read16(s + 0x0A);
  std::uint32_t dst_off = mem.Read32(s + 0x0C);

  clock.Spend(Cost::kXmsMoveCall);
  if (length & 1) return Fail(regs, kBadLength);

  // Resolves one side: a host buffer or a conventional-memory linear address.
  struct Side {
    std::uint8_t* block = nullptr;
    std::uint32_t linear = 0;
  };
  auto resolve = [&](std::uint16_t handle, std::uint32_t off, std::uint8_t bad_handle, std::uint8_t bad_offset,
                     Side& side) -> bool {
    if (handle == 0) {
      std::uint32_t lin = Linear(static_cast<std::uint16_t>(off >> 16), static_cast<std::uint16_t>(off & 0xFFFF));
      if (lin > Memory::kSize || length > Memory::kSize - lin) {
        Fail(regs, bad_offset);
        return false;
      }
      side.linear = lin;
      return true;
    }
    auto it = handles_.find(handle);
    if (it == handles_.end()) {
      Fail(regs, bad_handle);
      return false;
    }
    std::size_t size = it->second.data.size();
    if (off > size || length > size - off) {
      Fail(regs, bad_offset);
      return false;
    }
    side.block = it->second.data.data() + off;
    return true;
  };
  Side src, dst;
  if (!resolve(src_handle, src_off, kBadSourceHandle, kBadSourceOffset, src)) return;
  if (!resolve(dst_handle, dst_off, kBadDestHandle, kBadDestOffset, dst)) return;

  // Video memory charges its own block rate; the driver's copy rate is charged on top only
  // where it is slower, so a move to A000h costs the larger of the two per byte.
  const Nanos ram_rate = clock.Profile()[Cost::kXmsMoveByte];
  const Nanos vga_write_rate = clock.Profile()[Cost::kVgaWriteBlockByte];
  const Nanos vga_read_rate = clock.Profile()[Cost::kVgaReadBlockByte];
  std::vector<std::uint8_t> piece;
  for (std::uint32_t done = 0; done < length;) {
    std::uint32_t n = std::min(kMovePiece, length - done);
    bool device = false;
    Nanos vga_rate = vga_write_rate;
    if (src.block && dst.block) {
      std::memmove(dst.block + done, src.block + done, n);
    } else if (src.block) {
      device = !mem.IsRam(dst.linear + done, n);
      mem.WriteBlock(dst.linear + done, src.block + done, n);
    } else if (dst.block) {
      device = !mem.IsRam(src.linear + done, n);
      vga_rate = vga_read_rate;
      mem.ReadBlock(src.linear + done, dst.block + done, n);
    } else {
      device = !mem.IsRam(dst.linear + done, n) || !mem.IsRam(src.linear + done, n);
      mem.Move(dst.linear + done, src.linear + done, n);
    }
    if (!device) {
      clock.Spend(Cost::kXmsMoveByte, n);
    } else if (ram_rate > vga_rate) {
      clock.SpendNs((ram_rate - vga_rate) * n);
    } else {
      clock.SpendNs(0);  // still an interrupt window
    }
    done += n;
  }
  regs.ax = 1;
  regs.set_bl(0);
}

}  // namespace pc
