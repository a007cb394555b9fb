// The CPU side of the emulated PC: the register block that interrupt and far-call handlers see,
// the interrupt flag, the real-mode vector table (kept in RAM at 0000:0000), and synchronous
// IRQ delivery through a minimal 8259 PIC (port 20h, EOI).
//
// Handlers are C++ functions registered at a far address; the vector table holds far addresses,
// so GetIntVec/SetIntVec, saving a vector and chaining to it behave as on the real machine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace pc {

struct FarPtr {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend bool operator==(const FarPtr&, const FarPtr&) = default;
  std::uint32_t Packed() const { return (std::uint32_t{segment} << 16) | offset; }
};

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  std::uint16_t flags = 0;
  static constexpr std::uint16_t kCarry = 0x0001, kZero = 0x0040, kInterrupt = 0x0200;

  std::uint8_t al() const { return ax & 0xFF; }
  std::uint8_t ah() const { return ax >> 8; }
  std::uint8_t bl() const { return bx & 0xFF; }
  std::uint8_t bh() const { return bx >> 8; }
  std::uint8_t cl() const { return cx & 0xFF; }
  std::uint8_t ch() const { return cx >> 8; }
  std::uint8_t dl() const { return dx & 0xFF; }
  std::uint8_t dh() const { return dx >> 8; }
  void set_al(std::uint8_t v) { ax = (ax & 0xFF00) | v; }
  void set_ah(std::uint8_t v) { ax = (ax & 0x00FF) | (v << 8); }
  void set_bl(std::uint8_t v) { bx = (bx & 0xFF00) | v; }
  void set_bh(std::uint8_t v) { bx = (bx & 0x00FF) | (v << 8); }
  void set_cl(std::uint8_t v) { cx = (cx & 0xFF00) | v; }
  void set_ch(std::uint8_t v) { cx = (cx & 0x00FF) | (v << 8); }
  void set_dl(std::uint8_t v) { dx = (dx & 0xFF00) | v; }
  void set_dh(std::uint8_t v) { dx = (dx & 0x00FF) | (v << 8); }
  bool zf() const { return flags & kZero; }
  bool cf() const { return flags & kCarry; }
};

class Clock;
class Memory;
class PortDevice;

class Cpu {
 public:
  using Handler = std::function<void(Registers&)>;

  Cpu(Clock& clock, Memory& memory);

  // Interrupt flag (cli/sti). Sti delivers an IRQ that fell due while the flag was clear.
  bool InterruptsEnabled() const { return if_; }
  void Cli();
  void Sti();

  // Places a handler at the next free offset of `segment` and returns its far address.
  FarPtr RegisterHandler(std::uint16_t segment, Handler handler);
  // The vector table in RAM.
  FarPtr GetVector(std::uint8_t n) const;
  void SetVector(std::uint8_t n, FarPtr target);
  // Software interrupt: flags saved, IF cleared, the handler at vector n runs, flags restored.
  void Int(std::uint8_t n, Registers& regs);
  // Far call to a registered handler.
  void CallFar(FarPtr target, Registers& regs);
  // Pushf + far call (chaining to a saved vector); flags restored as by its iret.
  void CallAsInterrupt(FarPtr target, Registers& regs);
  // The register block of the current context.
  Registers& regs() { return regs_; }

  // PIC: a device raises its IRQ line; delivery happens at the next charged operation with IF
  // set and no IRQ of the same or higher priority in service; EOI (20h to port 20h) ends service.
  void RaiseIrq(int line);
  void EndOfInterrupt();
  void DeliverPending();
  // The PIC's ports (20h command, 21h mask) for the machine to claim on its bus.
  PortDevice& PicPorts();
  // PIC state for tests: the request bits, one per line.
  std::uint8_t IrqRequests() const;

 private:
  struct Impl;
  Clock& clock_;
  Memory& memory_;
  bool if_ = true;
  Registers regs_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace pc
