// The runtime the DOS program was written against, over the emulated PC: port access, the
// interrupt flag, software interrupts and vectors, memory by segment, the DOS heap, the data
// file read by BlockRead with the runtime error report, the text window over B800h and the
// keyboard. The program sees the machine only through this header.
#pragma once

#include <cstdint>
#include <span>
#if __has_include(<source_location>)
#include <source_location>
#endif
#include <string>
#include <string_view>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/vga/vga.h"

namespace pc {
class Machine;
}

namespace rtl {

// The call site of a runtime error. Compilers whose library lacks std::source_location (clang
// 14 with libstdc++ 12, used for the fuzz build) get the same from the builtins.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    SourceLocation where;
    where.file_ = file;
    where.line_ = line;
    return where;
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
};
#endif

using pc::Cost;
using pc::FarPtr;
using pc::Registers;

// The machine the program runs on. Bind before the program starts; the host owns the machine.
void Bind(pc::Machine* machine);
pc::Machine& Machine();

// Ends the program: thrown by Halt and RunError, caught by the host around the program's entry.
struct ProgramExit {
  int code = 0;
};
[[noreturn]] void Halt(int code);
// "Runtime error N at SSSS:OOOO." at the BIOS cursor and on stderr; the address is a stable
// stand-in for the call site. `detail`, when given, is a second line on stderr.
[[noreturn]] void RunError(int code, std::string_view detail = {}, SourceLocation where = SourceLocation::current());

// Ports.
std::uint8_t InPort(std::uint16_t port);
void OutPort(std::uint16_t port, std::uint8_t value);
std::uint16_t InPortW(std::uint16_t port);
void OutPortW(std::uint16_t port, std::uint16_t value);
// A poll loop `repeat v := Port[port] until v and mask = want`, charged read by read.
std::uint8_t PollPort(std::uint16_t port, std::uint8_t mask, std::uint8_t want);

// Interrupt flag.
void Cli();
void Sti();

// Interrupts and vectors.
void Intr(std::uint8_t n, Registers& regs);
FarPtr GetIntVec(std::uint8_t n);
void SetIntVec(std::uint8_t n, FarPtr target);
// The far address of one of the program's interrupt procedures (registered once, then reused).
using InterruptProc = void (*)();
FarPtr ProcAddress(InterruptProc proc);
// Pushf + far call: chains to a saved interrupt vector.
void CallInterrupt(FarPtr target);
// Far call with registers (the XMS driver's entry point).
void CallFar(FarPtr target, Registers& regs);

namespace detail {
// The bound machine's clock and conventional RAM (nullptr when none is bound), for the inline
// Charge and memory accesses.
extern pc::Clock* bound_clock;
extern std::uint8_t* bound_ram;
// The card that answers the whole video window, when one does.
extern pc::vga::Vga* bound_vga;
inline constexpr std::uint32_t kVideoFirst = 0xA0000, kVideoEnd = 0xC0000;
[[noreturn]] void NotBound();
// Accesses past conventional RAM and the card's window (with no card: the window too).
std::uint8_t MemSlow(std::uint16_t seg, std::uint16_t off);
void SetMemSlow(std::uint16_t seg, std::uint16_t off, std::uint8_t value);
}  // namespace detail

// Emulated time for work the program does itself.
inline void Charge(Cost cost, std::uint64_t count = 1) {
  if (!detail::bound_clock) detail::NotBound();
  detail::bound_clock->Spend(cost, count);
}
// A wait that cannot end before the next event (the tick-count wait idiom).
void Idle();

// The program's data segment: its global buffers that the platform's services read (below the
// DOS heap).
inline constexpr std::uint16_t kDataSegment = 0x0600;

