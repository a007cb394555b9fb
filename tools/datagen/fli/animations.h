// The four animations of the data file, rendered and encoded to fill their blocks exactly:
//   50  title (100696 bytes): a dark planet turning under the title, colours 0-49, every frame a
//       line delta (frame 1 over a black screen) so the title in 220-235 survives the masked decode.
//   55  flashes (327501 bytes): eighteen grainy stills of a figure rising in a beam, shown one by
//       one by an unmasked decode; whole frames.
//   62  donuts (153190 bytes): three glossy shaded donuts tumbling over a chequered floor, 0-219;
//       a whole first frame, line deltas after it.
//   64  flashing words (360028 bytes): a flight down a tunnel of gas and stars toward a light,
//       0-219; a whole first frame, then line deltas and the gas's palette flow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fli {

// The block's bytes, exactly size long. Throws std::runtime_error for a block number that holds no
// animation or a size its animation cannot fill.
std::vector<std::uint8_t> BuildAnimationBlock(int block, std::size_t size);

// The animation blocks and the sizes the program reads them with.
struct AnimationBlock {
  int block;
  std::size_t size;
  const char* name;
};
const std::vector<AnimationBlock>& AnimationBlocks();

// Writes a contact sheet of an FLI file's frames (every step-th of frames 1..N, 8 to a row, with
// their palettes) as a PNG. False with a message on a malformed file or a failed write.
bool ExportAnimationSheet(const std::vector<std::uint8_t>& file, const std::string& png_path,
                          std::string* error = nullptr);

}  // namespace fli
