// What the scripture and spacecraft quotations share: a raw picture whose black pixels become
// shimmering noise, a caption written over it, and the caption dissolved pixel by pixel.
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
// keeps the result in Screen1, draws the lines into Screen2 and shows it. Then the noise
// shimmers until the tick counter reaches 300, the caption dissolves until it reaches 150, and
// Screen1 (the picture without what is left of the caption) goes on screen.
void PlayQuotationOverNoise(std::span<const CaptionLine> lines);