// Memory by segment. Segment A000h reaches the VGA, B800h the text buffer, the rest RAM. Each
// access to RAM costs a byte of the program's own loop.
// Inline, as the program's pixel loops call them tens of millions of times: conventional RAM
// and the video window (through the card that answers it) directly, with the charges the memory
// path would make; the rest through it.
inline std::uint8_t Mem(std::uint16_t seg, std::uint16_t off) {
  const std::uint32_t linear = pc::Linear(seg, off);
  if (linear < pc::Memory::kConventionalEnd && detail::bound_ram) {
    detail::bound_clock->Spend(Cost::kRamByte);
    return detail::bound_ram[linear];
  }
  if (detail::bound_vga && linear >= detail::kVideoFirst && linear < detail::kVideoEnd) {
    return detail::bound_vga->MemRead(linear);
  }
  return detail::MemSlow(seg, off);
}
inline void SetMem(std::uint16_t seg, std::uint16_t off, std::uint8_t value) {
  const std::uint32_t linear = pc::Linear(seg, off);
  if (linear < pc::Memory::kConventionalEnd && detail::bound_ram) {
    detail::bound_clock->Spend(Cost::kRamByte);
    detail::bound_ram[linear] = value;
    return;
  }
  if (detail::bound_vga && linear >= detail::kVideoFirst && linear < detail::kVideoEnd) {
    return detail::bound_vga->MemWrite(linear, value);
  }
  detail::SetMemSlow(seg, off, value);
}
// Stores values[i] at seg:offsets[i] in order, each after one charge of `work` (the loop's own
// step that found the value): the same stores and charges as that many Charge(work) and SetMem,
// made in one step when nothing can fall due among them.
void SetMemScatter(std::uint16_t seg, std::span<const std::uint16_t> offsets, const std::uint8_t* values, Cost work);
void SetMemW(std::uint16_t seg, std::uint16_t off, std::uint16_t value);
// Block move and fill (Move/FillChar); charged at the card's block rates where video memory is
// involved, at the processor's where both sides are RAM.
void Move(std::uint16_t src_seg, std::uint16_t src_off, std::uint16_t dst_seg, std::uint16_t dst_off,
          std::uint32_t count);
void FillChar(std::uint16_t seg, std::uint16_t off, std::uint32_t count, std::uint8_t value);
// Direct pointer into conventional RAM (seg:off must lie below A000:0000); what is done
// through it costs no emulated time.
std::uint8_t* RamPtr(std::uint16_t seg, std::uint16_t off = 0);

// The DOS heap: paragraph-aligned blocks named by segment. GetMem ends the program with
// runtime error 203 when the heap cannot satisfy it.
std::uint16_t GetMem(std::uint32_t size);
void FreeMem(std::uint16_t seg, std::uint32_t size);
std::uint32_t MemAvail();  // all free heap
std::uint32_t MaxAvail();  // largest free block

// The data file: Assign/Reset with record size 1, BlockRead, Close. Reset of a missing file is
// runtime error 2. BlockRead without a count variable treats a short read as I/O error 100 and
// reports the file, the offset and the sizes on a second line.
struct File {
  std::string name;
  int handle = -1;
  std::uint32_t position = 0;
};
void Assign(File& file, std::string_view name);
void Reset(File& file);
void BlockRead(File& file, std::uint16_t seg, std::uint16_t off, std::uint16_t count);
void BlockRead(File& file, std::uint16_t seg, std::uint16_t off, std::uint16_t count, std::uint16_t& result);
void Close(File& file);
std::uint32_t FileSize(File& file);

// The text window (80x25 colour text through B800h and the video BIOS).
inline constexpr int kCo80 = 3;
void TextMode(int mode);
void GotoXY(int column, int row);
int WhereX();
int WhereY();
void TextColor(std::uint8_t colour);
void TextBackground(std::uint8_t colour);
std::uint8_t TextAttr();
void Write(std::string_view text);
void Write(long number);
void WriteLn(std::string_view text = {});
void WriteLn(long number);
// While set, text written through Write/WriteLn is also echoed to the host's standard output;
// switching it off ends the echoed line.
void SetEcho(bool echo);
bool KeyPressed();
char ReadKey();

// Observation for the host, with no effect on the program: the run's observer learns of every
// BlockRead of the data file, of every scene start and of the marks the program sets where a
// count of its own shows how it ran (a loop's passes, the step at which an effect begins).
class Observer {
 public:
  virtual ~Observer() = default;
  // A BlockRead of `size` bytes at `offset` of the data file.
  virtual void OnRead(std::uint32_t offset, std::uint32_t size) {
    (void)offset;
    (void)size;
  }
  // A scene starts, by its procedure name, or the show shuts down ("Shutdown").
  virtual void OnScene(std::string_view procedure_name) { (void)procedure_name; }
  // A mark: `name` (one word) has reached `value`.
  virtual void OnMark(std::string_view name, long value) {
    (void)name;
    (void)value;
  }
};
// The observer (nullptr: none); it stays across Bind.
void SetObserver(Observer* observer);
// Called by the program at every scene start and at the shutdown.
void NoteScene(std::string_view procedure_name);
// Called by the program at its marks.
void NoteMark(std::string_view name, long value);

}  // namespace rtl
