// The runtime over the emulated PC. Everything goes through the machine's own services (DOS on
// int 21h, the BIOS on int 10h and 16h, the vector table), as the original runtime did.
#include "rtl/rtl.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <stdexcept>

#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/vga/vga.h"

namespace rtl {

namespace {

// Code segment the program's interrupt procedures are registered in.
constexpr std::uint16_t kProgramCodeSegment = 0x1000;
// Character cells start here, two bytes each, character first and attribute second. Row 2, column
// 5 counted from 0 is cell 165, at B8000h + 330 = B814Ah.
constexpr std::uint32_t kTextBase = 0xB8000;
constexpr int kScreenCols = 80, kScreenRows = 25;

struct State {
  pc::Machine* machine = nullptr;
  // Far addresses already handed out by ProcAddress, so a procedure keeps one address per binding.
  // They belong to one machine's handler table, which is why Bind empties the map.
  std::map<InterruptProc, FarPtr> procs;
  // Crt: the window (1-based, inclusive), the text attribute and the attribute found under the
  // cursor at start; a scan code pending from an extended key.
  int win_left = 1, win_top = 1, win_right = kScreenCols, win_bottom = kScreenRows;
  std::uint8_t text_attr = 0x07;
  std::uint8_t norm_attr = 0x07;
  // -1 means nothing is pending; otherwise it holds the scan code that the next ReadKey returns.
  int pending_scan = -1;
  bool echo = false;
  // The last character echoed (0: none since the echo was switched on).
  char echo_last = 0;
  Observer* observer = nullptr;
};

State& S() {
  static State s;
  return s;
}

// S().machine, kept beside it so that the port accesses reach the machine without the guard of
// S()'s static.
pc::Machine* g_machine = nullptr;

pc::Machine& M() {
  if (!g_machine) detail::NotBound();
  return *g_machine;
}

// Function 03h on page 0 returns the row in DH and the column in DL, both counted from 0, while
// the Crt window fields count from 1.
void BiosCursor(int& col0, int& row0) {
  Registers r;
  r.ax = 0x0300;
  r.bx = 0;
  M().cpu().Int(0x10, r);
  col0 = r.dl();
  row0 = r.dh();
}

void SetBiosCursor(int col0, int row0) {
  Registers r;
  r.ax = 0x0200;
  r.bx = 0;
  r.dx = static_cast<std::uint16_t>((row0 << 8) | col0);
  M().cpu().Int(0x10, r);
}

// Function 06h with AL=1 moves the window up one line and fills the freed line with the attribute
// in BH. The corners go in 0-based, row in the high byte: the full 80 by 25 window gives CX=0000h
// and DX=184Fh.
void ScrollWindowUp() {
  State& s = S();
  Registers r;
  r.ax = 0x0601;
  r.bx = static_cast<std::uint16_t>(s.text_attr << 8);
  r.cx = static_cast<std::uint16_t>(((s.win_top - 1) << 8) | (s.win_left - 1));
  r.dx = static_cast<std::uint16_t>(((s.win_bottom - 1) << 8) | (s.win_right - 1));
  M().cpu().Int(0x10, r);
}

void EchoText(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    // The line feed alone ends a line on the host, so the carriage return is dropped. It leaves
    // echo_last unchanged too, so after "\r\n" that field holds '\n' and SetEcho adds no extra
    // line.
    if (u == 13) continue;
    std::cout.put((u >= 32 && u < 127) || u == 10 ? c : '?');
    S().echo_last = c;
  }
  std::cout.flush();
}

// A stable stand-in for the address of a call site: a hash of the file's base name and line.
FarPtr CallSiteAddress(const SourceLocation& where) {
  std::string_view file = where.file_name();
  std::size_t slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file = file.substr(slash + 1);
  // FNV-1a over the base name only, so the reported address does not depend on the directory the
  // source was built in. The line number then moves the offset by 37 per line, modulo 64 KiB.
  std::uint32_t h = 2166136261u;
  for (char c : file) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  std::uint16_t seg = static_cast<std::uint16_t>(h % 0x0F00);
  std::uint16_t off = static_cast<std::uint16_t>((where.line() * 37u + (h >> 16)) & 0xFFFF);
  return FarPtr{seg, off};
}

}  // namespace

