// Scrolling monologue: with music on, the song first jumps to the music of the show's last part.
// Eleven lines of text scroll up one pixel row a frame over a background that changes to another
// Bank1 picture every frame (about 22 seconds); then for six seconds the dark pixels of random
// Bank1 pictures pile up into one picture, a red mask is stamped over its lower part and noise
// is scattered over every frame.
#include <cstdint>

#include "banks/banks.h"
#include "core/datastream.h"
#include "core/random.h"
#include "core/timer.h"
#include "gfx/cmp.h"
#include "gfx/fonts.h"
#include "gfx/gfx.h"
#include "music/module.h"
#include "music/sequencer.h"
#include "rtl/rtl.h"
#include "scenes/scene_palette.h"
#include "scenes/scene_table.h"
#include "scenes/word_table.h"

namespace {

constexpr char kEnterKey = 13;
constexpr std::uint16_t kSongJumpPosition = 49;
constexpr std::uint16_t kMaskBlob = 3544;
constexpr int kFirstLineEntry = kWordMonologue - 1;  // line s is word-table entry 16 + s
constexpr int kLastLine = 20;
constexpr int kLineRows = 30;  // rows 0-29 of a rendered line are fed in
constexpr std::uint16_t kEntryRow = 199;
constexpr std::uint32_t kFrameTicks = 2;
constexpr std::uint32_t kPileTicks = 300;
constexpr int kMaskTop = 160;
constexpr std::uint8_t kMaskColour = 254;
constexpr int kNoisePerFrame = 20000;
constexpr int kPictures = 10;

int previous_picture = -1;

void NextBackground() {
  const int p = RandomOtherThan(previous_picture, kPictures);
  previous_picture = p;
  BankToScreen(Bank1, p, Screen3);
}

void FeedRow(int row) {
  rtl::Move(Screen1, static_cast<std::uint16_t>(row * kScreenWidth), Screen2, kEntryRow * kScreenWidth, kScreenWidth);
}

void DrawLine(int s) { DrawBigText(Screen1, 5, 1, WordTable(kFirstLineEntry + s)); }

}  // namespace

void ScrollingMonologue(char prompt_key) {
  previous_picture = -1;
  if (prompt_key != kEnterKey) {
    // One update: the sequencer reads the three only at a row, from the timer interrupt.
    rtl::Cli();
    SequencerJumpTo(kSongJumpPosition);
    rtl::Sti();
  }
  ClearScreen(Screen1, 0);
  ClearScreen(kFrameBuffer, 0);
  ClearScreen(Screen2, 0);
  ClearScreen(Screen3, 0);
  SetColorsFrom(PicturePalette, 0, 255);
  SetColorsFromText(220, 240);

  int row = 0;
  ClearScreen(Screen2, 0);
  DrawLine(1);
  FeedRow(row);
  int s = 1;
  std::uint8_t* const text = rtl::RamPtr(Screen2);
  std::uint8_t* const frame = rtl::RamPtr(Screen3);
  do {
    NextBackground();
    rtl::Move(Screen2, kScreenWidth, Screen2, 0, kScreenBytes - kScreenWidth);
    if (++row == kLineRows) {
      ++s;
      rtl::FillChar(Screen1, 0, 40 * kScreenWidth, 0);
      DrawLine(s);
      row = 1;
    }
    FeedRow(row);
    // Charged a row at a time like the runtime's byte accesses: each pixel read, each one written.
    for (std::uint32_t row = 0; row < kScreenBytes; row += kScreenWidth) {
      std::uint32_t written = 0;
      for (std::uint32_t i = row; i < row + kScreenWidth; ++i) {
        if (text[i] != 0) {
          frame[i] = text[i];
          ++written;
        }
      }
      rtl::Charge(rtl::Cost::kRamByte, kScreenWidth + written);
    }
    WaitRetrace(1);
    CopyScreen(Screen3, kFrameBuffer);
    WaitTicks(kFrameTicks);
  } while (s < kLastLine);

  ClearScreen(Screen2, 0);
  ClearScreen(kFrameBuffer, 0);
  ReadBlock(kMaskBlob);
  DecodeCmp(Screen2, kMaskBlob, false);
  SetColor(kMaskColour, 45, 0, 0);
  SetColorsFrom(PicturePalette, 0, 14);

  std::uint8_t* const pile = rtl::RamPtr(Screen1);
  const std::uint8_t* const mask = rtl::RamPtr(Screen2);
  TickCount = 0;
  do {
    NextBackground();
    for (std::uint32_t row = 0; row < kScreenBytes; row += kScreenWidth) {
      std::uint32_t written = 0;
      for (std::uint32_t i = row; i < row + kScreenWidth; ++i) {
        if (frame[i] < 10) {
          pile[i] = frame[i];
          ++written;
        }
      }
      rtl::Charge(rtl::Cost::kRamByte, kScreenWidth + written);
    }
    for (std::uint32_t row = kMaskTop * kScreenWidth; row < kScreenBytes; row += kScreenWidth) {
      std::uint32_t written = 0;
      for (std::uint32_t i = row; i < row + kScreenWidth; ++i) {
        if (mask[i] != 0) {
          pile[i] = kMaskColour;
          ++written;
        }
      }
      rtl::Charge(rtl::Cost::kRamByte, kScreenWidth + written);
    }
    WaitRetrace(1);
    CopyScreen(Screen1, kFrameBuffer);
    WaitRetrace(1);
    for (int n = 0; n < kNoisePerFrame; ++n) {
      const int x = Random(kScreenWidth);
      const int y = Random(kScreenHeight);
      const std::uint16_t offset = PixelOffset(x, y);
      if (GetPixel(kFrameBuffer, offset) < kMaskColour) {
        SetPixel(kFrameBuffer, offset, static_cast<std::uint8_t>(Random(10)));
      }
    }
  } while (TickCount < kPileTicks);
}
