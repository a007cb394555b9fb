// Outward flow: the dark pixels of random Bank1 pictures are laid one after another onto the
// screen; between pictures random patches brighten and pixels all over the screen take the value
// of a pixel a few steps nearer the centre, so the image streams outward. At least eight seconds
// (400 ticks), ending with the picture step that passes them.
#include <algorithm>
#include <cstdint>

#include "banks/banks.h"
#include "core/random.h"
#include "core/timer.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"

namespace {

constexpr std::uint32_t kSceneTicks = 400;
constexpr int kPictures = 10;
constexpr int kStepsPerPicture = 25000;
constexpr int kBrightest = 14;

// Brightens a patch of the frame buffer by Random(3) per pixel, capped at 14.
void BrightenScreenPatch() {
  const int x0 = Random(280), y0 = Random(170), w = Random(40);
  for (int i = 0; i <= w; ++i) {
    const int h = Random(30);
    for (int j = 0; j <= h; ++j) {
      const std::uint16_t offset = PixelOffset(x0 + i, y0 + j);
      const int v = GetPixel(kFrameBuffer, offset) + Random(3);
      SetPixel(kFrameBuffer, offset, static_cast<std::uint8_t>(std::min(kBrightest, v)));
    }
  }
}

// Brightens a patch of the flow's source by a fixed amount. Columns past 319 fall on the next
// row; pixels below the last row of the screen are skipped.
void BrightenSourcePatch() {
  const int x0 = Random(280), y0 = Random(170), a = Random(3), w = Random(80);
  for (int i = 0; i <= w; ++i) {
    const int h = Random(60);
    for (int j = 0; j <= h; ++j) {
      const std::uint32_t offset = std::uint32_t(y0 + j) * kScreenWidth + std::uint32_t(x0 + i);
      if (offset >= kScreenBytes) continue;
      const auto at = static_cast<std::uint16_t>(offset);
      SetPixel(Screen2, at, static_cast<std::uint8_t>(std::min(kBrightest, GetPixel(Screen2, at) + a)));
    }
  }
}

// One flow update in a quadrant: the target takes the source pixel D steps nearer the centre.
void Flow(int x_base, int y_base, int sx, int sy) {
  const int x = x_base + Random(160);
  const int y = y_base + Random(100);
  const int d = Random(5);
  const std::uint16_t target = PixelOffset(x, y);
  if (GetPixel(kFrameBuffer, target) < kFirstCaptionColour) {
    SetPixel(kFrameBuffer, target, GetPixel(Screen2, PixelOffset(x + sx * d, y + sy * d)));
  }
}

}  // namespace

void OutwardFlow() {
  ClearScreen(kFrameBuffer, 0);
  ClearScreen(Screen1, 0);
  ClearScreen(Screen2, 0);
  ClearScreen(Screen3, 0);
  SetColorsFrom(PicturePalette, 0, 255);

  int previous = -1;
  TickCount = 0;
  do {
    const int p = RandomOtherThan(previous, kPictures);
    previous = p;
    BankToScreen(Bank1, p, Screen1);
    for (std::uint16_t i = 0; i < kScreenBytes; ++i) {
      const std::uint8_t v = GetPixel(Screen1, i);
      if (v < 10) SetPixel(kFrameBuffer, i, v);
    }
    WaitRetrace(1);
    CopyScreen(kFrameBuffer, Screen2);
    for (int n = 0; n < kStepsPerPicture; ++n) {
      if (n % 500 == 0) BrightenScreenPatch();
      if (n % 1000 == 0) BrightenSourcePatch();
      Flow(0, 0, +1, +1);      // top left
      Flow(0, 100, +1, -1);    // bottom left
      Flow(160, 100, -1, -1);  // bottom right
      Flow(160, 0, -1, +1);    // top right
    }
  } while (TickCount < kSceneTicks);
}
