// The fonts on any sheets: the input is the data file from its first block (the two font
// sheets are blocks 3 and 4); after BuildFonts, captions taken from the input's last bytes are
// drawn with both fonts at positions inside, across and outside the screen's edges.
#include <algorithm>
#include <string>

#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteDataFile({data, size});
  fuzz::Pc pc;
  fuzz::Guarded([&] {
    InitVirtualScreens();
    SetMode13h();
    OpenDataFile();
    ReadBlock(573);
    ReadBlock(19840);
    BuildFonts();
    const std::size_t tail = std::min<std::size_t>(size, 48);
    const std::string caption(reinterpret_cast<const char*>(data + size - tail), tail);
    static constexpr std::int16_t kPlaces[][2] = {{0, 0},      {150, 90},  {300, 190},     {-20, -10},
                                                  {-400, 100}, {310, 199}, {32000, 32000}, {0, 185}};
    for (const auto& at : kPlaces) {
      DrawBigText(Screen2, at[0], at[1], caption);
      DrawBigTextBright(kFrameBuffer, at[0], at[1], caption);
      DrawSmallText(kFrameBuffer, at[0], at[1], caption);
    }
    BigTextWidth(caption);
    FreeBigFont();
  });
  return 0;
}
