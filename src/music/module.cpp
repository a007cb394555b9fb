// The module loader. The pattern conversion is done once here so that the music interrupt only
// indexes a table; the samples go to the card as one word stream each after a single register
// select. The 8-bit sample data are not converted: each word of sample memory holds two
// consecutive bytes of the module's sample, and each sample's offset advances by its length in
// bytes although sample memory counts words (so every sample is followed by an empty gap).
#include "music/module.h"

#include <cstring>
#include <string>

#include "core/datastream.h"
#include "core/screens.h"
#include "music/awe.h"
#include "music/sequencer.h"
#include "rtl/rtl.h"

namespace fm = formats::module;

static constexpr std::array<std::uint16_t, 36> MakePitchTable() {
  std::array<std::uint16_t, 36> t{};
  for (int k = 0; k < 36; ++k) t[k] = fm::PitchForNote(k);
  return t;
}

const std::array<std::uint16_t, 36> PeriodTable = fm::kPeriodTable;
const std::array<std::uint16_t, 36> PitchTable = MakePitchTable();

std::array<SampleRecord, 32> SampleTable{};
std::uint16_t PatternBuffer = 0;
std::uint8_t SongLength = 0;
std::array<std::uint8_t, 129> OrderList{};
std::uint8_t Speed = 6;
std::uint16_t Tempo = 125;
std::uint8_t HighestPattern = 0;
std::uint32_t DramAddr = 0;

namespace {

std::uint16_t BigEndianWord(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// A module the show's buffers cannot hold ends the program with a message instead of overrunning
// the pattern buffer or the staging blocks.
[[noreturn]] void RefuseModule(const std::string& what) { rtl::RunError(100, "kelvoran.dat, music module: " + what); }

}  // namespace

NoteRecord PatternNote(std::uint16_t pattern, std::uint16_t row, std::uint16_t channel) {
  const std::uint32_t off =
      std::uint32_t{pattern} * kPatternRecordBytes + (std::uint32_t{row} - 1) * 32 + (std::uint32_t{channel} - 1) * 8;
  NoteRecord n{};
  if (PatternBuffer == 0 || off + sizeof(NoteRecord) > kPatternBufferBytes) {
    n.Pitch = NoNote;
    return n;
  }
  std::memcpy(&n, rtl::RamPtr(PatternBuffer) + off, sizeof n);
  return n;
}

void LoadModule() {
  Speed = 6;
  RowTick = 6;
  Tempo = 125;

  ReadBlock(Screen1, fm::kHeaderSize);
  const std::uint8_t* h = rtl::RamPtr(Screen1);

  if (std::memcmp(h + fm::kSignatureOffset, fm::kSignature, fm::kSignatureSize) != 0) {
    rtl::TextMode(rtl::kCo80);
    rtl::SetEcho(true);
    rtl::WriteLn("THE M.K.!");
    rtl::Halt(0);
  }

  for (auto& s : SampleTable) s = SampleRecord{};
  for (int s = 1; s <= fm::kSampleCount; ++s) {
    const std::uint8_t* sh = h + fm::SampleHeaderOffset(s);
    SampleRecord& r = SampleTable[s];
    for (std::size_t i = 0; i < fm::kSampleNameSize; ++i) {
      if (r.Name.size() < 20) r.Name.push_back(static_cast<char>(sh[fm::kSampleNameOffset + i]));
    }
    const std::uint16_t length_words = BigEndianWord(sh + fm::kSampleLengthOffset);
    r.Length = static_cast<std::uint16_t>(length_words * 2);
    const auto fine = static_cast<std::int8_t>(sh[fm::kSampleFinetuneOffset]);
    r.Finetune = static_cast<std::int8_t>(fine > 7 ? fine - 16 : fine);
    r.Volume = sh[fm::kSampleVolumeOffset];
    const auto a =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(BigEndianWord(sh + fm::kSampleLoopStartOffset) * 2));
    const auto q = static_cast<std::uint16_t>(BigEndianWord(sh + fm::kSampleLoopLengthOffset) * 2);
    if (a == 0) {
      // Loops from the very start play as one-shots: circle on one word of the silenced tail.
      r.LoopStart = static_cast<std::int16_t>(r.Length >> 1);
      r.LoopLength = 1;
    } else {
      r.LoopStart = static_cast<std::int16_t>(a / 2);
      r.LoopLength = static_cast<std::uint16_t>(q >> 1);
    }
    if (s <= fm::kSamplesWithData) {
      if (length_words > fm::kMaxLengthWords) {
        RefuseModule("sample " + std::to_string(s) + " has a length word of " + std::to_string(length_words) +
                     " (at most 32767)");
      }
      if (r.Length > fm::kMaxSampleBytes) {
        RefuseModule("sample " + std::to_string(s) + " is " + std::to_string(r.Length) + " bytes long (at most 64768)");
      }
    }
  }

