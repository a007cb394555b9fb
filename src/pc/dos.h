// DOS services on int 21h: read-only files in one mounted host directory, interrupt vectors,
// console output, and the conventional-memory heap (paragraph-aligned blocks named by segment).
//
// Functions: 02h/06h console output (through the video BIOS teletype), 25h/35h set/get vector,
// 30h version, 3Dh open (read-only), 3Eh close, 3Fh read, 40h write (console only), 42h seek,
// 48h/49h/4Ah allocate/free/resize, 4Ch terminate. Errors set CF with the DOS error code in AX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "pc/cpu.h"

namespace pc {

class Machine;

// Thrown by int 21h AH=4Ch.
struct ProgramTerminated {
  int code = 0;
};

class Dos {
 public:
  // The heap lies below A000h and never starts below this segment (DOS, drivers, the program).
  static constexpr std::uint16_t kLowestHeapSegment = 0x0800;
  static constexpr std::uint32_t kMaxConventionalFree = (std::uint32_t{0xA000} - kLowestHeapSegment) * 16;
  static constexpr int kMaxOpenFiles = 15;
  // A read is charged and delivered a disk sector at a time.
  static constexpr std::size_t kSectorBytes = 512;

  explicit Dos(Machine& machine);
  ~Dos();

  void Int21(Registers& regs);

  // Heap, in paragraphs (first fit, lowest address first).
  std::optional<std::uint16_t> Allocate(std::uint32_t paragraphs);
  // Frees the first `paragraphs` of the block that starts at `segment` (all of it when
  // paragraphs covers it); false when no block starts there.
  bool Free(std::uint16_t segment, std::uint32_t paragraphs);
  bool Resize(std::uint16_t segment, std::uint32_t paragraphs);
  std::uint32_t FreeParagraphs() const;
  std::uint32_t LargestFreeParagraphs() const;
  std::uint16_t heap_base() const { return heap_base_; }

  // Host path of a program file name, or nullopt if the name is not a plain name in the
  // mounted directory (no drive, no directories, no "." or "..") or no such file exists.
  // Matching is case-insensitive, as on DOS.
  std::optional<std::filesystem::path> Resolve(const std::string& name, int* error) const;

 private:
  struct OpenFile {
    std::FILE* fp = nullptr;
    std::uint32_t size = 0;
  };
  std::string ReadAsciiz(std::uint16_t seg, std::uint16_t off) const;
  void Fail(Registers& regs, std::uint16_t code);

  Machine& machine_;
  std::uint16_t heap_base_ = 0;
  std::map<std::uint16_t, std::uint32_t> free_;  // segment -> paragraphs
  std::map<std::uint16_t, std::uint32_t> used_;  // segment -> paragraphs
  std::map<int, OpenFile> files_;
};

}  // namespace pc
