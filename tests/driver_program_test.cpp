// The program driver end to end on a fixture data file: every start-up state with its message,
// cursor and restored screen, the Esc checks between scenes, the order of the data-file reads
// and the report of a short file.
#include <gtest/gtest.h>

#include <sstream>

#include "core/timer.h"
#include "driver/driver.h"
#include "files.h"
#include "gfx/gfx.h"
#include "logs.h"
#include "pc/cpu.h"
#include "pc/keyboard.h"
#include "pc/pit.h"
#include "program_rig.h"

namespace {

struct RunResult {
  int code = 0;
  std::string out;
  std::string reads;
  std::vector<std::string> before;  // text lines before the run
  std::vector<std::string> after;
  int column = 0, row = 0;  // cursor after the run (1-based)
  std::uint8_t state = 0;
  bool dac_restored = false;
  pc::FarPtr vector_before, vector_after;
  std::uint32_t divisor_after = 0;
};

const std::filesystem::path& FixtureDir() {
  static const std::filesystem::path dir = rig::WriteFixtureDataFile("driver");
  return dir;
}

RunResult RunProgram(pc::MachineConfig config, bool with_card = false) {
  rig::ProgramRig r(config, with_card);
  RunResult res;
  for (int row = 0; row < 25; ++row) res.before.push_back(rig::TextLine(r.machine, row));
  std::uint8_t dac_before[768];
  for (int i = 0; i < 256; ++i) GetDacColor(i, dac_before[i * 3], dac_before[i * 3 + 1], dac_before[i * 3 + 2]);
  res.vector_before = r.machine.cpu().GetVector(0x1C);
  rig::LogTo log(&res.reads);
  // The scenes have tests of their own; here the show is empty.
  SetShowScenes({});
  testing::internal::CaptureStdout();
  res.code = ProgramMain();
  ResetShowScenes();
  res.out = testing::internal::GetCapturedStdout();
  res.vector_after = r.machine.cpu().GetVector(0x1C);
  res.divisor_after = r.machine.pit().divisor();
  res.state = StartupState;
  for (int row = 0; row < 25; ++row) res.after.push_back(rig::TextLine(r.machine, row));
  res.column = rtl::WhereX();
  res.row = rtl::WhereY();
  res.dac_restored = true;
  for (int i = 0; i < 256; ++i) {
    std::uint8_t c[3];
    GetDacColor(i, c[0], c[1], c[2]);
    for (int k = 0; k < 3; ++k) res.dac_restored &= c[k] == dac_before[i * 3 + k];
  }
  return res;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The reads of the loading, in order: the strip, the font sheets, pictures 1-20, the mask,
// pictures 21-38.
std::vector<std::string> LoadingReads() {
  std::vector<std::string> out;
  for (int b = 1; b <= 43; ++b) {
    out.push_back(std::to_string(formats::BlockOffset(b)) + " " + std::to_string(formats::BlockSize(b)));
  }
  return out;
}

struct StartupCase {
  const char* name;
  std::uint32_t conventional_free;
  bool xms;
  std::uint16_t free_kb, largest_kb;
  std::uint16_t prompt_key;
  int state;
  const char* message;  // as echoed
};

void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

// What the terminal shows: the message, its last line ended.
std::string Echoed(const std::string& message) { return message.ends_with("\n") ? message : message + "\n"; }

class StartupStates : public testing::TestWithParam<StartupCase> {};

TEST_P(StartupStates, MessageCursorAndRestoredScreen) {
  const StartupCase& c = GetParam();
  pc::MachineConfig config = rig::Config(FixtureDir());
  config.conventional_free = c.conventional_free;
  config.xms_present = c.xms;
  config.xms_free_kb = c.free_kb;
  config.xms_largest_kb = c.largest_kb;
  config.keys = {rig::Key(0x1E61), rig::Key(0x3B00), rig::Key(rig::kEscKey), rig::Key(c.prompt_key)};
  const RunResult res = RunProgram(config);
  EXPECT_EQ(res.code, 0);
  EXPECT_EQ(res.state, c.state);
  EXPECT_EQ(res.out, Echoed(c.message));
  EXPECT_TRUE(res.dac_restored);
  EXPECT_EQ(res.vector_after, res.vector_before);
  // After a show the timer keeps the show's 50 Hz; a start-up failure never touched it.
  EXPECT_EQ(res.divisor_after, c.state == 0 ? 23863u : 65536u);

  // The user's screen is back, with the message written at the cursor the program found
  // (column 1 of row 5, below the DOS prompt).
  const std::vector<std::string> msg = Lines(c.message);
  for (int row = 0; row < 25; ++row) {
    if (row >= 4 && row < 4 + static_cast<int>(msg.size())) {
      EXPECT_EQ(res.after[row].substr(0, msg[row - 4].size()), msg[row - 4]) << row;
    } else {
      EXPECT_EQ(res.after[row], res.before[row]) << "row " << row + 1;
    }
  }
  const bool ends_with_break = std::string(c.message).ends_with("\n");
  EXPECT_EQ(res.row, 5 + static_cast<int>(msg.size()) - (ends_with_break ? 0 : 1));
  EXPECT_EQ(res.column, ends_with_break ? 1 : static_cast<int>(msg.back().size()) + 1);
}

constexpr std::uint32_t kStripBytes = 19840;
constexpr std::uint16_t kDigit2 = 0x0332;

const char kState0[] = "Now you know.";
const char kState1[] =
    "Insufficient base memory.Another 16 bytes needed.\n"
    "Reset the computer/remove unneeded TSR's from memory/use a memory manager.";
const char kState2[] =
    "No XMS driver found.\n"
    "Add the line \"DEVICE=C:\\DOS\\HIMEM.SYS\" to your CONFIG.SYS file/Use a memory\n"
    "manager such as QEMM.";
const char kState3[] =
    "Insufficient XMS memory.Another 1 Kb needed.\n"
    "Reset your computer/Remove XMS consuming drivers, like disk caching programs.\n";
const char kState4[] =
    "Could not allocate XMS memory.XMS memory blocks too small.\n"
    "Reset your computer.";
const char kState5[] =
    "SB AWE32 sound card detection error.\n"
    "Specify the correct base address found in the \"SET BLASTER\" line of the\n"
    "AUTOEXEC.BAT file, after the letter A/Type only the middle figure/\n"
    "Check if your soundcard works properly with a tracker or something/When\n"
    "requested press <Enter> to use the nosound option.You might need to reset\n"
    "the system now, if you still want to try to hear music.";

INSTANTIATE_TEST_SUITE_P(
    Driver, StartupStates,
    testing::Values(
        StartupCase{"HeapExactly300000Passes", 300000 + kStripBytes, true, 3050, 2375, rig::kEnterKey, 0, kState0},
        StartupCase{"HeapShortFails", 300000 + kStripBytes - 16, true, 3050, 2375, rig::kEnterKey, 1, kState1},
        StartupCase{"NoXmsDriver", 550000, false, 0, 0, rig::kEnterKey, 2, kState2},
        StartupCase{"Xms3049Fails", 550000, true, 3049, 3049, rig::kEnterKey, 3, kState3},
        StartupCase{"Largest2374Fails", 550000, true, 4000, 2374, rig::kEnterKey, 4, kState4},
        StartupCase{"DigitWithoutCard", 550000, true, 15360, 15360, kDigit2, 5, kState5}),
    [](const testing::TestParamInfo<StartupCase>& info) { return info.param.name; });

// Without music the loading reads every block up to the module, then skips the module in six
// reads; a digit with no card answering reads the same up to the pictures and nothing more.
TEST(Driver, ReadLogFollowsTheLayout) {
  pc::MachineConfig config = rig::Config(FixtureDir());
  config.keys = {rig::Key(rig::kEnterKey)};
  RunResult silent = RunProgram(config);
  std::vector<std::string> want = LoadingReads();
  std::uint32_t at = formats::BlockOffset(44);
  for (int i = 0; i < 5; ++i, at += 64000) want.push_back(std::to_string(at) + " 64000");
  want.push_back(std::to_string(at) + " 24692");
  const std::vector<std::string> got = Lines(silent.reads);
  ASSERT_GE(got.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + want.size()), want);

  config.keys = {rig::Key(kDigit2)};
  EXPECT_EQ(Lines(RunProgram(config).reads), LoadingReads());
}

// With a card at 220h the digit 2 loads the module, which ends at the same offset as the skip.
TEST(Driver, MusicRunReadsTheModuleAndEndsWhereTheSkipEnds) {
  const std::filesystem::path data = KV_TEST_DATA_DIR;
  if (!std::filesystem::exists(data / "kelvoran.dat")) GTEST_SKIP() << "no data file built";
  pc::MachineConfig config = rig::Config(data);
  config.keys = {rig::Key(kDigit2)};
  const RunResult music = RunProgram(config, true);
  EXPECT_EQ(music.state, 0);
  EXPECT_EQ(music.out, Echoed(kState0));
  EXPECT_TRUE(music.dac_restored);
  EXPECT_EQ(music.vector_after, music.vector_before);
  const std::vector<std::string> got = Lines(music.reads);
  const std::vector<std::string> loading = LoadingReads();
  ASSERT_GT(got.size(), loading.size());
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + loading.size()), loading);
  // The module's reads follow one another without a gap up to the first scene block.
  std::uint64_t at = formats::BlockOffset(44);
  for (std::size_t i = loading.size(); i < got.size(); ++i) {
    std::istringstream line(got[i]);
    std::uint64_t offset = 0, size = 0;
    line >> offset >> size;
    EXPECT_EQ(offset, at) << i;
    at = offset + size;
  }
  EXPECT_EQ(at, formats::BlockOffset(45));
}

