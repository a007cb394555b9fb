// The sequencer: row timing from the music timer, the walk through the order list, the note-on
// addresses it derives, and what the chip makes of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "music/sequencer.h"
#include "music_fixture.h"

namespace {

using namespace music_fixture;

// Runs the sequencer from the real timer or by calling MusicStep directly, then checks the song
// position variables, the port log, the voice registers and the rendered sound. Each test loads a
// module first, and those that step by hand also set the position variables themselves. This
// helper looks for the pointer port, which is written ahead of each register access, so timer
// writes do not count. The spaces around E22 keep a data value of 0E22h from matching.
bool TouchesChip(const std::vector<std::string>& log) {
  return std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.find(" E22 ") != std::string::npos; });
}

// Selects the register through the pointer port, then reads the low word and the high word two
// ports up. These accesses go over the same bus, so the tests detach their log before calling it.
std::uint32_t ReadVoiceDword(int reg, int voice) {
  rtl::OutPortW(AwePointerPort, static_cast<std::uint16_t>((reg << 5) | voice));
  const std::uint32_t lo = rtl::InPortW(AweBasePort);
  return lo | (std::uint32_t{rtl::InPortW(static_cast<std::uint16_t>(AweBasePort + 2))} << 16);
}

// Song position 1, pattern 0, one tick before row 1: the next MusicStep plays it.
void BeforeFirstRow() {
  SongPos = 1;
  SongPattern = 0;
  SongRow = 1;
  // At the default Speed of 6 a row plays on every sixth step, so 5 leaves one to go.
  RowTick = 5;
}

// The 200 bytes are 100 words, and the loop start of 0 makes the sample a one-shot.
ModulePlan OneNoteModule() {
  ModulePlan plan;
  plan.samples = {SamplePlan{std::vector<std::uint8_t>(200, 0x30), 0, 1}};
  PutCell(plan.patterns[0], 0, 0, fm::Cell{1, 214, 0, 0});
  return plan;
}

TEST(Sequencer, FirstRowSoundsOnTheSixthTick) {
  Rig rig(Build(OneNoteModule()));
  LoadModule();
  std::vector<std::string> log;
  rig.machine().bus().SetLog(&log);
  StartMusicTimer();
  EXPECT_EQ(SongPos, 1);
  EXPECT_EQ(SongRow, 1);
  EXPECT_EQ(RowTick, 0);
  // Starting the timer may write to ports, so the log is emptied before ticks are counted.
  log.clear();
  for (std::uint32_t tick = 1; tick <= 6; ++tick) {
    while (TickCount.value < tick) rtl::Idle();
    // The log keeps growing, so the check at tick 5 also covers the four ticks before it.
    EXPECT_EQ(TouchesChip(log), tick == 6) << "tick " << tick;
  }
  // The log is declared after the rig and destroyed before it, so it has to be detached here.
  rig.machine().bus().SetLog(nullptr);
  StopMusic();
  EXPECT_EQ(PatternBuffer, 0);
}

