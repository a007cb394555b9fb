// The show's music as a module block for the data file, and its rendering for export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "music/module_writer.h"

namespace music {

// The size of the music block in the show's data file.
inline constexpr std::size_t kShowModuleSize = 344692;

// The composed song with its samples, sized so that the written module is exactly `size` bytes
// (the drone sample takes up the slack). Throws std::invalid_argument when `size` cannot be met.
Module BuildSongModule(std::size_t size);

// The written module, exactly `size` bytes.
std::vector<std::uint8_t> BuildModuleBlock(std::size_t size);

}  // namespace music
