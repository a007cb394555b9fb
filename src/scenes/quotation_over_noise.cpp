#include "scenes/quotation_over_noise.h"

#include "core/datastream.h"
#include "core/random.h"
#include "core/timer.h"
#include "gfx/cmp.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "scenes/scene_palette.h"

namespace {

constexpr std::uint16_t kPictureBytes = 64768;  // raw: palette and plain pixels
constexpr int kCaptionFirst = 220;
constexpr int kCaptionLast = 235;
constexpr std::uint8_t kRedEntry = 255;

constexpr std::uint16_t kNoiseRange = 100;
constexpr std::uint8_t kNoiseFirst = 27;  // noise takes 27-126
constexpr std::uint16_t kRotateFirst = 32;
constexpr std::uint16_t kRotateLast = 127;

constexpr int kDissolveRow = 100;  // a draw on this row right of column 170 also shimmers
constexpr int kDissolveColumn = 170;
constexpr std::uint32_t kShimmerTicks = 300;
constexpr std::uint32_t kDissolveTicks = 150;

// RotatePalette(32, 127), then WaitRetrace(1): entries 27-31 carry noise that never changes.
void ShimmerStep() {
  RotatePalette(kRotateFirst, kRotateLast);
  WaitRetrace(1);
}

// One dissolve draw: y, then x at random; a caption pixel (220 and above) on screen there takes
// Screen1's pixel, and a draw on row 100 right of column 170 also takes a ShimmerStep.
void DissolveStep() {
  const int y = Random(kScreenHeight);
  const int x = Random(kScreenWidth);
  const std::uint16_t p = PixelOffset(x, y);
  if (GetPixel(kFrameBuffer, p) >= kFirstCaptionColour) {
    SetPixel(kFrameBuffer, p, GetPixel(Screen1, p));
  }
  if (y == kDissolveRow && x > kDissolveColumn) ShimmerStep();
}

}  // namespace

void PlayQuotationOverNoise(std::span<const CaptionLine> lines) {
  ReadBlock(kPictureBytes);
  DecodeCmp(Screen2, kPictureBytes, true);
  SetColorsFromText(kCaptionFirst, kCaptionLast);
  SetColor(kRedEntry, 60, 0, 0);

  for (std::uint16_t p = 0; p < kScreenBytes; ++p) {
    if (GetPixel(Screen2, p) == 0) {
      SetPixel(Screen2, p, static_cast<std::uint8_t>(Random(kNoiseRange) + kNoiseFirst));
    }
  }
  CopyScreen(Screen2, Screen1);
  for (const CaptionLine& line : lines) DrawBigText(Screen2, line.x, line.y, line.text);
  CopyScreen(Screen2, kFrameBuffer);

  TickCount = 0;
  do {
    ShimmerStep();
  } while (TickCount < kShimmerTicks);

  TickCount = 0;
  do {
    DissolveStep();
  } while (TickCount < kDissolveTicks);
  CopyScreen(Screen1, kFrameBuffer);
}
