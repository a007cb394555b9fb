// Scene 6, a coarse plasma (about 5.6 seconds). The card shows 80 x 50 cells; a field of random
// cell values grows soft blobs by a random local rule (a cell copies a neighbour's value plus or
// minus one) through a palette read from the data stream, for 5 seconds. Then, for 0.6 seconds,
// the field is pulled outward from the centre with values wrapping below 0 into the top of the
// palette, and the scene returns to mode 13h through the BIOS.
#include <cstdint>

#include "core/random.h"
#include "core/timer.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"
#include "scenes/block_pixel_mode.h"
#include "scenes/scene_table.h"

namespace {

constexpr int kCells = kBlockColumns * kBlockRows;  // 4000
constexpr int kSeeds = 1000;
constexpr std::uint16_t kSeedRange = 60;  // seeds 0-59
constexpr int kCellMax = 60;              // growth keeps cells in 0-60

constexpr std::uint32_t kGrowthTicks = 250;
constexpr int kRetraceEvery = 500;  // growth iterations per WaitRetrace(1)
constexpr std::uint32_t kCollapseTicks = 30;

// Neighbours in linear cell order: above, below, left, right.
constexpr int kNeighbours[] = {-kBlockColumns, kBlockColumns, -1, 1};

std::uint8_t Cell(int index) {
  if (index < 0 || index >= kCells) return 0;
  return GetPixel(kFrameBuffer, static_cast<std::uint16_t>(index));
}

void SetCell(int index, std::uint8_t value) { SetPixel(kFrameBuffer, static_cast<std::uint16_t>(index), value); }

int CellIndex(int x, int y) { return y * kBlockColumns + x; }

void Grow() {
  TickCount = 0;
  int n = 1;
  for (; TickCount < kGrowthTicks; ++n) {
    if (n % kRetraceEvery == 0) WaitRetrace(1);
    const bool down = Random(2) == 1;
    for (int step : kNeighbours) {
      const int x = Random(kBlockColumns);
      const int y = Random(kBlockRows);
      const int cell = CellIndex(x, y);
      const std::uint8_t s = Cell(cell + step);
      if (down) {
        if (s > 0) SetCell(cell, s - 1);
      } else if (s < kCellMax) {
        SetCell(cell, s + 1);
      }
    }
  }
  rtl::NoteMark("PlasmaGrowthIterations", n - 1);
}

// Each cell of a quarter takes its neighbour toward the centre minus one, without a floor.
void Pull(int x, int y, int dx, int dy) {
  SetCell(CellIndex(x, y), static_cast<std::uint8_t>(Cell(CellIndex(x + dx, y + dy)) - 1));
}

void Collapse() {
  constexpr int kHalfColumns = kBlockColumns / 2;
  constexpr int kHalfRows = kBlockRows / 2;
  TickCount = 0;
  long passes = 0;
  while (TickCount < kCollapseTicks) {
    ++passes;
    int x = Random(kHalfColumns), y = Random(kHalfRows);
    Pull(x, y, 1, 1);
    x = Random(kHalfColumns) + kHalfColumns, y = Random(kHalfRows);
    Pull(x, y, -1, 1);
    x = Random(kHalfColumns) + kHalfColumns, y = Random(kHalfRows) + kHalfRows;
    Pull(x, y, -1, -1);
    x = Random(kHalfColumns), y = Random(kHalfRows) + kHalfRows;
    Pull(x, y, 1, -1);
  }
  rtl::NoteMark("PlasmaCollapseIterations", passes);
}

}  // namespace

void CoarsePlasma() {
  SetUpBlockPixelMode(true);

  // The palette is still black, so the seeds show only once it is loaded.
  for (int i = 0; i < kSeeds; ++i) {
    const auto v = static_cast<std::uint8_t>(Random(kSeedRange));
    const int x = Random(kBlockColumns);
    const int y = Random(kBlockRows);
    SetCell(CellIndex(x, y), v);
  }

  LoadCellPalette();

  Grow();
  Collapse();

  SetMode13h();
}
