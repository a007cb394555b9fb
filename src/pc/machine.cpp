// Assembles the motherboard: PIC and PIT on the bus, the BIOS vectors, int 16h, int 21h and
// the XMS driver on int 2Fh.
#include "pc/machine.h"

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/pit.h"
#include "pc/xms.h"

namespace pc {

namespace {
const CostProfile& ProfileOf(const MachineConfig& c) { return c.profile ? *c.profile : Profiles()[0]; }
}  // namespace

Machine::Machine(const MachineConfig& config)
    : config_(config), clock_(ProfileOf(config)), bus_(clock_), cpu_(clock_, memory_) {
  // The hook delivers interrupts; the CPU arms it while a request is pending.
  clock_.SetChargeHook([this] { cpu_.DeliverPending(); }, cpu_.IrqRequests() != 0);
  bus_.Claim(0x20, 0x21, &cpu_.PicPorts(), Cost::kIsaPort8, Cost::kIsaPort16);
  bios_ = std::make_unique<Bios>(*this);
  pit_ = std::make_unique<Pit>(clock_, cpu_);
  bus_.Claim(0x40, 0x43, pit_.get(), Cost::kIsaPort8, Cost::kIsaPort16);
  keyboard_ = std::make_unique<Keyboard>(clock_, cpu_);
  keyboard_->Script(config_.keys);
  cpu_.SetVector(0x16, cpu_.RegisterHandler(0xF000, [this](Registers& r) { keyboard_->Int16(r); }));
  dos_ = std::make_unique<Dos>(*this);
  cpu_.SetVector(0x21, cpu_.RegisterHandler(0x0070, [this](Registers& r) { dos_->Int21(r); }));
  xms_ = std::make_unique<Xms>(*this);
  // int 2Fh multiplex: the XMS driver answers its own functions and leaves the rest alone.
  cpu_.SetVector(0x2F, cpu_.RegisterHandler(0x0070, [this](Registers& r) { xms_->Int2F(r); }));
}

Machine::~Machine() {
  // Devices cancel their events on the clock, which outlives them.
  xms_.reset();
  dos_.reset();
  keyboard_.reset();
  pit_.reset();
  bios_.reset();
  clock_.SetChargeHook(nullptr);
}

}  // namespace pc
