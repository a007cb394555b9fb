// BIOS services of the motherboard: the data area and the timer tick.
#include "pc/bios.h"

#include "pc/machine.h"

namespace pc {

// Points every vector at one shared empty handler first, then installs the tick handler, because
// the fill would overwrite it.
Bios::Bios(Machine& machine) : machine_(machine) {
  Cpu& cpu = machine.cpu();
  Memory& mem = machine.memory();
  iret_ = cpu.RegisterHandler(0xF000, [](Registers&) {});
  for (int n = 0; n < 256; ++n) cpu.SetVector(static_cast<std::uint8_t>(n), iret_);
  cpu.SetVector(0x08, cpu.RegisterHandler(0xF000, [this](Registers& r) { Int08(r); }));

  mem.Write16(bda::kMemoryKb, 640);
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

}  // namespace pc
