// Centre burst: in the 80x50 block-pixel mode a small square at the centre is fed with high
// values without pause while every other cell takes the value of a random neighbour on the side
// of the centre, minus one; the values spill outward, run down through the palette and wrap
// into its top. About five seconds (250 ticks), then back to mode 13h.
#include <cstdint>

#include "core/random.h"
#include "core/timer.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"
#include "scenes/block_pixel_mode.h"
#include "scenes/scene_table.h"

namespace {

constexpr std::uint32_t kBurstTicks = 250;
constexpr int kSeedX = 38, kSeedY = 23, kSeedSize = 4;
constexpr int kSeedLow = 40, kSeedRange = 10;

std::uint16_t CellOffset(int x, int y) { return static_cast<std::uint16_t>(y * kBlockColumns + x); }

std::uint8_t Cell(int x, int y) { return GetPixel(kFrameBuffer, CellOffset(x, y)); }
void SetCell(int x, int y, std::uint8_t v) { SetPixel(kFrameBuffer, CellOffset(x, y), v); }

// One spreading update in a quarter: the cell takes its source toward the centre minus one.
// sx and sy give the direction of the centre seen from this quarter.
void Spread(int x_base, int y_base, int sx, int sy) {
  const int x = Random(40) + x_base;
  const int y = Random(25) + y_base;
  const int dy = Random(2);
  const int dx = Random(2);
  SetCell(x, y, static_cast<std::uint8_t>(Cell(x + sx * dx, y + sy * dy) - 1));
}

}  // namespace

void CentreBurst() {
  SetUpBlockPixelMode(true);
  LoadCellPalette();

  TickCount = 0;
  while (TickCount < kBurstTicks) {
    const int x = Random(kSeedSize);
    const int y = Random(kSeedSize);
    const int v = Random(kSeedRange) + kSeedLow;
    SetCell(kSeedX + x, kSeedY + y, static_cast<std::uint8_t>(v));
    Spread(0, 0, +1, +1);    // top left
    Spread(40, 0, -1, +1);   // top right
    Spread(40, 25, -1, -1);  // bottom right
    Spread(0, 25, +1, -1);   // bottom left
  }

  SetMode13h();
}
