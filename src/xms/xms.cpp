// The XMS driver interface: int 2Fh finds the driver's far entry; every function is a far call
// to it with the function number in AH. Results are taken as the driver leaves them.
#include "xms/xms.h"

#include "rtl/rtl.h"

namespace {

constexpr std::uint8_t kMultiplex = 0x2F;
constexpr std::uint16_t kInstallCheck = 0x4300;
constexpr std::uint16_t kGetEntry = 0x4310;
constexpr std::uint8_t kInstalled = 0x80;
constexpr std::uint8_t kQueryFree = 0x08;
constexpr std::uint8_t kAllocate = 0x09;
constexpr std::uint8_t kFreeBlock = 0x0A;
constexpr std::uint8_t kMoveBlock = 0x0B;

// The extended-memory move structure passed to function 0Bh.
constexpr std::uint16_t kMoveLength = 0;
constexpr std::uint16_t kMoveSourceHandle = 4;
constexpr std::uint16_t kMoveSourceOffset = 6;
constexpr std::uint16_t kMoveDestHandle = 10;
constexpr std::uint16_t kMoveDestOffset = 12;
constexpr std::uint32_t kMoveStructBytes = 16;

rtl::FarPtr entry;
// The move structure lives in a small block of conventional memory, where the driver reads it.
std::uint16_t move_struct = 0;

rtl::Registers Call(std::uint8_t function, std::uint16_t dx = 0) {
  rtl::Registers regs;
  regs.set_ah(function);
  regs.dx = dx;
  rtl::CallFar(entry, regs);
  return regs;
}

void SetDword(std::uint16_t seg, std::uint16_t off, std::uint32_t value) {
  rtl::SetMemW(seg, off, static_cast<std::uint16_t>(value));
  rtl::SetMemW(seg, off + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

bool XmsDetect() {
  rtl::Registers regs;
  regs.ax = kInstallCheck;
  rtl::Intr(kMultiplex, regs);
  if (regs.al() != kInstalled) return false;
  regs = {};
  regs.ax = kGetEntry;
  rtl::Intr(kMultiplex, regs);
  entry = {regs.es, regs.bx};
  return true;
}

std::uint16_t XmsFreeKb() { return Call(kQueryFree).dx; }

std::uint16_t XmsLargestKb() { return Call(kQueryFree).ax; }

std::uint16_t XmsAlloc(std::uint16_t kb) { return Call(kAllocate, kb).dx; }

void XmsMove(std::uint16_t length, std::uint16_t source_handle, std::uint32_t source_offset, std::uint16_t dest_handle,
             std::uint32_t dest_offset) {
  if (move_struct == 0) move_struct = rtl::GetMem(kMoveStructBytes);
  SetDword(move_struct, kMoveLength, length);
  rtl::SetMemW(move_struct, kMoveSourceHandle, source_handle);
  SetDword(move_struct, kMoveSourceOffset, source_offset);
  rtl::SetMemW(move_struct, kMoveDestHandle, dest_handle);
  SetDword(move_struct, kMoveDestOffset, dest_offset);
  rtl::Registers regs;
  regs.set_ah(kMoveBlock);
  regs.ds = move_struct;
  regs.si = 0;
  rtl::CallFar(entry, regs);
}

void XmsFree(std::uint16_t handle) { Call(kFreeBlock, handle); }

void ResetXmsState() {
  entry = {};
  move_struct = 0;
}
