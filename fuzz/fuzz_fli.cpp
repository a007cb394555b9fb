// The FLI player on any file: the input is the data file, loaded whole with FliLoad, then
// played for two rounds plain and two rounds masked (at most 64 frame steps each).
#include <algorithm>

#include "banks/fli.h"
#include "gfx/gfx.h"
#include "rig.h"
#include "xms/xms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteDataFile({data, size});
  fuzz::Pc pc;
  fuzz::Guarded([&] {
    InitVirtualScreens();
    XmsDetect();
    SetMode13h();
    OpenDataFile();
    FliLoad(static_cast<std::uint32_t>(size));
    const std::uint32_t steps = std::min<std::uint32_t>(2 * (FliFrameCount + 1), 64);
    for (std::uint32_t i = 0; i < steps; ++i) FliNextFrame();
    for (std::uint32_t i = 0; i < steps; ++i) FliNextFrameMasked();
    FliFree();
  });
  return 0;
}