namespace detail {
// Shortcuts into the bound machine, set and cleared by Bind together with g_machine. They point
// into the machine and own nothing, so the machine must outlive its binding.
pc::Clock* bound_clock = nullptr;
std::uint8_t* bound_ram = nullptr;
pc::vga::Vga* bound_vga = nullptr;
void NotBound() { throw std::logic_error("rtl: no machine bound"); }
}  // namespace detail

// Starts the runtime afresh on a machine, or detaches it when given null. Everything in State is
// reset except the observer, which may therefore be installed before binding. The machine pointers
// are set before the cursor is read, because BiosCursor reaches the machine through M().
void Bind(pc::Machine* machine) {
  State& s = S();
  Observer* observer = s.observer;
  s = State{};
  s.machine = machine;
  g_machine = machine;
  detail::bound_clock = machine ? &machine->clock() : nullptr;
  detail::bound_ram = machine ? machine->memory().Ram() : nullptr;
  detail::bound_vga = nullptr;
  if (machine) {
    auto* vga = dynamic_cast<pc::vga::Vga*>(machine->memory().DeviceAt(detail::kVideoFirst));
    // The direct path is taken only if one card answers at both ends of the video window;
    // otherwise bound_vga stays null and SetMemScatter uses its general loop for video memory.
    if (vga && machine->memory().DeviceAt(detail::kVideoEnd - 1) == vga) detail::bound_vga = vga;
  }
  s.observer = observer;
  if (machine) {
    int col = 0, row = 0;
    BiosCursor(col, row);
    // The attribute is the odd byte of the cell under the cursor. With the cursor at row 4, column
    // 0 that is B8000h + 640 + 1 = B8281h.
    s.norm_attr = machine->memory().Read8(kTextBase + 2u * (row * kScreenCols + col) + 1);
    s.text_attr = s.norm_attr;
  }
}

pc::Machine& Machine() { return M(); }

// Ends the program by unwinding to whoever catches ProgramExit, so destructors on the way run.
// RenderSong tells a clean end from a runtime error by code 0.
void Halt(int code) { throw ProgramExit{code}; }

// Does not return: callers such as GetMem and Reset rely on the throw and carry on as if the check
// had passed. The short line goes to the emulated screen when a machine is bound and to stderr in
// either case; the detail goes to stderr only.
void RunError(int code, std::string_view detail, SourceLocation where) {
  FarPtr at = CallSiteAddress(where);
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %d at %04X:%04X.", code, at.segment, at.offset);
  if (S().machine) {
    // Printed character by character through DOS direct console output, at the BIOS cursor.
    std::string text = std::string(line) + "\r\n";
    for (char c : text) {
      Registers r;
      // AH=06h writes the character in DL. DL=FFh would ask for input instead, but the text here
      // is plain ASCII.
      r.ax = 0x0600;
      r.dx = static_cast<std::uint8_t>(c);
      M().cpu().Int(0x21, r);
    }
  }
  std::fprintf(stderr, "%s\n", line);
  if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  throw ProgramExit{code};
}

std::uint8_t InPort(std::uint16_t port) { return M().bus().In8(port); }
void OutPort(std::uint16_t port, std::uint8_t value) { M().bus().Out8(port, value); }
std::uint16_t InPortW(std::uint16_t port) { return M().bus().In16(port); }
void OutPortW(std::uint16_t port, std::uint16_t value) { M().bus().Out16(port, value); }
std::uint8_t PollPort(std::uint16_t port, std::uint8_t mask, std::uint8_t want) {
  return M().bus().PollUntil(port, mask, want);
}

void Cli() { M().cpu().Cli(); }
void Sti() { M().cpu().Sti(); }

void Intr(std::uint8_t n, Registers& regs) { M().cpu().Int(n, regs); }

FarPtr GetIntVec(std::uint8_t n) {
  Registers r;
  r.ax = static_cast<std::uint16_t>(0x3500 | n);
  M().cpu().Int(0x21, r);
  return FarPtr{r.es, r.bx};
}

