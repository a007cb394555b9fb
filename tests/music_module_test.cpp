// The module loader: cell conversion, the sample table, the upload into sample memory, the read
// sizes, and the modules it refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "music/module.h"
#include "music_fixture.h"

namespace {

using namespace music_fixture;

// The tested results fall from 184 at parameter 1 to 0 at 124 and go below zero from 128, while 0
// gives the same 33 as 64. A change to the conversion must keep the sign: the next test expects
// -24 for parameter 200.
TEST(ModuleLoader, AttenuationFromTheEffectParameter) {
  const std::vector<std::pair<int, int>> cases = {{0, 33},  {64, 33},  {65, 33},   {1, 184},   {10, 118},
                                                  {32, 67}, {48, 48},  {100, 11},  {120, 1},   {124, 0},
                                                  {127, 0}, {128, -1}, {200, -24}, {254, -37}, {255, -37}};
  for (auto [param, att] : cases) {
    EXPECT_EQ(AttenuationFor(static_cast<std::uint8_t>(param)), att) << "parameter " << param;
  }
}

// PutCell counts rows and channels from 0 but PatternNote counts both from 1, so the cell put at
// row 63, channel 3 is read back as (0, 64, 4). The expected reads are the 1084-byte header, one
// pattern of 64 rows x 4 channels x 4 bytes = 1024, and the 40-byte sample at 1084 + 1024 = 2108.
TEST(ModuleLoader, ConvertsCellsAndReadsOnePatternWhenTheLargestOrderIsZero) {
  ModulePlan plan;
  plan.samples = {SamplePlan{std::vector<std::uint8_t>(40, 1)}};
  PutCell(plan.patterns[0], 0, 0, fm::Cell{1, 428, 0xC, 0});
  // Sample number 0x12 has a digit in both nibbles, which the module format stores in separate
  // bytes of the cell. Period 113 is 23 semitones above 428, hence 0xCEA7 against 0xB000.
  PutCell(plan.patterns[0], 0, 1, fm::Cell{0x12, 113, 0x3, 200});
  PutCell(plan.patterns[0], 63, 3, fm::Cell{1, 0, 0, 0});
  PutCell(plan.patterns[0], 1, 2, fm::Cell{1, 427, 0, 0});  // another finetune's period
  Rig rig(Build(plan));
  LoadModule();
  const NoteRecord a = PatternNote(0, 1, 1);
  EXPECT_EQ(a.Sample, 1);
  EXPECT_EQ(a.Pitch, 0xB000);
  EXPECT_EQ(a.Effect, 0xC);
  EXPECT_EQ(a.Attenuation, 33);
  const NoteRecord b = PatternNote(0, 1, 2);
  EXPECT_EQ(b.Sample, 0x12);
  EXPECT_EQ(b.Pitch, 0xCEA7);
  EXPECT_EQ(b.Attenuation, -24);
  // A zero period and the near miss 427 both become NoNote; the loader must not round 427 to 428.
  EXPECT_EQ(PatternNote(0, 64, 4).Pitch, NoNote);
  EXPECT_EQ(PatternNote(0, 2, 3).Pitch, NoNote);
  EXPECT_EQ(HighestPattern, 0);
  EXPECT_EQ(Speed, 6);
  EXPECT_EQ(Tempo, 125);
  EXPECT_EQ(rig.reads, "0 1084\n1084 1024\n2108 40\n");
}

TEST(ModuleLoader, SampleTableOffsetsLoopsAndTheZeroedTail) {
  std::vector<std::uint8_t> ten(10), thirty(30);
  for (int i = 0; i < 10; ++i) ten[i] = static_cast<std::uint8_t>(0x10 + i);
  for (int i = 0; i < 30; ++i) thirty[i] = static_cast<std::uint8_t>(0x40 + i);
  ModulePlan plan;
  plan.samples = {SamplePlan{ten, 0, 7},     // loop from the start: a one-shot
                  SamplePlan{thirty, 3, 4},  // a real loop
                  SamplePlan{{}, 0, 1},      // empty
                  SamplePlan{std::vector<std::uint8_t>(20, 0x77), 0, 1}};
  Rig rig(Build(plan));
  LoadModule();
  EXPECT_EQ(SampleTable[1].Length, 10);
  // The planned loop of 7 words from word 0 is replaced: the start moves to 10 / 2 = 5, the
  // sample's end in words, and the length becomes 1. Sample 2 starts its loop at word 3, so its
  // values pass through unchanged.
  EXPECT_EQ(SampleTable[1].LoopStart, 5);
  EXPECT_EQ(SampleTable[1].LoopLength, 1);
  EXPECT_EQ(SampleTable[2].LoopStart, 3);
  EXPECT_EQ(SampleTable[2].LoopLength, 4);
  // Offsets advance by the length in bytes although they count words.
  EXPECT_EQ(SampleTable[1].StartOffset, 0u);
  EXPECT_EQ(SampleTable[2].StartOffset, 10u);
  EXPECT_EQ(SampleTable[3].StartOffset, 40u);
  EXPECT_EQ(SampleTable[4].StartOffset, 40u);
  // The plan has four samples, yet entry 5 gets an offset too: the running sum 10 + 30 + 0 + 20 =
  // 60, where DramAddr also ends. The empty sample adds nothing, so entries 3 and 4 share 40.
  EXPECT_EQ(SampleTable[5].StartOffset, 60u);
  EXPECT_EQ(DramAddr, SampleMemoryBase + 60);
  // 10 bytes: five words, nothing zeroed, two bytes to a word (low byte first).
  for (std::uint32_t w = 0; w < 5; ++w) {
    EXPECT_EQ(rig.chip().PeekDram(SampleMemoryBase + w), ten[2 * w] | (ten[2 * w + 1] << 8));
  }
  // 30 bytes: bytes 9-29 zeroed.
  const std::uint32_t s2 = SampleMemoryBase + 10;
  for (std::uint32_t w = 0; w < 4; ++w) {
    EXPECT_EQ(rig.chip().PeekDram(s2 + w), thirty[2 * w] | (thirty[2 * w + 1] << 8));
  }
  // The cleared range starts in the middle of this word: byte 8 stays in the low half and byte 9,
  // the high half, is zero.
  EXPECT_EQ(rig.chip().PeekDram(s2 + 4), thirty[8]);
  for (std::uint32_t w = 5; w < 15; ++w) EXPECT_EQ(rig.chip().PeekDram(s2 + w), 0) << w;
  // 20 bytes: all zeroed.
  for (std::uint32_t w = 0; w < 10; ++w) EXPECT_EQ(rig.chip().PeekDram(SampleMemoryBase + 40 + w), 0);
  // The empty sample read nothing.
  EXPECT_EQ(rig.reads, "0 1084\n1084 1024\n2108 10\n2118 30\n2148 20\n");
}

// This refusal prints to standard output and exits with code 0, while those in the next test use
// standard error and a nonzero code. The exit arrives as a thrown rtl::ProgramExit, so getting
// past LoadModule is the failure.
TEST(ModuleLoader, WrongSignatureStopsWithItsMessage) {
  for (const char* sig : {"M!K!", "FLT4", "8CHN", "abcd"}) {
    ModulePlan plan;
    plan.signature = sig;
    Rig rig(Build(plan));
    testing::internal::CaptureStdout();
    try {
      LoadModule();
      ADD_FAILURE() << sig << " was accepted";
    } catch (const rtl::ProgramExit& e) {
      EXPECT_EQ(e.code, 0);
    }
    EXPECT_NE(testing::internal::GetCapturedStdout().find("THE M.K.!"), std::string::npos) << sig;
  }
}

TEST(ModuleLoader, RefusesModulesTheBuffersCannotHold) {
  struct Case {
    const char* what;
    ModulePlan plan;
    // The value -1 leaves the module as Build wrote it; the first two cases rely on that default.
    int song_length = -1;  // written over the plan's, where set
  };
  ModulePlan pattern31;
  // The song length stays 1, so the entry 31 lies past the end of the song. Refusal is expected
  // even so, which means the order list has to be checked beyond the played positions.
  pattern31.orders = {0, 31};
  pattern31.patterns.resize(32);
  ModulePlan long_sample;
  long_sample.samples = {SamplePlan{std::vector<std::uint8_t>(64770, 0)}};
  for (const Case& c : {Case{"pattern 31", pattern31}, Case{"sample of 64770 bytes", long_sample},
                        Case{"a song of 129 positions", ModulePlan{}, 129}}) {
    std::vector<std::uint8_t> module = Build(c.plan);
    // In the module format the song length follows a 20-byte title and 31 sample headers of 30
    // bytes: 20 + 930 = 950.
    if (c.song_length >= 0) module[950] = static_cast<std::uint8_t>(c.song_length);
    Rig rig(module);
    testing::internal::CaptureStderr();
    try {
      LoadModule();
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const rtl::ProgramExit& e) {
      EXPECT_NE(e.code, 0) << c.what;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("music module"), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(PatternBuffer, 0) << c.what;
  }
}

}  // namespace
