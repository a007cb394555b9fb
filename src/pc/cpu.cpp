// Interrupt flag, vector table, handler dispatch and a minimal 8259 PIC (one controller, lines
// 0-7 on vectors 08h-0Fh).
//
// PIC ports: 20h write 20h = non-specific EOI, 60h-67h = specific EOI for a line; 20h read
// returns the request register; 21h reads and writes the mask register.
#include "pc/cpu.h"

#include <unordered_map>

#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/memory.h"

namespace pc {

namespace {
class PicPortsDevice : public PortDevice {
 public:
  explicit PicPortsDevice(Cpu& cpu, std::uint8_t& irr, std::uint8_t& imr) : cpu_(cpu), irr_(irr), imr_(imr) {}
  std::uint8_t In8(std::uint16_t port) override { return (port & 1) ? imr_ : irr_; }
  void Out8(std::uint16_t port, std::uint8_t value) override {
    if (port & 1) {
      imr_ = value;
    } else if (value == 0x20 || (value & 0xF8) == 0x60) {
      cpu_.EndOfInterrupt();
    }
  }

 private:
  Cpu& cpu_;
  std::uint8_t& irr_;
  std::uint8_t& imr_;
};
}  // namespace

struct Cpu::Impl {
  explicit Impl(Cpu& cpu) : pic(cpu, irr, imr) {}
  std::unordered_map<std::uint32_t, Handler> handlers;
  std::unordered_map<std::uint16_t, std::uint16_t> next_offset;
  std::uint8_t irr = 0;  // request register
  std::uint8_t isr = 0;  // in-service register
  std::uint8_t imr = 0;  // mask register
  PicPortsDevice pic;
};

Cpu::Cpu(Clock& clock, Memory& memory) : clock_(clock), memory_(memory), impl_(std::make_shared<Impl>(*this)) {}

void Cpu::Cli() { if_ = false; }

void Cpu::Sti() {
  if_ = true;
  DeliverPending();
}

FarPtr Cpu::RegisterHandler(std::uint16_t segment, Handler handler) {
  std::uint16_t& next = impl_->next_offset.try_emplace(segment, std::uint16_t{0x0100}).first->second;
  FarPtr at{segment, next};
  next = static_cast<std::uint16_t>(next + 4);
  impl_->handlers[at.Packed()] = std::move(handler);
  return at;
}

FarPtr Cpu::GetVector(std::uint8_t n) const { return FarPtr{memory_.Read16(n * 4u + 2), memory_.Read16(n * 4u)}; }

void Cpu::SetVector(std::uint8_t n, FarPtr target) {
  memory_.Write16(n * 4u, target.offset);
  memory_.Write16(n * 4u + 2, target.segment);
}

void Cpu::Int(std::uint8_t n, Registers& regs) {
  FarPtr target = GetVector(n);
  bool saved_if = if_;
  regs.flags =
      static_cast<std::uint16_t>((regs.flags & ~Registers::kInterrupt) | (saved_if ? Registers::kInterrupt : 0));
  if_ = false;
  CallFar(target, regs);
  if_ = saved_if;
  if (if_) DeliverPending();
}

void Cpu::CallFar(FarPtr target, Registers& regs) {
  auto it = impl_->handlers.find(target.Packed());
  if (it == impl_->handlers.end()) return;  // no code there: behaves as a bare iret/retf
  // Copy: the handler may re-register or replace handlers while it runs.
  Handler h = it->second;
  h(regs);
}

void Cpu::CallAsInterrupt(FarPtr target, Registers& regs) {
  bool saved_if = if_;
  CallFar(target, regs);
  if_ = saved_if;
  if (if_) DeliverPending();
}

void Cpu::RaiseIrq(int line) {
  if (line < 0 || line > 7) return;
  impl_->irr = static_cast<std::uint8_t>(impl_->irr | (1u << line));
  clock_.ArmChargeHook(true);
}

void Cpu::EndOfInterrupt() {
  for (int line = 0; line < 8; ++line) {
    if (impl_->isr & (1u << line)) {
      impl_->isr = static_cast<std::uint8_t>(impl_->isr & ~(1u << line));
      return;
    }
  }
}

void Cpu::DeliverPending() {
  Impl& m = *impl_;
  // One interrupt after another, each returning (its iret) before the next is taken, as the
  // CPU does: a handler that outlasts the tick period livelocks the program, not the stack.
  while (if_) {
    std::uint8_t ready = static_cast<std::uint8_t>(m.irr & ~m.imr);
    if (!ready) return;
    int line = 0;
    for (; line < 8; ++line) {
      std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
      if (m.isr & bit) return;  // this line or one of higher priority is in service
      if (ready & bit) break;
    }
    std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    m.irr = static_cast<std::uint8_t>(m.irr & ~bit);
    if (!m.irr) clock_.ArmChargeHook(false);
    m.isr = static_cast<std::uint8_t>(m.isr | bit);
    Registers regs;
    regs.flags = Registers::kInterrupt;
    if_ = false;
    CallFar(GetVector(static_cast<std::uint8_t>(8 + line)), regs);
    if_ = true;
  }
}

PortDevice& Cpu::PicPorts() { return impl_->pic; }
std::uint8_t Cpu::IrqRequests() const { return impl_->irr; }

}  // namespace pc