void SetIntVec(std::uint8_t n, FarPtr target) {
  Registers r;
  r.ax = static_cast<std::uint16_t>(0x2500 | n);
  r.ds = target.segment;
  r.dx = target.offset;
  M().cpu().Int(0x21, r);
}

// Registers the procedure on first use and returns the stored address afterwards. The handler
// ignores the register block, so a procedure sees nothing of its caller's registers through it.
FarPtr ProcAddress(InterruptProc proc) {
  State& s = S();
  auto it = s.procs.find(proc);
  if (it != s.procs.end()) return it->second;
  FarPtr at = M().cpu().RegisterHandler(kProgramCodeSegment, [proc](Registers&) { proc(); });
  s.procs.emplace(proc, at);
  return at;
}

void CallInterrupt(FarPtr target) {
  // The target works on a copy of the current registers, and what it leaves in that copy is
  // dropped.
  Registers r = M().cpu().regs();
  M().cpu().CallAsInterrupt(target, r);
}

void CallFar(FarPtr target, Registers& regs) { M().cpu().CallFar(target, regs); }

// For wait loops: reading a variable spends no emulated time, so a loop such as RenderSong's wait
// on TickCount needs this call to let the timer advance.
void Idle() { M().clock().Idle(); }

namespace {

// The program's own accesses to conventional memory cost the instructions of its loop; those to
// video memory and the text buffer are charged by the card.
bool InRam(std::uint32_t linear, std::uint32_t count) {
  // Comparing count with the room left avoids overflow in linear + count, and the first test keeps
  // the subtraction from wrapping. Starting 2 bytes below the end, a count of 2 passes and 3
  // fails.
  return linear < pc::Memory::kConventionalEnd && count <= pc::Memory::kConventionalEnd - linear;
}

void ChargeRamAccess(std::uint16_t seg, std::uint16_t off, std::uint32_t count) {
  if (InRam(pc::Linear(seg, off), count)) M().clock().Spend(Cost::kRamByte);
}

}  // namespace

// Single loads and stores past conventional RAM (which Mem and SetMem take inline): the video
// window through the card that answers it directly, with the charges the memory path would
// make; the rest through it.
namespace detail {
std::uint8_t MemSlow(std::uint16_t seg, std::uint16_t off) {
  ChargeRamAccess(seg, off, 1);
  return M().memory().Read8(pc::Linear(seg, off));
}
void SetMemSlow(std::uint16_t seg, std::uint16_t off, std::uint8_t value) {
  ChargeRamAccess(seg, off, 1);
  M().memory().Write8(pc::Linear(seg, off), value);
}
}  // namespace detail
// Stores values[i] at offsets[i] in order, so the last store wins where an offset repeats; values
// must hold as many entries as offsets. The fast paths charge the whole batch at once and then
// store without further charges.
void SetMemScatter(std::uint16_t seg, std::span<const std::uint16_t> offsets, const std::uint8_t* values, Cost work) {
  // Whole segments only: one wholly in RAM or wholly in the card's window.
  if (!detail::bound_clock) detail::NotBound();
  // Checking offsets 0 and FFFFh covers whatever the 16-bit offsets hold, so the fast paths need
  // no test per store. Segment A000h spans A0000h to AFFFFh.
  const std::uint32_t first = pc::Linear(seg, 0), last = pc::Linear(seg, 0xFFFF);
  pc::Clock& clock = *detail::bound_clock;
  const auto& profile = clock.Profile();
  const auto n = static_cast<pc::Nanos>(offsets.size());
  if (detail::bound_ram && last < pc::Memory::kConventionalEnd) {
    // A false result falls through to the loop at the end, which charges the full cost itself, so
    // this relies on a refused charge having spent nothing.
    if (clock.SpendQuietly(n * (profile[work] + profile[Cost::kRamByte]))) {
      for (std::size_t i = 0; i < offsets.size(); ++i) detail::bound_ram[first + offsets[i]] = values[i];
      return;
    }
  } else if (detail::bound_vga && first >= detail::kVideoFirst && last < detail::kVideoEnd) {
    if (clock.SpendQuietly(n * (profile[work] + profile[Cost::kVgaWriteByte]))) {
      detail::bound_vga->MemWriteCharged(first, offsets, values);
      return;
    }
  }
  // Handles segments that straddle a boundary and batches whose charge was refused, with each
  // store paid for just before it is made.
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    Charge(work);
    SetMem(seg, offsets[i], values[i]);
  }
}

