// Verifies a data file block by block: the layout, each block's format, and what the scenes
// rely on in each picture.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace formats {

struct CheckResult {
  bool ok = true;
  int block = 0;             // the first block that breaks a rule (0: the file as a whole)
  std::uint32_t offset = 0;  // file offset of that block
  std::string message;       // "block N (name) at offset O: rule"
};

CheckResult CheckDataFile(std::span<const std::uint8_t> file);
// One block's rules, given its bytes.
CheckResult CheckBlock(int block, std::span<const std::uint8_t> bytes);

}  // namespace formats
