// The block line of the line-fans scene, exposed for its tests.
#pragma once

#include <cstdint>

// A straight line of blocks from (x1, y1) to (x2, y2) inclusive in the block-pixel mode, by
// integer stepping (a diagonal and a straight step chosen by an accumulator).
void DrawBlockLine(int x1, int y1, int x2, int y2, std::uint8_t colour);
