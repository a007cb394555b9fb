// The data file, read strictly front to back in blocks of fixed sizes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "formats/blocks.h"
#include "rtl/rtl.h"

inline constexpr std::string_view kDataFileName = "kelvoran.dat";

extern rtl::File DataFile;

// The sizes of pictures 1-43 in bytes, indexed by picture number (entry 0 unused). 64768 marks
// a raw picture.
inline constexpr std::array<std::uint16_t, formats::kPictureCount + 1> PictureSizes = [] {
  std::array<std::uint16_t, formats::kPictureCount + 1> sizes{};
  for (int n = 1; n <= formats::kPictureCount; ++n) sizes[n] = formats::PictureSizes[n - 1];
  return sizes;
}();

// Opens the data file (a missing file ends the program with the runtime's error report).
void OpenDataFile();
void CloseDataFile();
// Ends the program with the runtime's report of a disk read error, naming the block where the
// file ends, when the open data file is shorter than the layout (bytes after it are never read).
void CheckDataFileSize();
// Reads the next n bytes of the file to offset 0 of the buffer at `segment`. A failed or short
// read restores the user's text screen and ends the program with the runtime's error report
// naming the block.
void ReadBlock(std::uint16_t segment, std::uint16_t n);
// Reads into the read buffer (Screen3's block).
void ReadBlock(std::uint16_t n);
// Consumes the music module unused: 5 x 64000 + 24692 bytes into the read buffer.
void SkipModuleData();

// Called before the runtime error report of a failed read, to give the user back a readable
// screen (set by the driver).
void SetReadFailureHandler(void (*handler)());
