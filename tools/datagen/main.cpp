// kelvoran-datagen: writes the show's data file, checks a data file, exports its pictures.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "datafile.h"
#include "export.h"
#include "formats/check.h"
#include "music/export_music.h"

namespace {

constexpr const char* kUsage =
    "usage: kelvoran-datagen build OUT      write the data file to OUT\n"
    "       kelvoran-datagen check FILE     verify FILE block by block\n"
    "       kelvoran-datagen export FILE DIR  write FILE's pictures as PNG and its music into\n"
    "                                    DIR: music.wav (the song as the show plays it),\n"
    "                                    music.mod (for tracker players), music-chip.mod\n"
    "                                    (the module as the show's sound chip reads it)\n";

// A bad command line: one line saying what is wrong, then the usage.
int Usage(const std::string& error) {
  // Status 2 marks a bad command line; work that was started and failed returns 1 instead.
  std::fprintf(stderr, "kelvoran-datagen: %s\n%s", error.c_str(), kUsage);
  return 2;
}

// Replaces out with the raw bytes of the file. Stream buffer iterators skip no whitespace, and
// reaching the end is not an error, so an empty file gives true and an empty vector.
bool ReadAll(const char* path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command given");
  // Help that was asked for goes to stdout with status 0, while the same text after a mistake goes
  // to stderr.
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::string cmd = argv[1];
  // Building, checking and exporting may report failure by throwing; the handler below turns that
  // into a message and status 1.
  try {
    // The argument count is part of each condition, so a known command with too few or too many
    // arguments matches no branch and falls through to the usage errors at the end.
    if (cmd == "build" && argc == 3) {
      const auto file = datagen::BuildDataFile();
      if (!datagen::WriteFileWhole(argv[2], file)) {
        std::fprintf(stderr, "kelvoran-datagen: cannot write %s\n", argv[2]);
        return 1;
      }
      return 0;
    }
    if (cmd == "check" && argc == 3) {
      std::vector<std::uint8_t> data;
      if (!ReadAll(argv[2], data)) {
        std::fprintf(stderr, "kelvoran-datagen: cannot read %s\n", argv[2]);
        return 1;
      }
      const formats::CheckResult r = formats::CheckDataFile(data);
      // The verdict on a readable but bad file starts with the file's name instead of the
      // program's, and still returns 1.
      if (!r.ok) {
        std::fprintf(stderr, "%s: %s\n", argv[2], r.message.c_str());
        return 1;
      }
      std::printf("%s: all 70 blocks good\n", argv[2]);
      return 0;
    }
    if (cmd == "export" && argc == 4) {
      std::vector<std::uint8_t> data;
      if (!ReadAll(argv[2], data)) {
        std::fprintf(stderr, "kelvoran-datagen: cannot read %s\n", argv[2]);
        return 1;
      }
      std::string error;
      // The music is exported only once the pictures have succeeded, so error holds the message of
      // whichever step failed first.
      if (!datagen::ExportPictures(data, argv[3], error) || !music::ExportMusic(data, argv[3], error)) {
        std::fprintf(stderr, "kelvoran-datagen: %s\n", error.c_str());
        return 1;
      }
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvoran-datagen: %s\n", e.what());
    return 1;
  }
  // Only command lines that matched no branch get here: either the name is unknown or, as with
  // "build" and no file, the count is wrong.
  if (cmd != "build" && cmd != "check" && cmd != "export") return Usage("unknown command \"" + cmd + "\"");
  return Usage(cmd == "export" ? "export takes a data file and a directory" : cmd + " takes one file name");
}
