/*
 * Works backwards from the wanted byte count: what the header, patterns and fixed samples leave
 * over is handed to BuildSamples as a word count. BuildModuleBlock then serialises the result and
 * checks its length.
 */
#include "music/song.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "formats/module.h"
#include "music/composer.h"
#include "music/instruments.h"

namespace music {

Module BuildSongModule(std::size_t size) {
  Song song = ComposeSong();
  // Read before song.orders is moved from below; the order list must not be empty. Patterns are
  // counted up to the highest number ordered, including numbers that no order names.
  const std::size_t highest = *std::max_element(song.orders.begin(), song.orders.end());
  const std::size_t fixed =
      formats::module::kHeaderSize + (highest + 1) * formats::module::kPatternSize + 2 * FixedSampleWords();
  // The lower bound is tested first, so size - fixed cannot wrap in the parity test.
  if (size < fixed + 2 * kAtmosMinWords || size > fixed + 2 * kAtmosMaxWords || (size - fixed) % 2 != 0) {
    throw std::invalid_argument("music: cannot make a module of " + std::to_string(size) + " bytes (the song needs " +
                                std::to_string(fixed + 2 * kAtmosMinWords) + " to " +
                                std::to_string(fixed + 2 * kAtmosMaxWords) + ", even)");
  }
  Module m;
  m.title = "kelvoran";
  m.samples = BuildSamples((size - fixed) / 2);
  m.orders = std::move(song.orders);
  m.patterns = std::move(song.patterns);
  return m;
}

std::vector<std::uint8_t> BuildModuleBlock(std::size_t size) {
  std::vector<std::uint8_t> out = WriteModule(BuildSongModule(size));
  if (out.size() != size) throw std::logic_error("music: module size mismatch");
  return out;
}

}  // namespace music
