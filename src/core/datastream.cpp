// The data stream: one file, read front to back in blocks of fixed sizes, never seeked.
#include "core/datastream.h"

#include <string>

#include "core/screens.h"
#include "formats/blocks.h"

rtl::File DataFile;

namespace {

constexpr int kDiskReadError = 100;
constexpr std::uint16_t kModuleChunk = 64000;
constexpr int kModuleChunks = 5;
constexpr std::uint16_t kModuleTail = 24692;

void (*read_failure_handler)() = nullptr;

// The layout block that holds file offset `position` (0 past the end of the layout).
int BlockAt(std::uint32_t position) {
  for (int n = 1; n <= formats::kBlockCount; ++n) {
    if (position < formats::BlockOffset(n) + formats::BlockSize(n)) return n;
  }
  return 0;
}

}  // namespace

void OpenDataFile() {
  rtl::Assign(DataFile, kDataFileName);
  rtl::Reset(DataFile);
}

void CloseDataFile() { rtl::Close(DataFile); }

void CheckDataFileSize() {
  const std::uint32_t size = rtl::FileSize(DataFile);
  // Bytes after the last block are never read: such a file plays as the exact one does.
  if (size >= formats::kDataFileSize) return;
  const int block = BlockAt(size);
  const std::uint32_t start = formats::BlockOffset(block);
  rtl::RunError(kDiskReadError, std::string(kDataFileName) + ": the file has " + std::to_string(size) +
                                    " bytes, the layout " + std::to_string(formats::kDataFileSize) +
                                    "; it is cut short in block " + std::to_string(block) + " (" +
                                    formats::BlockInfo(block).name + ", " + std::to_string(formats::BlockSize(block)) +
                                    " bytes at offset " + std::to_string(start) + "), which holds only " +
                                    std::to_string(size - start) + " of them");
}

void SetReadFailureHandler(void (*handler)()) { read_failure_handler = handler; }

void ReadBlock(std::uint16_t segment, std::uint16_t n) {
  const std::uint32_t start = DataFile.position;
  std::uint16_t got = 0;
  rtl::BlockRead(DataFile, segment, 0, n, got);
  if (got == n) return;
  // A short read means a truncated or wrong data file. Give the user a readable screen, then
  // end with the runtime's report of a disk read error.
  if (read_failure_handler) read_failure_handler();
  std::string detail = std::string(kDataFileName) + ": ";
  const int block = BlockAt(start);
  if (block != 0) {
    detail += "block " + std::to_string(block) + " (" + formats::BlockInfo(block).name + ")";
  } else {
    detail += "a block past the end of the layout";
  }
  detail += " at offset " + std::to_string(start) + ": read " + std::to_string(got) + " of " + std::to_string(n) +
            " bytes; the file ends at byte " + std::to_string(start + got) + ", expected " +
            std::to_string(formats::kDataFileSize);
  rtl::RunError(kDiskReadError, detail);
}

void ReadBlock(std::uint16_t n) { ReadBlock(Screen3, n); }

void SkipModuleData() {
  for (int i = 0; i < kModuleChunks; ++i) ReadBlock(kModuleChunk);
  ReadBlock(kModuleTail);
}
