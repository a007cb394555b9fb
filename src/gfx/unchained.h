// Unchained 256-colour mode (four planes side by side, a virtual screen wider and taller than the
// visible window, hardware panning by the display start address) and the scaled blit.
#pragma once

#include <cstdint>

// CRTC Offset value: one unit is 8 pixels of virtual width (2 * LogicalWidth bytes a line in each
// plane). Set before InitUnchained; must not change while the mode is in use.
extern std::uint8_t LogicalWidth;

// Mode 13h through the BIOS, then chain-4 off, byte addressing, Offset = LogicalWidth, and all
// four planes cleared.
void InitUnchained();
// Virtual pixel (x, y): plane x mod 4, byte y * 2 * LogicalWidth + x div 4. Leaves the map mask on
// that plane. No clipping.
void PutPixelUnchained(std::uint16_t x, std::uint16_t y, std::uint8_t colour);
// The display starts at virtual line `line`, byte column `byte_column` from the next frame on.
void SetStartAddress(std::uint16_t byte_column, std::uint16_t line);
// Nearest-neighbour copy of a picture (rows source_width bytes apart) into the rectangle at
// (dest_x, dest_y) of a 320-wide 64 KiB window, 8.8 fixed-point steps; destination offsets wrap
// modulo 65536. Draws dest_height - 1 rows. Needs dest_width >= 1 and dest_height >= 2.
void ScaleBlit(std::uint16_t dest_x, std::uint16_t dest_y, std::uint16_t dest_width, std::uint16_t dest_height,
               std::uint16_t source_width, std::uint16_t source_last_row, std::uint16_t source_segment,
               std::uint16_t dest_segment);
