// Export of a data file's music block: the module as the show's chip reads it, a listening copy
// for tracker players, and the song as the show plays it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace music {

// Writes DIR/music-chip.mod (the block as it is: 16-bit sample words for the show's chip),
// DIR/music.mod (the tracker copy: 8-bit samples, retuned) and DIR/music.wav (the song once
// through, played by the program's sequencer on the emulated card). False with a message when
// the file is too short, the module is rejected or a file cannot be written.
bool ExportMusic(std::span<const std::uint8_t> file, const std::string& dir, std::string& error);

}  // namespace music
