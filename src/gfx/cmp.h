// CMP pictures: a blob of exactly 64768 bytes is raw (768 palette bytes, 64000 pixels); any
// other size is compressed (1024 bytes of 4-byte palette entries, then count/value run pairs).
#pragma once

#include <cstdint>

// Decodes the `size` bytes at the start of the read buffer (Screen3) into `screen` (never
// Screen3) and CurrentPalette; with show_palette every entry is also shown with SetColor before
// any pixel is written. Pixels that no run reaches keep their contents; runs past the last
// pixel are dropped.
void DecodeCmp(std::uint16_t screen, std::uint32_t size, bool show_palette);