void SetMemW(std::uint16_t seg, std::uint16_t off, std::uint16_t value) {
  ChargeRamAccess(seg, off, 2);
  M().memory().Write16(pc::Linear(seg, off), value);
}

// A block move or fill wholly inside conventional memory runs at the processor's copy rate; one
// that touches video memory is paced by the card, which charges it.
void Move(std::uint16_t src_seg, std::uint16_t src_off, std::uint16_t dst_seg, std::uint16_t dst_off,
          std::uint32_t count) {
  const std::uint32_t src = pc::Linear(src_seg, src_off);
  const std::uint32_t dst = pc::Linear(dst_seg, dst_off);
  // Both ends must lie in RAM for this charge. The addresses are linear, so a run that passes
  // offset FFFFh continues into the following memory instead of wrapping within its segment.
  if (InRam(src, count) && InRam(dst, count)) M().clock().Spend(Cost::kRamBlockByte, count);
  M().memory().Move(dst, src, count);
}

void FillChar(std::uint16_t seg, std::uint16_t off, std::uint32_t count, std::uint8_t value) {
  const std::uint32_t at = pc::Linear(seg, off);
  if (InRam(at, count)) M().clock().Spend(Cost::kRamBlockByte, count);
  M().memory().Fill(at, value, count);
}

// Checks the first byte only, so the caller must keep its run inside conventional memory. Accesses
// through the pointer cost no emulated time, and it is valid only as long as the machine.
std::uint8_t* RamPtr(std::uint16_t seg, std::uint16_t off) {
  std::uint32_t lin = pc::Linear(seg, off);
  if (lin >= pc::Memory::kConventionalEnd) {
    throw std::logic_error("rtl::RamPtr: address outside conventional memory");
  }
  return M().memory().Ram() + lin;
}

// Rounds up to 16-byte paragraphs: 16 bytes take one, 17 take two, and 0 still takes one, so each
// call gets a block of its own. The block starts at offset 0 of the returned segment.
std::uint16_t GetMem(std::uint32_t size) {
  std::uint32_t paras = (size + 15) / 16;
  if (paras == 0) paras = 1;
  std::optional<std::uint16_t> seg = M().dos().Allocate(paras);
  if (!seg) RunError(203);
  return *seg;
}

// Repeats GetMem's rounding to find the paragraph count, so size must be the one the block was
// requested with.
void FreeMem(std::uint16_t seg, std::uint32_t size) {
  std::uint32_t paras = (size + 15) / 16;
  if (paras == 0) paras = 1;
  if (!M().dos().Free(seg, paras)) RunError(204);
}

std::uint32_t MemAvail() { return M().dos().FreeParagraphs() * 16; }
std::uint32_t MaxAvail() { return M().dos().LargestFreeParagraphs() * 16; }

// ---- Files -------------------------------------------------------------------------------

void Assign(File& file, std::string_view name) {
  // Only records the name; Reset does the opening. Close a file that is open before assigning
  // again, since its handle is overwritten here.
  file.name = std::string(name);
  file.handle = -1;
  file.position = 0;
}

void Reset(File& file) {
  if (file.handle >= 0) Close(file);
  // The name goes to DOS as an ASCIIZ string in a scratch area of the data segment.
  constexpr std::uint16_t kScratchSeg = 0x0050, kScratchOff = 0x0100;
  // At most 127 characters plus the terminating zero, so the scratch area takes no more than 128
  // bytes.
  std::string name = file.name.substr(0, 127);
  for (std::size_t i = 0; i < name.size(); ++i) {
    M().memory().Write8(kScratchSeg, static_cast<std::uint16_t>(kScratchOff + i), static_cast<std::uint8_t>(name[i]));
  }
  M().memory().Write8(kScratchSeg, static_cast<std::uint16_t>(kScratchOff + name.size()), 0);
  Registers r;
  r.ax = 0x3D00;
  r.ds = kScratchSeg;
  r.dx = kScratchOff;
  M().cpu().Int(0x21, r);
  // DOS reports failure through the carry flag with the error code in AX, which becomes the
  // runtime error code as well.
  if (r.cf()) {
    const char* why = r.ax == 2   ? "file not found"
                      : r.ax == 3 ? "path not found"
                      : r.ax == 5 ? "access denied"
                                  : "cannot be opened";
    const std::filesystem::path& dir = M().config().data_dir;
    RunError(r.ax, file.name + ": " + why + " in " + (dir.empty() ? "." : dir.string()) + " (DOS error " +
                       std::to_string(r.ax) + "); nothing was read from it");
  }
  file.handle = r.ax;
  file.position = 0;
}

