// The three virtual screens: 64768-byte blocks on the DOS heap, named by segment, pixel (x, y)
// at byte y * 320 + x. gfx allocates them and draws on them; below it they are plain buffers:
// Screen3's block is the data stream's read buffer, and the module loader stages through
// Screen1 and Screen3.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t kScreenWidth = 320;
inline constexpr std::uint16_t kScreenHeight = 200;
inline constexpr std::uint32_t kScreenBytes = 64000;         // the pixels of a screen
inline constexpr std::uint32_t kVirtualScreenBytes = 64768;  // pixels plus a raw palette

// Segments of the virtual screens while they exist (0 before InitVirtualScreens).
extern std::uint16_t Screen1;
extern std::uint16_t Screen2;
extern std::uint16_t Screen3;
