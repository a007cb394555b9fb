// Reading FLI animations back, for the checker and the exporter.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture.h"

namespace datagen {

struct FliInfo {
  int frames = 0;                      // N from the header
  std::vector<std::uint32_t> records;  // offsets of records 1..N+1
  bool palette_outside_0_49 = false;   // a palette chunk set an entry of 50 or more
  int max_pixel = 0;                   // highest pixel value any frame wrote
};

// Walks records 1..N+1 and decodes their chunks; empty string when well formed.
std::string ReadFli(std::span<const std::uint8_t> fli, FliInfo& info, std::vector<std::uint8_t>* first_frame = nullptr,
                    Palette* palette = nullptr);

}  // namespace datagen
