// The picture the scripture and spacecraft quotations share: a raw picture whose black pixels
// become shimmering noise, a caption written over it, and the caption dissolved pixel by pixel.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct CaptionLine {
  std::string_view text;
  std::int16_t x, y;
};

// Reads the 64768-byte raw picture into Screen2 with its palette, sets the caption colours
// 220-235 and entry 255 to (60, 0, 0), turns every pixel of 0 into noise 27-126 (row by row),
// keeps the result in Screen1, draws the lines into Screen2 and shows it.
void ShowQuotationOverNoise(std::span<const CaptionLine> lines);
// RotatePalette(32, 127), then WaitRetrace(1): entries 27-31 carry noise that never changes.
void ShimmerStep();
// One dissolve draw: y, then x at random; a caption pixel (220 and above) on screen there takes
// Screen1's pixel, and a draw on row 100 right of column 170 also takes a ShimmerStep.
void DissolveStep();
