// Export of a data file's music block: the module as a .mod file and its rendering as a .wav.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace music {

// Writes DIR/music.mod (the block as it is) and DIR/music.wav (the song once through, as the
// show plays it). False with a message when the file is too short or a file cannot be written.
bool ExportMusic(std::span<const std::uint8_t> file, const std::string& dir, std::string& error);

}  // namespace music