  SongLength = h[fm::kSongLengthOffset];
  // The sequencer steps through the order list up to the song length: past 128 it would read
  // beyond the list.
  if (SongLength > fm::kOrderCount) {
    RefuseModule("the song is " + std::to_string(SongLength) + " positions long (at most 128)");
  }
  HighestPattern = 0;
  for (int i = 1; i <= fm::kOrderCount; ++i) {
    OrderList[i] = h[fm::kOrderListOffset + i - 1];
    if (OrderList[i] > HighestPattern) HighestPattern = OrderList[i];
  }
  if (HighestPattern > fm::kMaxPatternNumber) {
    RefuseModule("the order list names pattern " + std::to_string(HighestPattern) + " (at most 30)");
  }

  PatternBuffer = rtl::GetMem(kPatternBufferBytes);

  const auto pattern_bytes = static_cast<std::uint16_t>((HighestPattern + 1) * fm::kPatternSize);
  ReadBlock(Screen1, pattern_bytes);
  const std::uint8_t* cells = rtl::RamPtr(Screen1);
  std::uint8_t* records = rtl::RamPtr(PatternBuffer);
  for (int p = 0; p <= HighestPattern; ++p) {
    for (int r = 0; r < fm::kRows; ++r) {
      for (int c = 0; c < fm::kChannels; ++c) {
        const std::uint8_t* b = cells + fm::CellOffset(p, r, c);
        const fm::Cell cell = fm::UnpackCell(b[0], b[1], b[2], b[3]);
        const int k = fm::NoteForPeriod(cell.period);
        const NoteRecord n{cell.sample, k < 0 ? NoNote : PitchTable[k], cell.effect, AttenuationFor(cell.param)};
        std::memcpy(records + std::size_t(p) * kPatternRecordBytes + std::size_t(r) * 32 + std::size_t(c) * 8, &n,
                    sizeof n);
      }
    }
  }

  DramAddr = SampleMemoryBase;
  SampleTable[1].StartOffset = 0;
  for (int s = 1; s <= fm::kSamplesWithData; ++s) {
    const std::uint16_t length = SampleTable[s].Length;
    if (length != 0) {
      ReadBlock(Screen1, length);
      rtl::Move(Screen1, 0, Screen3, 0, length);
    }
    AweOpenDram(0);
    AweWriteDword(awe::kSmalw, DramAddr);
    const std::uint32_t n = length >> 1;
    std::uint8_t* staged = rtl::RamPtr(Screen3);
    if (2 * n >= 20) {
      std::memset(staged + 2 * n - 20 - (2 * n > 20 ? 1 : 0), 0, 2 * n > 20 ? 21 : 20);
    }
    if (n > 0) {
      rtl::OutPortW(AwePointerPort, awe::PointerValue(awe::kSmld));
      const auto data1 = static_cast<std::uint16_t>(AweBasePort + 0x400);
      for (std::uint32_t i = 0; i < n; ++i) {
        rtl::OutPortW(data1, static_cast<std::uint16_t>(staged[2 * i] | (staged[2 * i + 1] << 8)));
      }
    }
    AweCloseDram();
    DramAddr += length;
    if (s + 1 < static_cast<int>(SampleTable.size())) {
      SampleTable[s + 1].StartOffset = SampleTable[s].StartOffset + length;
    }
  }
}

void ResetModuleState() {
  for (auto& s : SampleTable) s = SampleRecord{};
  PatternBuffer = 0;
  SongLength = 0;
  OrderList.fill(0);
  Speed = 6;
  Tempo = 125;
  HighestPattern = 0;
  DramAddr = 0;
}
