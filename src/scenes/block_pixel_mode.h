// The 80x50 block-pixel mode shared by three scenes: planar memory written to all four planes at
// once, byte addressing, eight scan lines per row, so cell (x, y) is byte 80y + x of segment A000h
// and shows as a block 4 pixels wide and 8 scan lines tall.
#pragma once

#include <cstdint>

inline constexpr int kBlockColumns = 80;
inline constexpr int kBlockRows = 50;

// From mode 13h: every palette entry black, chain-4 off with all planes enabled, byte
// addressing, maximum scan line 7; with `clear`, the first 16000 bytes of A000h are zeroed.
void SetUpBlockPixelMode(bool clear);
// Reads the next 1528-byte blob of the data stream and decodes it into Screen1 for its palette
// alone (shown), then SetColor 250-255 to black: the palette of the two cell-field scenes.
void LoadCellPalette();
