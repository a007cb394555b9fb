// The module loader: parses the "M.K." module from the data stream, converts every pattern cell
// into a note record the music interrupt only has to index, and streams samples 1-30 into the
// card's sample memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "formats/module.h"

struct SampleRecord {
  std::string Name;          // at most 20 characters
  std::uint16_t Length = 0;  // bytes
  std::int8_t Finetune = 0;  // -8..7
  std::uint8_t Volume = 0;
  std::int16_t LoopStart = 0;     // words from the start (signed, as converted)
  std::uint16_t LoopLength = 0;   // words
  std::uint32_t StartOffset = 0;  // word offset from SampleMemoryBase
};

// A converted pattern cell: four 16-bit fields, 8 bytes.
struct NoteRecord {
  std::uint16_t Sample;
  std::uint16_t Pitch;  // initial pitch, or NoNote
  std::uint16_t Effect;
  std::int16_t Attenuation;
};
static_assert(sizeof(NoteRecord) == 8);

inline constexpr std::uint16_t NoNote = formats::module::kNoNote;
inline constexpr std::uint32_t kPatternRecordBytes = 2048;                      // 64 rows x 4 channels x 8
inline constexpr std::uint32_t kPatternBufferBytes = 31 * kPatternRecordBytes;  // 63488

// Indexed by note k = 0..35.
extern const std::array<std::uint16_t, 36> PeriodTable;
extern const std::array<std::uint16_t, 36> PitchTable;

// Samples 1..31 (entry 0 unused).
extern std::array<SampleRecord, 32> SampleTable;
// Segment of the 63488-byte heap block of note records (0 when not allocated). Pattern p starts
// at p * 2048, row r (1..64) at + (r - 1) * 32, channel c (1..4) at + (c - 1) * 8.
extern std::uint16_t PatternBuffer;
extern std::uint8_t SongLength;
extern std::array<std::uint8_t, 129> OrderList;  // positions 1..128
extern std::uint8_t Speed;
extern std::uint16_t Tempo;
extern std::uint8_t HighestPattern;
extern std::uint32_t DramAddr;  // word address of the next upload

// The attenuation the loader derives from a cell's effect parameter.
using formats::module::AttenuationFor;
// The note record at (pattern 0.., row 1..64, channel 1..4) of PatternBuffer.
NoteRecord PatternNote(std::uint16_t pattern, std::uint16_t row, std::uint16_t channel);

void LoadModule();

void ResetModuleState();
