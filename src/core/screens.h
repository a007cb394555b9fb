// The three virtual screens: 64768-byte blocks on the DOS heap, named by segment, pixel (x, y)
// at byte y * 320 + x. gfx allocates them and draws on them; below it they are plain buffers:
// Screen3's block is the data stream's read buffer, and the module loader stages through
// Screen1 and Screen3.
#pragma once

#include <cstdint>

#include "formats/picture.h"

inline constexpr std::uint16_t kScreenWidth = formats::kPictureWidth;
inline constexpr std::uint16_t kScreenHeight = formats::kPictureHeight;
inline constexpr std::uint32_t kScreenBytes = formats::kPicturePixels;          // the pixels of a screen
inline constexpr std::uint32_t kVirtualScreenBytes = formats::kPictureRawSize;  // pixels plus a raw palette

// Segments of the virtual screens while they exist (0 before InitVirtualScreens).
extern std::uint16_t Screen1;
extern std::uint16_t Screen2;
extern std::uint16_t Screen3;
