// Line fans: in the 80x50 block-pixel mode two fans of 50 lines each are drawn every frame in
// six cycling colours over a dark red ground; the fans' anchors swing back and forth and the
// colours rotate through the palette every frame. About six seconds (300 ticks).
#include "scenes/line_fans.h"

#include <cstdint>
#include <cstdlib>

#include "core/timer.h"
#include "gfx/gfx.h"
#include "rtl/rtl.h"
#include "scenes/block_pixel_mode.h"
#include "scenes/scene_table.h"

namespace {

constexpr std::uint32_t kSceneTicks = 300;
constexpr int kLinesPerFan = 50;
constexpr int kFirstColour = 1, kLastColour = 6;
constexpr int kSwing = 20;  // the anchors swing over offsets 0..20 (overshooting by one)
constexpr std::uint8_t kGround = 1;

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

void DrawBlockLine(int x1, int y1, int x2, int y2, std::uint8_t colour) {
  const int dx = x2 - x1, dy = y2 - y1;
  const int diagonal_x = Sign(dx), diagonal_y = Sign(dy);
  int straight_x = Sign(dx), straight_y = 0;
  int longer = std::abs(dx), shorter = std::abs(dy);
  if (longer <= shorter) {
    straight_x = 0;
    straight_y = Sign(dy);
    longer = std::abs(dy);
    shorter = std::abs(dx);
  }
  int acc = longer / 2;
  for (int i = 0; i <= longer; ++i) {
    // 16-bit offsets: blocks outside the field land elsewhere in the 64 KiB window.
    SetPixel(kFrameBuffer, static_cast<std::uint16_t>(x1 + kBlockColumns * y1), colour);
    acc += shorter;
    if (acc >= longer) {
      acc -= longer;
      x1 += diagonal_x;
      y1 += diagonal_y;
    } else {
      x1 += straight_x;
      y1 += straight_y;
    }
  }
}

void LineFans() {
  SetUpBlockPixelMode(false);
  for (int i = 1; i <= 3; ++i) SetColor(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(12 * i), 0, 0);
  for (int i = 4; i <= 6; ++i) SetColor(static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>((6 - i) * 12), 0);
  SetColor(0, 0, 0, 0);
  ClearScreen(kFrameBuffer, kGround);

  int offset = 0, direction = 1, colour = kFirstColour;
  const auto next_colour = [&colour] {
    if (++colour > kLastColour) colour = kFirstColour;
  };
  TickCount = 0;
  do {
    for (int j = 1; j <= kLinesPerFan; ++j) {
      DrawBlockLine(offset, j, 79 - offset - j, 49, static_cast<std::uint8_t>(colour));
      next_colour();
    }
    for (int j = 1; j <= kLinesPerFan; ++j) {
      DrawBlockLine(offset + j, 0, 79 - offset, 49 - j, static_cast<std::uint8_t>(colour));
      next_colour();
    }
    offset += direction;
    if (offset > kSwing || offset < 0) direction = -direction;
    RotatePalette(kFirstColour, kLastColour);
    WaitRetrace(1);
  } while (TickCount < kSceneTicks);

  SetMode13h();
}
