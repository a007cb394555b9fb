// Contact sheets of FLI animations for looking at them: frames side by side in a PNG.
#include "export.h"

#include <algorithm>

#include "fli/animations.h"
#include "formats/fli_reader.h"

namespace fli {

// Decodes the whole file before drawing, then paints the chosen frames into one RGB buffer. A null
// error just drops the message.
bool ExportAnimationSheet(const std::vector<std::uint8_t>& file, const std::string& png_path, std::string* error) {
  std::string why;
  auto frames = DecodeFrames(file.data(), file.size(), false, &why);
  if (!frames) {
    if (error) *error = why;
    return false;
  }
  // At most 48 frames, evenly spaced, always with the first and the last.
  const int n = static_cast<int>(frames->size());
  const int shown = std::min(n, 48);
  constexpr int kColumns = 8;
  const int columns = std::min(shown, kColumns);
  const int rows = (shown + kColumns - 1) / kColumns;
  // Each cell is two pixels wider and taller than a frame, so a one-pixel border keeps the fill
  // value 40, as do unused cells in the last row.
  const int width = columns * (kWidth + 2), height = rows * (kHeight + 2);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 40);
  for (int k = 0; k < shown; ++k) {
    // With n = 100 and 48 shown, k = 1 gives 99 / 47 = 2 and k = 47 gives 99. A lone frame must
    // avoid dividing by zero.
    const int index = shown > 1 ? k * (n - 1) / (shown - 1) : 0;
    const Frame& f = (*frames)[index];
    const int ox = (k % kColumns) * (kWidth + 2) + 1, oy = (k / kColumns) * (kHeight + 2) + 1;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::uint8_t v = f.pixels[y * kWidth + x];
        std::uint8_t* out = &rgb[((static_cast<std::size_t>(oy) + y) * width + ox + x) * 3];
        for (int c = 0; c < 3; ++c) {
          const unsigned six = f.palette[v * 3 + c];
          // Copying the top two bits into the bottom makes 63 come out as 252 | 3 = 255, not 252.
          out[c] = static_cast<std::uint8_t>((six << 2) | (six >> 4));
        }
      }
    }
  }
  if (!datagen::WritePng(png_path, width, height, rgb)) {
    if (error) *error = "cannot write " + png_path;
    return false;
  }
  return true;
}

}  // namespace fli
