// int 21h: files, vectors, console output and the heap.
#include "pc/dos.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "pc/machine.h"

namespace pc {

namespace {
// DOS error codes that Fail hands back in AX with carry set.
constexpr std::uint16_t kErrFunction = 1, kErrNotFound = 2, kErrPathNotFound = 3, kErrTooMany = 4, kErrAccess = 5,
                        kErrHandle = 6, kErrMemory = 8, kErrBlock = 9, kErrAccessCode = 12;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 7Fh can be where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

// The heap is one free block that ends at segment A000h, where video memory begins, so its size
// fixes its base: 65536 free bytes are 1000h paragraphs and give a base of 9000h.
Dos::Dos(Machine& machine) : machine_(machine) {
  std::uint32_t paras = std::min(machine.config().conventional_free, kMaxConventionalFree) / 16;
  heap_base_ = static_cast<std::uint16_t>(0xA000 - paras);
  if (paras > 0) free_[heap_base_] = paras;
}

// files_ owns the host streams. Function 3Eh erases an entry as it closes it, so what remains here
// are the files the program left open.
Dos::~Dos() {
  for (auto& [h, f] : files_) std::fclose(f.fp);
}

// First fit from the lowest address: the front of the block is handed out and the rest stays free.
// Taking 10h paragraphs from a free block of 30h at 2000h returns 2000h and leaves 20h free at
// 2010h.
std::optional<std::uint16_t> Dos::Allocate(std::uint32_t paragraphs) {
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->second < paragraphs) continue;
    std::uint16_t seg = it->first;
    std::uint32_t left = it->second - paragraphs;
    free_.erase(it);
    if (left > 0) free_[static_cast<std::uint16_t>(seg + paragraphs)] = left;
    used_[seg] = paragraphs;
    return seg;
  }
  return std::nullopt;
}

// Frees the first `paragraphs` of a block; a larger count means the whole block. Freeing 10h of a
// 30h block at 2000h leaves 2010h in use with 20h. False means no used block starts at `segment`.
bool Dos::Free(std::uint16_t segment, std::uint32_t paragraphs) {
  auto it = used_.find(segment);
  if (it == used_.end()) return false;
  std::uint32_t size = it->second;
  std::uint32_t freed = std::min(paragraphs, size);
  used_.erase(it);
  if (freed < size) used_[static_cast<std::uint16_t>(segment + freed)] = size - freed;
  // A count of zero frees nothing: the block stays in use and the call succeeds.
  if (freed == 0) {
    used_[segment] = size;
    return true;
  }
  // Insert and merge with the neighbours.
  std::uint16_t seg = segment;
  std::uint32_t len = freed;
  // The first free block at or above the freed one. It is absorbed if it starts right where the
  // freed range ends; erase then returns its successor, so the entry before `next` is still the
  // lower neighbour.
  auto next = free_.lower_bound(seg);
  if (next != free_.end() && next->first == seg + len) {
    len += next->second;
    next = free_.erase(next);
  }
  // Merging both ways keeps free blocks from ever touching. Resize relies on this, as it looks at
  // just one block after its own, and so does LargestFreeParagraphs.
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == seg) {
      prev->second += len;
      return true;
    }
  }
  free_[seg] = len;
  return true;
}

// Resizes in place and never moves the block, so growth needs a free block directly behind it.
// False covers both an unknown segment and too little room; function 4Ah tells them apart itself.
bool Dos::Resize(std::uint16_t segment, std::uint32_t paragraphs) {
  auto it = used_.find(segment);
  if (it == used_.end()) return false;
  std::uint32_t size = it->second;
  if (paragraphs <= size) {
    if (paragraphs < size) {
      // The tail must be entered as a used block of its own first, since Free finds only blocks in
      // used_. Going through Free also merges the tail with free space behind it.
      used_[static_cast<std::uint16_t>(segment + paragraphs)] = size - paragraphs;
      used_[segment] = paragraphs;
      Free(static_cast<std::uint16_t>(segment + paragraphs), size - paragraphs);
    }
    return true;
  }
  auto after = free_.find(static_cast<std::uint16_t>(segment + size));
  if (after == free_.end() || size + after->second < paragraphs) return false;
  // Growing a 10h block at 2000h to 18h, with 20h free at 2010h, takes 8 and leaves 18h free at
  // 2018h.
  std::uint32_t take = paragraphs - size;
  std::uint32_t left = after->second - take;
  free_.erase(after);
  if (left > 0) free_[static_cast<std::uint16_t>(segment + paragraphs)] = left;
  it->second = paragraphs;
  return true;
}

std::uint32_t Dos::FreeParagraphs() const {
  std::uint32_t n = 0;
  for (const auto& [seg, len] : free_) n += len;
  return n;
}

