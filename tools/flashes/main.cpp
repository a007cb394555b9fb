// kelvoran-flashes: plays the show headless and prints, per scene, its flashes by the rule for
// photosensitive viewers (tools/flashes/flashes.h), as the Markdown table the README carries.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "flashes.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::strncmp(argv[1], "-", 1) == 0) {
    std::fprintf(stderr, "usage: kelvoran-flashes DATA_DIR\n");
    return 64;
  }
  std::string error;
  // Standard output is the table's: the program's closing words go elsewhere.
  std::fflush(stdout);
  const int out = dup(1), null = open("/dev/null", O_WRONLY);
  if (out < 0 || null < 0 || dup2(null, 1) < 0) {
    std::perror("kelvoran-flashes");
    return 1;
  }
  const auto scenes = flashes::MeasureShow(argv[1], error);
  std::fflush(stdout);
  dup2(out, 1);
  close(out);
  close(null);
  if (scenes.empty()) {
    std::fprintf(stderr, "kelvoran-flashes: %s\n", error.c_str());
    return 1;
  }
  std::fputs(flashes::Table(scenes).c_str(), stdout);
  return 0;
}
