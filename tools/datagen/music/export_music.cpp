/*
 * Cuts the module block out of a data file and writes it in three forms, in order of how much work
 * each needs. The raw bytes go first, then the converted tracker copy, then the rendered song as a
 * WAV. The first failure stops the run with a message, and files already written stay in place.
 */
#include "music/export_music.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <vector>

#include "datafile.h"
#include "export.h"
#include "formats/blocks.h"
#include "music/render.h"
#include "music/tracker_copy.h"

namespace music {
namespace {

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  if (datagen::WriteFileWhole(path, bytes)) return true;
  error = "cannot write " + path;
  return false;
}

}  // namespace

bool ExportMusic(std::span<const std::uint8_t> file, const std::string& dir, std::string& error) {
  const std::size_t at = formats::BlockOffset(formats::kBlockModule);
  const std::size_t size = formats::BlockSize(formats::kBlockModule);
  if (file.size() < at + size) {
    error = "data file too short for block 44 (music module)";
    return false;
  }
  // The result in ec is not examined: if the directory could not be made, the first write below
  // fails and reports it.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::vector<std::uint8_t> mod(file.begin() + static_cast<std::ptrdiff_t>(at),
                                      file.begin() + static_cast<std::ptrdiff_t>(at + size));
  if (!WriteFile(dir + "/music-chip.mod", mod, error)) return false;
  try {
    if (!WriteFile(dir + "/music.mod", TrackerCopy(mod), error)) return false;
    // The song once through as the show plays it; silence after its end is cut to a second.
    std::vector<std::int16_t> pcm = RenderSong(mod);
    std::size_t end = pcm.size();
    while (end > 0 && pcm[end - 1] == 0) --end;
    // Samples come in left-right pairs, so the end is rounded up to an even count (1001 becomes
    // 1002) before adding one second, 2 * kRenderRate values. The min keeps resize from
    // lengthening the song.
    pcm.resize(std::min(pcm.size(), (end + 1) / 2 * 2 + 2 * static_cast<std::size_t>(kRenderRate)));
    return WriteFile(dir + "/music.wav", WavFile(pcm), error);
  } catch (const std::exception& e) {
    error = std::string("block 44 (music module): ") + e.what();
    return false;
  }
}

}  // namespace music
