// The logo strip on any bytes: blocks 1 and 2 of the input read as start-up reads them, the
// logo drawn and its characters loaded for every frame of the strip and once round again.
#include "driver/loader.h"
#include "rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteDataFile({data, size});
  fuzz::Pc pc;
  fuzz::Guarded([&] {
    fuzz::OpenDataFileAndReadLogo();
    SetCharWidth8();
    StripPosition = 1;
    DrawLogo(19, 11);
    for (int f = 0; f < 2 * kLogoStripBytes / kLogoFrameBytes + 1; ++f) {
      NextLogoFrame();
      LoadLogoCharacters();
    }
  });
  return 0;
}