TEST(Driver, ShortFileReportsTheBlockOnARestoredScreen) {
  const auto dir = rig::WriteFixtureDataFile("short", formats::BlockOffset(10) + 100);
  pc::MachineConfig config = rig::Config(dir);
  testing::internal::CaptureStderr();
  const RunResult res = RunProgram(config);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(res.code, 100);
  EXPECT_NE(err.find("Runtime error 100 at"), std::string::npos) << err;
  EXPECT_NE(err.find("block 10 (picture 6"), std::string::npos) << err;
  EXPECT_TRUE(res.dac_restored);
  for (int row = 0; row < 4; ++row) EXPECT_EQ(res.after[row], res.before[row]);
  EXPECT_NE(res.after[4].find("Runtime error 100 at"), std::string::npos) << res.after[4];
}

TEST(Driver, MissingFileEndsBeforeTouchingTheScreen) {
  const auto dir = kvtest::Fresh("kv_program_empty_dir");
  testing::internal::CaptureStderr();
  const RunResult res = RunProgram(rig::Config(dir));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(res.code, 2);
  for (int row = 0; row < 4; ++row) EXPECT_EQ(res.after[row], res.before[row]);
  std::filesystem::remove_all(dir);
}

// Esc is looked at only between scenes, one key per check.
std::vector<int> played;
rig::ProgramRig* current_rig = nullptr;
std::vector<std::uint16_t> keys_during[4];