TEST(Sequencer, WalksTheOrderListAndWraps) {
  struct Case {
    std::uint8_t song_length;
    std::vector<std::uint8_t> orders;
    std::vector<std::uint16_t> patterns_heard;  // SongPattern after each pattern's 64 rows
  };
  // In the last case the song moves to position 2 (pattern 1), position 3 (pattern 0), then wraps
  // to position 1 (pattern 0). Lengths 0 and 1 both stay on position 1.
  const std::vector<Case> cases = {
      {2, {0, 1}, {1, 0, 1}},
      {1, {1, 0}, {1, 1, 1}},
      {0, {1, 0}, {1, 1, 1}},
      {3, {0, 1, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    ModulePlan plan;
    plan.song_length = c.song_length;
    plan.orders = c.orders;
    plan.patterns.resize(2);
    Rig rig(Build(plan));
    LoadModule();
    SongPos = 1;
    SongPattern = OrderList[1];
    SongRow = 1;
    RowTick = 0;
    for (std::uint16_t want : c.patterns_heard) {
      // The counter runs over ticks, not rows: 64 rows at Speed 6 are 384 steps, which bring
      // SongRow back to 1.
      for (int row = 0; row < 64 * Speed; ++row) MusicStep();
      EXPECT_EQ(SongRow, 1);
      EXPECT_EQ(SongPattern, want) << "song length " << int(c.song_length) << " pos " << SongPos;
    }
  }
}

TEST(Sequencer, EmptyRowWritesNothingAndOneShotNoteAddresses) {
  ModulePlan plan = OneNoteModule();
  plan.samples.insert(plan.samples.begin(), SamplePlan{std::vector<std::uint8_t>(64, 0x11), 8, 16});
  PutCell(plan.patterns[0], 0, 0, fm::Cell{2, 214, 0, 0});  // the one-shot, now sample 2
  PutCell(plan.patterns[0], 2, 3, fm::Cell{1, 428, 0, 32});
  Rig rig(Build(plan));
  LoadModule();
  BeforeFirstRow();
  MusicStep();  // row 1: the one-shot on voice 1
  // The first sample is 64 bytes long, and offsets advance by bytes, so the second starts 64 words
  // up.
  const std::uint32_t base = SampleMemoryBase + 64;
  EXPECT_EQ(ReadVoiceDword(6, 1) & 0xFFFFFF, base + 100 - 4);
  // The one-shot loops over a single word, so its end is one above its start: 100 + 1 - 4 = 97.
  EXPECT_EQ(ReadVoiceDword(7, 1) & 0xFFFFFF, base + 100 - 3);
  EXPECT_EQ(ReadVoiceDword(6, 1) >> 24, 0x7Fu);
  EXPECT_EQ(ReadVoiceDword(7, 1) >> 24, 0x0Au);

  std::vector<std::string> log;
  rig.machine().bus().SetLog(&log);
  for (int i = 0; i < 6; ++i) MusicStep();  // row 2: four empty cells
  // Stricter than TouchesChip: an empty row may not write to any port.
  EXPECT_TRUE(log.empty());
  for (int i = 0; i < 6; ++i) MusicStep();  // row 3: the looped sample on voice 4
  EXPECT_TRUE(TouchesChip(log));
  rig.machine().bus().SetLog(nullptr);
  EXPECT_EQ(ReadVoiceDword(6, 4) & 0xFFFFFF, SampleMemoryBase + 8 - 4);
  EXPECT_EQ(ReadVoiceDword(7, 4) & 0xFFFFFF, SampleMemoryBase + 8 + 16 - 4);
}

TEST(Sequencer, OneShotFallsSilentLoopKeepsSounding) {
  // A 2000-byte one-shot and a looped sample of non-zero words, each played once.
  for (bool looped : {false, true}) {
    std::vector<std::uint8_t> data(2000);
    // A square wave with a period of 8 words. The 400-word loop holds exactly 50 periods, so it
    // repeats without a jump.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = (i / 2) % 8 < 4 ? 0x40 : 0xC0;
    ModulePlan plan;
    plan.samples = {looped ? SamplePlan{data, 100, 400} : SamplePlan{data, 0, 1}};
    PutCell(plan.patterns[0], 0, 0, fm::Cell{1, 214, 0, 0});
    Rig rig(Build(plan));
    LoadModule();
    BeforeFirstRow();
    // Rendering up to the present first makes the audio size mark the frame where the note starts.
    rig.Flush();
    const std::size_t from = rig.audio.size() / 2;
    MusicStep();
    rig.machine().clock().AdvanceTo(rig.machine().clock().Now() + 3 * pc::kNanosPerSecond);
    rig.Flush();
    auto rms = [&](std::size_t a, std::size_t b) {
      double s = 0;
      // The sound is interleaved stereo, so 2 * i picks the first channel of each frame.
      for (std::size_t i = a; i < b; ++i) s += double(rig.audio[2 * i]) * rig.audio[2 * i];
      return std::sqrt(s / double(b - a));
    };
    const double early = rms(from + 500, from + 1500);
    // From 2.5 s after the note to 10 frames short of 3 s, a margin for rounding at the end of the
    // rendered audio.
    const double late = rms(from + 44100 * 5 / 2, from + 44100 * 3 - 10);
    EXPECT_GT(early, 500.0) << looped;
    if (looped) {
      EXPECT_NEAR(20 * std::log10(late / early), 0.0, 1.5) << "a loop keeps its level";
    } else {
      EXPECT_LT(late, 2.0) << "a one-shot falls silent";
    }
  }
}

}  // namespace
