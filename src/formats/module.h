// Layout of the four-channel 31-sample "M.K." tracker module: the 1084-byte header (title, 31
// sample headers, order list, signature), then the patterns, then the sample data in sample order.
// Shared by the program's loader and datagen's module writer. Header numbers are big-endian; a
// sample's length and loop points count 16-bit words.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "formats/picture.h"

namespace formats::module {

// --- Header -------------------------------------------------------------------------------------
inline constexpr std::size_t kTitleOffset = 0;
inline constexpr std::size_t kTitleSize = 20;

inline constexpr int kSampleCount = 31;
inline constexpr std::size_t kSampleHeadersOffset = 20;
inline constexpr std::size_t kSampleHeaderSize = 30;
// Field offsets inside one sample header.
inline constexpr std::size_t kSampleNameOffset = 0;
inline constexpr std::size_t kSampleNameSize = 22;
inline constexpr std::size_t kSampleLengthOffset = 22;      // u16 BE, words
inline constexpr std::size_t kSampleFinetuneOffset = 24;    // low nibble, signed
inline constexpr std::size_t kSampleVolumeOffset = 25;      // 0..64
inline constexpr std::size_t kSampleLoopStartOffset = 26;   // u16 BE, words
inline constexpr std::size_t kSampleLoopLengthOffset = 28;  // u16 BE, words (1: no loop)

// Offset of the header of sample s (1-based, 1..31).
constexpr std::size_t SampleHeaderOffset(int s) {
  return kSampleHeadersOffset + kSampleHeaderSize * static_cast<std::size_t>(s - 1);
}

inline constexpr std::size_t kSongLengthOffset = 950;
inline constexpr std::size_t kRestartOffset = 951;  // not read by the show's loader
inline constexpr std::size_t kOrderListOffset = 952;
inline constexpr int kOrderCount = 128;
inline constexpr std::size_t kSignatureOffset = 1080;
inline constexpr std::size_t kSignatureSize = 4;
inline constexpr char kSignature[] = "M.K.";
inline constexpr std::size_t kHeaderSize = 1084;
inline constexpr std::size_t kPatternDataOffset = kHeaderSize;

static_assert(SampleHeaderOffset(kSampleCount) + kSampleHeaderSize == kSongLengthOffset);
static_assert(kOrderListOffset + kOrderCount == kSignatureOffset);
static_assert(kSignatureOffset + kSignatureSize == kHeaderSize);

// --- Patterns -----------------------------------------------------------------------------------
inline constexpr int kRows = 64;
inline constexpr int kChannels = 4;
inline constexpr std::size_t kCellSize = 4;
inline constexpr std::size_t kRowSize = kChannels * kCellSize;
inline constexpr std::size_t kPatternSize = kRows * kRowSize;
static_assert(kPatternSize == 1024);

// Offset of a cell from the start of the pattern data (pattern 0-based, row 0..63, channel 0..3).
constexpr std::size_t CellOffset(int pattern, int row, int channel) {
  return static_cast<std::size_t>(pattern) * kPatternSize + static_cast<std::size_t>(row) * kRowSize +
         static_cast<std::size_t>(channel) * kCellSize;
}

// One pattern cell as stored in b0..b3:
//   b0 = sample high nibble | period bits 11-8, b1 = period bits 7-0,
//   b2 = sample low nibble << 4 | effect, b3 = effect parameter.
struct Cell {
  std::uint8_t sample = 0;   // 0 = none, 1..31
  std::uint16_t period = 0;  // 12 bits; 0 = no note
  std::uint8_t effect = 0;   // 0..15
  std::uint8_t param = 0;
  friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

constexpr std::array<std::uint8_t, 4> PackCell(const Cell& c) {
  return {static_cast<std::uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)),
          static_cast<std::uint8_t>(c.period & 0xFF),
          static_cast<std::uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)), c.param};
}

constexpr Cell UnpackCell(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return Cell{static_cast<std::uint8_t>((b0 & 0xF0) | (b2 >> 4)), static_cast<std::uint16_t>(((b0 & 0x0F) << 8) | b1),
              static_cast<std::uint8_t>(b2 & 0x0F), b3};
}

static_assert(UnpackCell(0x10, 0xD6, 0x2C, 0x7C) == Cell{0x12, 214, 0xC, 0x7C});
static_assert(PackCell(Cell{0x12, 214, 0xC, 0x7C}) == std::array<std::uint8_t, 4>{0x10, 0xD6, 0x2C, 0x7C});

// --- Notes --------------------------------------------------------------------------------------
// The 36 periods the show's player knows, three octaves from C-1 (856) to B-3 (113), finetune 0.
inline constexpr int kNoteCount = 36;
inline constexpr std::array<std::uint16_t, kNoteCount> kPeriodTable = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // C-1 .. B-1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // C-2 .. B-2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // C-3 .. B-3
};

// The chip's initial pitch for note k: 4096 per octave, 341 per semitone; C-3 (C000h) plays
// 11025 words a second.
constexpr std::uint16_t PitchForNote(int k) {
  return static_cast<std::uint16_t>(0xA000 + 0x1000 * (k / 12) + 0x155 * (k % 12));
}
inline constexpr std::uint16_t kNoNote = 64000;

// The chip attenuation (0.375 dB steps, signed; its low byte goes to the chip) the show's player
// derives from a cell's effect parameter, whatever the effect: 0 counts as 64.
inline std::int16_t AttenuationFor(std::uint8_t parameter) {
  const int x = parameter == 0 ? 64 : parameter;
  const int v = (x >> 1) + 2;
  return static_cast<std::int16_t>(std::trunc(((std::log(64.0 / v) * 20.0) * 16.0) / 6.0));
}

// Note index 0..35 of a period, or -1 when the table does not hold it.
constexpr int NoteForPeriod(std::uint16_t period) {
  for (int k = 0; k < kNoteCount; ++k) {
    if (kPeriodTable[static_cast<std::size_t>(k)] == period) return k;
  }
  return -1;
}

// --- Samples ------------------------------------------------------------------------------------
// Limits the show's loader relies on without testing them.
inline constexpr int kMaxPatternNumber = 30;                     // the pattern buffer holds 31 patterns
inline constexpr std::size_t kMaxSampleBytes = kPictureRawSize;  // the staging buffers' size (virtual screens)
inline constexpr std::uint32_t kMaxLengthWords = 32767;          // header length words below 32768
// Only samples 1..30 carry data; sample 31 is parsed but never read.
inline constexpr int kSamplesWithData = 30;

// The loader zeroes the last 21 bytes of every sample of 20 bytes or more (the last ten words and
// the upper byte of the word before), and starts the chip's loop this many words before the
// header's loop start (the loop end moves back by the same amount).
inline constexpr std::size_t kZeroedTailBytes = 21;
inline constexpr std::uint32_t kLoopShiftWords = 4;

}  // namespace formats::module