std::uint32_t Dos::LargestFreeParagraphs() const {
  std::uint32_t n = 0;
  for (const auto& [seg, len] : free_) n = std::max(n, len);
  return n;
}

// Finds a bare file name in the data directory regardless of case, as DOS names have none, by
// scanning the entries. Of names that differ only in case, the first one listed wins. A directory
// that can't be read ends the scan and counts as file not found.
std::optional<std::filesystem::path> Dos::Resolve(const std::string& name, int* error) const {
  auto fail = [&](int code) -> std::optional<std::filesystem::path> {
    if (error) *error = code;
    return std::nullopt;
  };
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos) {
    return fail(kErrPathNotFound);
  }
  if (name == "." || name == "..") return fail(kErrNotFound);
  std::error_code ec;
  const std::filesystem::path& dir = machine_.config().data_dir;
  std::string want = Lower(name);
  for (std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (Lower(it->path().filename().string()) != want) continue;
    // A link to nothing is a name that leads nowhere, as a missing file is.
    if (it->status(ec).type() == std::filesystem::file_type::not_found) return fail(kErrNotFound);
    if (!it->is_regular_file(ec)) return fail(kErrAccess);
    return it->path();
  }
  return fail(kErrNotFound);
}

// Stops after 128 characters if no zero byte comes; the offset wraps within the segment.
std::string Dos::ReadAsciiz(std::uint16_t seg, std::uint16_t off) const {
  std::string s;
  for (int i = 0; i < 128; ++i) {
    char c = static_cast<char>(machine_.memory().Read8(seg, static_cast<std::uint16_t>(off + i)));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

void Dos::Fail(Registers& regs, std::uint16_t code) {
  regs.ax = code;
  regs.flags |= Registers::kCarry;
}

void Dos::Int21(Registers& regs) {
  Memory& mem = machine_.memory();
  Cpu& cpu = machine_.cpu();
  // Carry starts clear, so a function that doesn't call Fail reports success.
  regs.flags &= ~Registers::kCarry;
  switch (regs.ah()) {
    case 0x02:
    case 0x06: {
      if (regs.ah() == 0x06 && regs.dl() == 0xFF) {  // console input: nothing typed
        regs.flags |= Registers::kZero;
        regs.set_al(0);
        break;
      }
      // Output goes through the int 10h vector, so a handler the program installed there sees it.
      // A separate register block keeps the caller's registers intact.
      Registers v;
      v.ax = static_cast<std::uint16_t>(0x0E00 | regs.dl());
      v.bx = 0x0007;
      cpu.Int(0x10, v);
      regs.set_al(regs.dl());
      break;
    }
    case 0x25:
      cpu.SetVector(regs.al(), FarPtr{regs.ds, regs.dx});
      break;
    case 0x35: {
      FarPtr v = cpu.GetVector(regs.al());
      regs.es = v.segment;
      regs.bx = v.offset;
      break;
    }
    case 0x30:
      regs.ax = 0x0006;  // DOS 6.0
      regs.bx = 0;
      regs.cx = 0;
      break;
    case 0x3D: {
      // The low three bits are the access mode: 0 reads, 1 and 2 want to write and are refused,
      // the rest are invalid.
      if ((regs.al() & 7) != 0) {
        Fail(regs, (regs.al() & 7) <= 2 ? kErrAccess : kErrAccessCode);
        break;
      }
      int err = kErrNotFound;
      std::optional<std::filesystem::path> path = Resolve(ReadAsciiz(regs.ds, regs.dx), &err);
      if (!path) {
        Fail(regs, static_cast<std::uint16_t>(err));
        break;
      }
      if (static_cast<int>(files_.size()) >= kMaxOpenFiles) {
        Fail(regs, kErrTooMany);
        break;
      }
      std::FILE* fp = std::fopen(path->string().c_str(), "rb");
      if (!fp) {
        Fail(regs, kErrAccess);
        break;
      }
      std::error_code ec;
      auto size = std::filesystem::file_size(*path, ec);
      // Handles 0-4 are the standard devices, so files get the lowest free number from 5 up.
      int handle = 5;
      while (files_.count(handle)) ++handle;
      files_[handle] = OpenFile{fp, ec ? 0u : static_cast<std::uint32_t>(std::min<std::uintmax_t>(size, 0xFFFFFFFFu))};
      regs.ax = static_cast<std::uint16_t>(handle);
      break;
    }
    case 0x3E: {
      auto it = files_.find(regs.bx);
      if (it == files_.end()) {
        // Closing a standard handle succeeds and does nothing.
        if (regs.bx > 4) Fail(regs, kErrHandle);
        break;
      }
      std::fclose(it->second.fp);
      files_.erase(it);
      break;
    }
    case 0x3F: {
      auto it = files_.find(regs.bx);
      if (it == files_.end()) {
        if (regs.bx <= 4) {
          regs.ax = 0;  // no console input
        } else {
          Fail(regs, kErrHandle);
        }
        break;
      }
      std::vector<std::uint8_t> buf(regs.cx);
      std::size_t got = buf.empty() ? 0 : std::fread(buf.data(), 1, buf.size(), it->second.fp);
      // DOS reads with interrupts enabled, a sector at a time, so every timer tick that falls due
      // meanwhile is taken on time.
      const bool interrupts_were_enabled = cpu.InterruptsEnabled();
      // Cpu::Int clears the flag before its handler runs, so it has to be set here; Sti also
      // delivers what is already pending.
      cpu.Sti();
      machine_.clock().Spend(Cost::kDosReadCall);
      const std::uint32_t target = Linear(regs.ds, regs.dx);
      for (std::size_t done = 0; done < got; done += kSectorBytes) {
        const std::size_t n = std::min<std::size_t>(kSectorBytes, got - done);
        // The time is charged before the bytes are stored, so an interrupt taken here sees only
        // the earlier sectors. On the authentic profile a read of 1000 bytes costs 300 µs for the
        // call plus 400 µs for the data.
        machine_.clock().Spend(Cost::kDosReadByte, n);
        mem.WriteBlock(target + static_cast<std::uint32_t>(done), buf.data() + done, n);
      }
      if (!interrupts_were_enabled) cpu.Cli();
      regs.ax = static_cast<std::uint16_t>(got);
      break;
    }
    case 0x40: {
      if (files_.count(regs.bx)) {
        Fail(regs, kErrAccess);  // the mount is read-only
      } else if (regs.bx <= 4) {
        regs.ax = regs.cx;  // console output is taken and dropped
      } else {
        Fail(regs, kErrHandle);
      }
      break;
    }
    case 0x42: {
      auto it = files_.find(regs.bx);
      if (it == files_.end()) {
        Fail(regs, kErrHandle);
        break;
      }
      // CX:DX is a signed offset: FFFFh:FFFEh is -2, which from the end (AL = 2) of a 100-byte
      // file gives position 98. Positions past the end are accepted.
      std::int64_t offset = static_cast<std::int32_t>((std::uint32_t{regs.cx} << 16) | regs.dx);
      std::int64_t base = 0;
      if (regs.al() == 1)
        base = std::ftell(it->second.fp);
      else if (regs.al() == 2)
        base = it->second.size;
      else if (regs.al() != 0) {
        Fail(regs, kErrFunction);
        break;
      }
      std::int64_t pos = base + offset;
      if (pos < 0) {
        Fail(regs, 0x19);  // seek error
        break;
      }
      std::fseek(it->second.fp, static_cast<long>(pos), SEEK_SET);
      regs.ax = static_cast<std::uint16_t>(pos & 0xFFFF);
      regs.dx = static_cast<std::uint16_t>((pos >> 16) & 0xFFFF);
      break;
    }
    case 0x48: {
      std::optional<std::uint16_t> seg = Allocate(regs.bx);
      if (seg) {
        regs.ax = *seg;
      } else {
        Fail(regs, kErrMemory);
        // On failure BX tells the program the largest block it could get.
        regs.bx = static_cast<std::uint16_t>(std::min<std::uint32_t>(LargestFreeParagraphs(), 0xFFFF));
      }
      break;
    }
    case 0x49:
      if (!Free(regs.es, 0xFFFFFFFFu)) Fail(regs, kErrBlock);
      break;
    case 0x4A:
      // Checked first because Resize returns false for a bad segment too; it also means
      // used_[regs.es] below can't insert an entry.
      if (!used_.count(regs.es)) {
        Fail(regs, kErrBlock);
      } else if (!Resize(regs.es, regs.bx)) {
        Fail(regs, kErrMemory);
        auto after = free_.find(static_cast<std::uint16_t>(regs.es + used_[regs.es]));
        // The most this block could grow to in place: its own size plus the free block right
        // behind it.
        std::uint32_t most = used_[regs.es] + (after == free_.end() ? 0 : after->second);
        regs.bx = static_cast<std::uint16_t>(std::min<std::uint32_t>(most, 0xFFFF));
      }
      break;
    case 0x4C:
      // Termination never returns to the caller: the exception unwinds through the interrupt call,
      // carrying the exit code.
      throw ProgramTerminated{regs.al()};
    default:
      Fail(regs, kErrFunction);
      break;
  }
}

}  // namespace pc
