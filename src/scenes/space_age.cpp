// Scene 2, the space age (about 18 seconds). Five pictures read from the data stream, each with
// a caption near the bottom woven on row by row in an interlaced order and woven off again; each
// new picture is blended into the one before by a palette cross-fade that needs no per-frame
// pixel work. The last picture flickers twenty times against a tinted negative and stays on
// screen for the next scene.
//
// Every picture uses colours 0-14. During a cross-fade a pixel holds old + 15 x new, and entry
// 15a + b walks from colour b (old) to colour a (new). While a caption is shown the picture
// lives in entries 240-254, so the caption colours 220-235 are free.
#include <cstdint>

#include "core/datastream.h"
#include "core/timer.h"
#include "gfx/cmp.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"
#include "scenes/word_table.h"

namespace {

constexpr int kFirstPicture = 39;  // pictures 39-43 of the data file
constexpr int kPictures = 5;

constexpr int kCaptionX = 10;
constexpr int kCaptionY = 160;  // the caption covers rows 160-186
constexpr int kWeaveRows = 16;  // even rows 160-190, then odd rows 191-161
constexpr int kCaptionFirst = 220;
constexpr int kCaptionLast = 235;
constexpr int kShiftedFirst = 240;  // second copy of the picture colours, 240-254

constexpr std::uint32_t kHoldTicks = 50;
constexpr int kFadeSteps = 64;
constexpr std::uint32_t kFadeStepTicks = 2;
constexpr int kFlickers = 20;
constexpr std::uint32_t kFlickerTicks = 2;

void ReadPicture(int n, std::uint16_t screen) {
  const std::uint16_t size = PictureSizes[kFirstPicture + n];
  ReadBlock(size);
  DecodeCmp(screen, size, true);
}

// The weave order: rows 160, 162, ..., 190, then 191, 189, ..., 161, one per retrace.
template <typename RowFn>
void Weave(RowFn row) {
  for (int k = 0; k < kWeaveRows; ++k) {
    row(kCaptionY + 2 * k);
    WaitRetrace(1);
  }
  for (int k = kWeaveRows - 1; k >= 0; --k) {
    row(kCaptionY + 1 + 2 * k);
    WaitRetrace(1);
  }
}

// Caption pixels (not 0) of Screen3 onto the frame buffer.
void RevealCaption() {
  Weave([](int y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::uint16_t p = PixelOffset(x, y);
      const std::uint8_t v = GetPixel(Screen3, p);
      if (v != 0) SetPixel(kFrameBuffer, p, v);
    }
  });
}

// Whole rows of `source` back onto the frame buffer, then the whole screen.
void EraseCaption(std::uint16_t source) {
  Weave([source](int y) {
    const auto p = static_cast<std::uint16_t>(y * kScreenWidth);
    rtl::Move(source, p, kFrameBuffer, p, kScreenWidth);
  });
  CopyScreen(source, kFrameBuffer);
}

void DrawCaption(int n) {
  ClearScreen(Screen3, 0);
  DrawBigText(Screen3, kCaptionX, kCaptionY, WordTable(kWordSpaceAge + n));
}

// Blends the picture on screen into the one decoded in Screen1 and moves it to 240-254.
void CrossFade() {
  BuildPairPalette(true);
  for (std::uint16_t p = 0; p < kScreenBytes; ++p) {
    const int v = GetPixel(kFrameBuffer, p) + kPictureColours * GetPixel(Screen1, p);
    SetPixel(kFrameBuffer, p, static_cast<std::uint8_t>(v));
  }
  for (int t = 0; t < kFadeSteps; ++t) {
    StepPairPalette(true);
    WaitRetrace(1);
    WaitTicks(kFadeStepTicks);
  }
  for (int i = 0; i < kPictureColours; ++i) {
    const std::uint8_t* rgb = SparePalette + 3 * i;
    SetColor(static_cast<std::uint8_t>(kShiftedFirst + i), rgb[0], rgb[1], rgb[2]);
  }
  for (std::uint16_t p = 0; p < kScreenBytes; ++p) {
    const int v = GetPixel(kFrameBuffer, p) / kPictureColours + kShiftedFirst;
    SetPixel(kFrameBuffer, p, static_cast<std::uint8_t>(v));
  }
}

void SetNegative() {
  for (int i = 1; i < kPictureColours; ++i) {
    const std::uint8_t* rgb = SparePalette + 3 * i;
    SetColor(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(63 - rgb[0]),
             static_cast<std::uint8_t>(63 - rgb[1]), static_cast<std::uint8_t>(53 - rgb[2]));
  }
}

}  // namespace

void SpaceAge() {
  ReadPicture(0, Screen2);
  CopyScreen(Screen2, kFrameBuffer);
  SetColorsFromText(kCaptionFirst, kCaptionLast);
  DrawCaption(0);
  RevealCaption();
  WaitTicks(kHoldTicks);
  EraseCaption(Screen2);

  for (int n = 1; n < kPictures; ++n) {
    // The picture on screen keeps its indices and now shows in the new palette until the DAC
    // has been read back into the pair palette.
    ReadPicture(n, Screen1);
    CrossFade();
    SetColorsFromText(kCaptionFirst, kCaptionLast);
    DrawCaption(n);
    RevealCaption();
    WaitTicks(kHoldTicks);
    SetColorsFrom(SparePalette, 0, kPictureColours - 1);
    // Each row copied back both removes the caption and returns the picture to 0-14.
    EraseCaption(Screen1);
  }

  for (int f = 0; f < kFlickers; ++f) {
    WaitRetrace(1);
    SetNegative();
    WaitRetrace(1);
    WaitTicks(kFlickerTicks);
    WaitRetrace(1);
    SetColorsFrom(SparePalette, 1, kPictureColours - 1);
    WaitRetrace(1);
    WaitTicks(kFlickerTicks);
  }
}
