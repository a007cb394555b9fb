// What the run knows of a recording without the video libraries.
#include "host/recording.h"

#include <cctype>
#include <string>

namespace host {

const char* RecordContainer(const std::filesystem::path& file) {
  std::string lower = file.extension().string();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == ".mp4" || lower == ".m4v" ? "mp4" : lower == ".mov" ? "mov" : lower == ".mkv" ? "matroska" : nullptr;
}

}  // namespace host
