// The emulated PC as one object: the clock, memory, port bus and CPU, and the motherboard and
// DOS-level services (PIT, keyboard and int 16h, BIOS timer int 08h, DOS int 21h, the XMS
// driver on int 2Fh). Plug-in cards (vga::Vga, emu8000::Emu8000) attach to a Machine by
// claiming ports, memory ranges and vectors in their constructors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/memory.h"

namespace pc {

// A key as the BIOS delivers it: AX of int 16h AH=00h (scan code high, ASCII low).
struct BiosKey {
  std::uint16_t ax = 0;
};

// A scripted key press at an emulated time (or as soon as possible: at_ns = 0).
struct ScriptedKey {
  BiosKey key;
  Nanos at_ns = 0;
};

struct MachineConfig {
  const CostProfile* profile = nullptr;  // nullptr: the default profile
  // Bytes of conventional heap left free for the program (the default leaves about 550 000).
  std::uint32_t conventional_free = 550'000;
  bool xms_present = true;
  std::uint16_t xms_free_kb = 15 * 1024;     // total free extended memory
  std::uint16_t xms_largest_kb = 15 * 1024;  // largest free block
  // Host directory mounted as the program's current directory (read-only).
  std::filesystem::path data_dir;
  std::vector<ScriptedKey> keys;
};

class Pit;
class Keyboard;
class Dos;
class Xms;
class Bios;

class Machine {
 public:
  explicit Machine(const MachineConfig& config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const { return config_; }
  Clock& clock() { return clock_; }
  Memory& memory() { return memory_; }
  Bus& bus() { return bus_; }
  Cpu& cpu() { return cpu_; }
  Pit& pit() { return *pit_; }
  Keyboard& keyboard() { return *keyboard_; }
  Dos& dos() { return *dos_; }
  Xms& xms() { return *xms_; }
  Bios& bios() { return *bios_; }

 private:
  MachineConfig config_;
  Clock clock_;
  Memory memory_;
  Bus bus_;
  Cpu cpu_;
  std::unique_ptr<Pit> pit_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Dos> dos_;
  std::unique_ptr<Xms> xms_;
  std::unique_ptr<Bios> bios_;
};

}  // namespace pc