namespace {
// Shared by both BlockRead forms. AX returns the bytes actually read, fewer than asked near the
// end of the file, and position advances by that number. The observer is told the requested count,
// before the read.
std::uint16_t ReadRecords(File& file, std::uint16_t seg, std::uint16_t off, std::uint16_t count) {
  if (file.handle < 0) RunError(103);
  if (S().observer) S().observer->OnRead(file.position, count);
  Registers r;
  r.ax = 0x3F00;
  r.bx = static_cast<std::uint16_t>(file.handle);
  r.cx = count;
  r.ds = seg;
  r.dx = off;
  M().cpu().Int(0x21, r);
  if (r.cf()) RunError(100);
  file.position += r.ax;
  return r.ax;
}
}  // namespace

void BlockRead(File& file, std::uint16_t seg, std::uint16_t off, std::uint16_t count) {
  // Kept because ReadRecords advances the position: with 150 bytes left of 200 asked, the message
  // must name where the read began.
  std::uint32_t at = file.position;
  std::uint16_t got = ReadRecords(file, seg, off, count);
  if (got < count) {
    RunError(100, file.name + ": read of " + std::to_string(count) + " bytes at offset " + std::to_string(at) +
                      " returned " + std::to_string(got) + " (file size " + std::to_string(FileSize(file)) + ")");
  }
}

void BlockRead(File& file, std::uint16_t seg, std::uint16_t off, std::uint16_t count, std::uint16_t& result) {
  result = ReadRecords(file, seg, off, count);
}

void Close(File& file) {
  if (file.handle < 0) RunError(103);
  Registers r;
  r.ax = 0x3E00;
  r.bx = static_cast<std::uint16_t>(file.handle);
  M().cpu().Int(0x21, r);
  file.handle = -1;
}

std::uint32_t FileSize(File& file) {
  if (file.handle < 0) RunError(103);
  // Function 42h takes the offset in CX:DX and returns the new position in DX:AX: DX=0001h,
  // AX=0200h is 66048.
  auto seek = [&](std::uint8_t origin, std::uint32_t offset) {
    Registers r;
    r.ax = static_cast<std::uint16_t>(0x4200 | origin);
    r.bx = static_cast<std::uint16_t>(file.handle);
    r.cx = static_cast<std::uint16_t>(offset >> 16);
    r.dx = static_cast<std::uint16_t>(offset & 0xFFFF);
    M().cpu().Int(0x21, r);
    return (std::uint32_t{r.dx} << 16) | r.ax;
  };
  std::uint32_t size = seek(2, 0);
  // Finding the size moved the file pointer to the end; without this step the next read would
  // return nothing.
  seek(0, file.position);
  return size;
}

// ---- Crt ---------------------------------------------------------------------------------

void TextMode(int mode) {
  Registers r;
  r.ax = static_cast<std::uint16_t>(mode & 0xFF);
  M().cpu().Int(0x10, r);
  State& s = S();
  s.win_left = 1;
  s.win_top = 1;
  s.win_right = kScreenCols;
  s.win_bottom = kScreenRows;
  s.text_attr = s.norm_attr;
}

void GotoXY(int column, int row) {
  State& s = S();
  int x = column + s.win_left - 1, y = row + s.win_top - 1;
  // A target outside the window is ignored and the cursor stays put. With the window's left edge
  // at 11, column 3 is screen column 13, BIOS column 12.
  if (column < 1 || row < 1 || x > s.win_right || y > s.win_bottom) return;
  SetBiosCursor(x - 1, y - 1);
}

