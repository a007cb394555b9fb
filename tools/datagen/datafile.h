// The whole data file, block by block.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace datagen {

std::vector<std::uint8_t> BuildBlock(int block);
std::vector<std::uint8_t> BuildDataFile();

// Bytes written to a temporary name beside `path` and renamed into place: a failed write leaves
// nothing behind and an existing file as it was. False when any step failed.
bool WriteFileWhole(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace datagen
