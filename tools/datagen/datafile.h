// The whole data file, block by block.
#pragma once

#include <cstdint>
#include <vector>

namespace datagen {

std::vector<std::uint8_t> BuildBlock(int block);
std::vector<std::uint8_t> BuildDataFile();

}  // namespace datagen