template <int N>
void FakeScene(const SceneInputs&) {
  played.push_back(N);
  for (std::uint16_t ax : keys_during[N - 1]) current_rig->machine.keyboard().Push(ax);
}

const Scene kFakeScenes[] = {
    {1, "One", FakeScene<1>}, {2, "Two", FakeScene<2>}, {3, "Three", FakeScene<3>}, {21, "Last", FakeScene<4>}};

struct EscCase {
  const char* name;
  std::vector<std::uint16_t> keys[4];
  std::vector<int> played;
};

void PrintTo(const EscCase& c, std::ostream* os) { *os << c.name; }

class EscChecks : public testing::TestWithParam<EscCase> {};

TEST_P(EscChecks, BetweenScenes) {
  rig::ProgramRig r(rig::Config(FixtureDir()));
  current_rig = &r;
  played.clear();
  for (int i = 0; i < 4; ++i) keys_during[i] = GetParam().keys[i];
  PlayScenes(kFakeScenes);
  EXPECT_EQ(played, GetParam().played);
  current_rig = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Driver, EscChecks,
    testing::Values(EscCase{"NoKeys", {}, {1, 2, 3, 4}},
                    EscCase{"EscEndsAfterTheScene", {{rig::kEscKey}, {}, {}, {}}, {1}},
                    EscCase{"OtherKeyConsumed", {{0x1E61}, {}, {}, {}}, {1, 2, 3, 4}},
                    EscCase{"OneKeyPerCheck", {{0x1E61, rig::kEscKey}, {}, {}, {}}, {1, 2}},
                    EscCase{"ExtendedKeyTakesTwoChecks", {{0x3B00, rig::kEscKey}, {}, {}, {}}, {1, 2, 3}},
                    EscCase{"EscInLastSceneIgnored", {{}, {}, {}, {rig::kEscKey}}, {1, 2, 3, 4}}),
    [](const testing::TestParamInfo<EscCase>& info) { return info.param.name; });

}  // namespace
