// Writes a data file's pictures as PNG files for inspection, and a contact sheet.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture.h"

namespace datagen {

// Every picture block as blockNN.png in its own palette and, where the show shows it
// through another palette or prepares it first, blockNN-show.png; the palette-only blocks as
// blockNN-palette.png; the logo strip, the first frame of each animation, and contact.png
// with all of them. False with a message on failure.
bool ExportPictures(std::span<const std::uint8_t> file, const std::string& dir, std::string& error);

// An RGB image written as PNG (8-bit components).
bool WritePng(const std::string& path, int w, int h, const std::vector<std::uint8_t>& rgb);
// Indexed pixels through a 6-bit palette to RGB.
std::vector<std::uint8_t> ToRgb(const std::vector<std::uint8_t>& px, const Palette& pal);

}  // namespace datagen
