// FLI reader for the data file's checker and the generator's exports: walks an AF11h file as the program's
// player does (record sizes by their low 16 bits, chunks by count and size, unknown types passed
// over) and decodes frames onto a 64 KiB screen window and a 6-bit palette.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/fli.h"

namespace fli {

using Palette = std::array<std::uint8_t, 768>;  // 256 x (red, green, blue), 6-bit

struct Frame {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kPixels, 0);  // y * 320 + x
  Palette palette{};
};

struct Structure {
  int frame_count = 0;            // N from the header
  std::uint32_t header_size = 0;  // file size field
  std::uint16_t speed = 0;
  std::vector<std::size_t> records;  // offsets of records 1..N + 1
  std::vector<std::size_t> record_sizes;
  std::size_t end = 0;  // offset after record N + 1
};

// Header magic, a frame count above 0, N + 1 records inside the file, each shorter than the
// staging limit. Returns the layout, or nullopt with a message naming what is wrong.
std::optional<Structure> ReadStructure(const std::uint8_t* data, std::size_t size, std::string* error = nullptr);

struct Screen {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(65536, 0);  // the A000h window
  Palette palette{};
  // What the records decoded so far wrote at the most (-1: nothing yet), for the checker.
  int highest_pixel_written = -1;
  int highest_palette_entry_written = -1;
};

// Decodes one frame record (from its size field) onto screen. masked: line-delta writes leave
// pixels of 220 and above alone. False with a message when the record is malformed.
bool DecodeRecord(const std::uint8_t* record, std::size_t available, Screen& screen, bool masked,
                  std::string* error = nullptr);

// Types of the chunks of one record, in order (empty if its chunks do not fit it).
std::vector<std::uint16_t> ChunkTypes(const std::uint8_t* record, std::size_t available);

// Frames 1..N (and the closing record's picture when with_ring), decoded unmasked from a black
// screen and black palette.
std::optional<std::vector<Frame>> DecodeFrames(const std::uint8_t* data, std::size_t size, bool with_ring,
                                               std::string* error = nullptr);

}  // namespace fli
