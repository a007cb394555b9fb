// kv_datagen_build OUT: writes the data file, from the generator's writers alone (the build runs
// it; kelvoran-datagen build does the same).
#include <cstdio>
#include <exception>

#include "datafile.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kv_datagen_build OUT\n");
    return 2;
  }
  try {
    if (!datagen::WriteFileWhole(argv[1], datagen::BuildDataFile())) {
      std::fprintf(stderr, "kv_datagen_build: cannot write %s\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kv_datagen_build: %s\n", e.what());
    return 1;
  }
  return 0;
}
