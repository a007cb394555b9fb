#include "scenes/quotation_over_noise.h"

#include "driver/datastream.h"
#include "driver/random.h"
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

}  // namespace

void ShowQuotationOverNoise(std::span<const CaptionLine> lines) {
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
}

void ShimmerStep() {
  RotatePalette(kRotateFirst, kRotateLast);
  WaitRetrace(1);
}

void DissolveStep() {
  const int y = Random(kScreenHeight);
  const int x = Random(kScreenWidth);
  const std::uint16_t p = PixelOffset(x, y);
  if (GetPixel(kFrameBuffer, p) >= kFirstCaptionColour) {
    SetPixel(kFrameBuffer, p, GetPixel(Screen1, p));
  }
  if (y == kDissolveRow && x > kDissolveColumn) ShimmerStep();
}
