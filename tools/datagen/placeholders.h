// Stand-ins for the animations and the module until their own generators take over: valid
// files of the exact block sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace datagen {

// An FLI (magic AF11h) of exactly `size` bytes: a few frames of a drifting light in colours
// 0-49, the ring frame back to frame 1, then a skipped top-level chunk that fills the rest.
std::vector<std::uint8_t> PlaceholderAnimation(int block, std::size_t size);

// A silent four-channel "M.K." module of exactly `size` bytes: one empty pattern and
// samples of silence (each at most 60000 bytes) that make up the size.
std::vector<std::uint8_t> PlaceholderModule(std::size_t size);

}  // namespace datagen
