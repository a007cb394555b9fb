// The logo strip: 31 frames of the 80x64 text-mode logo, each frame the 40 character
// definitions (8x16, one byte per scan line, most significant bit leftmost) in code order.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/logo.h"

namespace datagen {

using formats::kLogoFrameBytes;
using formats::kLogoFrames;
using formats::kLogoH;
using formats::kLogoW;

// One frame as pixels (kLogoW x kLogoH, 0/1).
std::vector<std::uint8_t> LogoFramePixels(int frame);
// Pixels to the 640 bytes of character definitions, and back.
std::vector<std::uint8_t> LogoFrameChars(const std::vector<std::uint8_t>& pixels);
std::vector<std::uint8_t> LogoCharsToPixels(const std::uint8_t* chars);

std::vector<std::uint8_t> LogoStrip();

}  // namespace datagen
