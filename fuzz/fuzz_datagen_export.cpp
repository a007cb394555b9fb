// kelvoran-datagen export on the built data file with bytes changed: the input is a list of
// 5-byte patches (offset as a little-endian u32 taken modulo the file size, then a byte XORed
// into the one there).
// ExportPictures writes every picture, the logo, the animations' first frames and the contact
// sheet; the module is then played for its first and last position by the song player the
// export renders it whole with, and made into the tracker copy. Each must succeed or fail with a
// message.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "export.h"
#include "formats/blocks.h"
#include "music/render.h"
#include "music/tracker_copy.h"
#include "rig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Up to 13107 patches, an input the size of the largest picture block.
  fuzz::DefaultFlags(argc, argv, {"-len_control=0", "-max_len=65536", "-keep_seed=1"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file = fuzz::PristineFile();
  fuzz::ApplyPatches(file, 0, file.size(), data, size);
  static const std::string dir = (fuzz::WorkDir() / "export").string();
  std::string error;
  if (!datagen::ExportPictures(file, dir, error) && error.empty()) std::abort();
  const std::size_t at = formats::BlockOffset(formats::kBlockModule);
  const std::vector<std::uint8_t> module(file.begin() + static_cast<std::ptrdiff_t>(at),
                                         file.begin() + static_cast<std::ptrdiff_t>(at + formats::BlockSize(44)));
  try {
    music::RenderSong(module, 1, 1, 0.0);
    music::RenderSong(module, module[950] == 0 ? 1 : module[950], 1, 0.0);
  } catch (const std::invalid_argument&) {
  }
  try {
    music::TrackerCopy(module);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
