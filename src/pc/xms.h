// The XMS driver: detection through int 2Fh (AX=4300h: AL=80h when installed; AX=4310h: ES:BX
// = the driver's far entry) and the entry's functions 00h version, 08h query free memory,
// 09h allocate, 0Ah free, 0Bh move. Extended memory is modelled as free extents whose total
// and largest size are configured; handles own host buffers. Handle 0 in a move is
// conventional memory addressed as segment:offset, routed like CPU accesses (A000h reaches
// the VGA). Long moves are charged in pieces, so timer interrupts arrive during them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "pc/cpu.h"

namespace pc {

class Machine;

class Xms {
 public:
  static constexpr int kMaxHandles = 32;
  // Error codes returned in BL.
  static constexpr std::uint8_t kNotImplemented = 0x80, kNoMemory = 0xA0, kNoHandles = 0xA1, kBadHandle = 0xA2,
                                kBadSourceHandle = 0xA3, kBadSourceOffset = 0xA4, kBadDestHandle = 0xA5,
                                kBadDestOffset = 0xA6, kBadLength = 0xA7;

  explicit Xms(Machine& machine);

  bool present() const { return present_; }
  FarPtr entry() const { return entry_; }
  void Int2F(Registers& regs);
  void Call(Registers& regs);

  std::uint32_t FreeKb() const;
  std::uint32_t LargestKb() const;
  // Host view of a block for tests (nullptr for a bad handle).
  std::vector<std::uint8_t>* Block(std::uint16_t handle);

 private:
  struct Handle {
    std::uint32_t start_kb = 0;
    std::uint32_t size_kb = 0;
    std::vector<std::uint8_t> data;
  };
  void Allocate(Registers& regs);
  void FreeHandle(Registers& regs);
  void MoveBlock(Registers& regs);
  static void Fail(Registers& regs, std::uint8_t code);

  Machine& machine_;
  bool present_ = false;
  FarPtr entry_{};
  std::map<std::uint32_t, std::uint32_t> free_;  // start KB -> size KB
  std::map<std::uint16_t, Handle> handles_;
};

}  // namespace pc