int WhereX() {
  int col = 0, row = 0;
  BiosCursor(col, row);
  return col + 1 - (S().win_left - 1);
}

int WhereY() {
  int col = 0, row = 0;
  BiosCursor(col, row);
  return row + 1 - (S().win_top - 1);
}

void TextColor(std::uint8_t colour) {
  State& s = S();
  // A bit set in the high nibble of the colour turns into the blink bit, and the background is
  // kept: colour 1Eh over attribute 17h gives 9Eh.
  std::uint8_t fg = (colour & 0xF0) ? static_cast<std::uint8_t>((colour & 0x0F) | 0x80) : colour;
  s.text_attr = static_cast<std::uint8_t>((s.text_attr & 0x70) | fg);
}

void TextBackground(std::uint8_t colour) {
  State& s = S();
  s.text_attr = static_cast<std::uint8_t>((s.text_attr & 0x8F) | ((colour & 7) << 4));
}

std::uint8_t TextAttr() { return S().text_attr; }

// Reads the BIOS cursor once, tracks the position locally while storing cells straight into the
// text buffer, and sets the cursor once at the end.
void Write(std::string_view text) {
  State& s = S();
  pc::Memory& mem = M().memory();
  int col = 0, row = 0;
  BiosCursor(col, row);
  int x = col + 1, y = row + 1;  // 1-based screen coordinates
  for (char ch : text) {
    auto c = static_cast<std::uint8_t>(ch);
    switch (c) {
      case 7:
        break;  // bell: no speaker
      case 8:
        // Moves back without erasing and stops at the window's left edge.
        if (x > s.win_left) --x;
        break;
      case 10:
        // Moves down in the same column; returning to the left edge takes a carriage return, so
        // WriteLn sends both.
        ++y;
        break;
      case 13:
        x = s.win_left;
        break;
      default: {
        std::uint32_t at = kTextBase + 2u * ((y - 1) * kScreenCols + (x - 1));
        mem.Write8(at, c);
        mem.Write8(at + 1, s.text_attr);
        // Wraps as soon as the last column is filled, so a character in the window's bottom right
        // corner scrolls the window at once.
        if (++x > s.win_right) {
          x = s.win_left;
          ++y;
        }
        break;
      }
    }
    if (y > s.win_bottom) {
      ScrollWindowUp();
      y = s.win_bottom;
    }
  }
  SetBiosCursor(x - 1, y - 1);
  if (s.echo) EchoText(text);
}

void Write(long number) { Write(std::string_view(std::to_string(number))); }

void WriteLn(std::string_view text) {
  Write(text);
  Write(std::string_view("\r\n"));
}

void WriteLn(long number) {
  Write(number);
  WriteLn();
}

void SetEcho(bool echo) {
  State& s = S();
  // The echoed text ends a line on the host's terminal.
  if (s.echo && !echo && s.echo_last != 0 && s.echo_last != '\n') {
    std::cout.put('\n');
    std::cout.flush();
  }
  s.echo = echo;
  s.echo_last = 0;
}

// Function 01h looks without removing the key and sets ZF when none waits. The second half of an
// extended key counts as a key here.
bool KeyPressed() {
  if (S().pending_scan >= 0) return true;
  Registers r;
  r.ax = 0x0100;
  M().cpu().Int(0x16, r);
  return !r.zf();
}

char ReadKey() {
  State& s = S();
  if (s.pending_scan >= 0) {
    char c = static_cast<char>(s.pending_scan);
    s.pending_scan = -1;
    return c;
  }
  Registers r;
  r.ax = 0x0000;
  M().cpu().Int(0x16, r);
  // An extended key has no character and takes two calls: F1 arrives as AX=3B00h, so this call
  // returns 0 and the next returns 3Bh.
  if (r.al() == 0) s.pending_scan = r.ah();
  return static_cast<char>(r.al());
}

// ---- Observation -------------------------------------------------------------------------

void SetObserver(Observer* observer) { S().observer = observer; }

void NoteScene(std::string_view procedure_name) {
  if (S().observer) S().observer->OnScene(procedure_name);
}

void NoteMark(std::string_view name, long value) {
  if (S().observer) S().observer->OnMark(name, value);
}

}  // namespace rtl
