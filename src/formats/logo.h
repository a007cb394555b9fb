// The logo strip: 31 frames of the 80x64 text-mode logo, each frame the 40 character definitions
// (8x16, one byte per scan line, most significant bit leftmost) in code order.
#pragma once

namespace formats {

inline constexpr int kLogoFrames = 31;
inline constexpr int kLogoW = 80, kLogoH = 64;
inline constexpr int kLogoFrameBytes = 640;

}  // namespace formats
