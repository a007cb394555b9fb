// A data file that is missing, cut short or cut while the show reads it: the run ends with the
// runtime's error report and its code, the detail names the file and the block, the user's text
// screen is back, and the checker names the same block and rule. One with bytes after the last
// block plays as the exact one does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/blocks.h"
#include "formats/check.h"
#include "host/run/frontend.h"
#include "host/run/run.h"
#include "logs.h"
#include "pc/machine.h"
#include "rtl/rtl.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const Bytes& GoodFile() {
  static const Bytes bytes = [] {
    std::ifstream in(fs::path(KV_TEST_DATA_DIR) / "kelvoran.dat", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

fs::path Dir(const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("kv_datafile_" + tag + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void Write(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Cuts the data file short once the program has made `after_reads` reads of it.
class Cutter : public host::FrontEnd {
 public:
  Cutter(fs::path file, std::uint32_t cut_to, std::size_t after_reads, const std::string& log)
      : file_(std::move(file)), cut_to_(cut_to), after_(after_reads), log_(log) {}
  bool Pace(pc::Nanos) override {
    if (after_ == 0 || done_) return true;
    std::size_t reads = 0;
    for (char c : log_) reads += c == '\n';
    if (reads >= after_) {
      fs::resize_file(file_, cut_to_);
      done_ = true;
    }
    return true;
  }

 private:
  fs::path file_;
  std::uint32_t cut_to_;
  std::size_t after_;
  const std::string& log_;
  bool done_ = false;
};

struct Outcome {
  int code = 0;
  std::string err;
  std::vector<std::string> before, after;  // the 25 text rows
};

std::vector<std::string> TextRows(pc::Machine& m) {
  std::vector<std::string> rows;
  for (int r = 0; r < 25; ++r) {
    std::string line;
    for (int c = 0; c < 80; ++c) line += static_cast<char>(m.memory().Read8(0xB8000 + (r * 80 + c) * 2));
    rows.push_back(line);
  }
  return rows;
}

Outcome Play(const fs::path& dir, std::uint32_t cut_to = 0, std::size_t after_reads = 0) {
  host::Options options;
  options.data_dir = dir;
  options.headless = true;
  options.pacing = host::Pacing::kUnpaced;
  options.profile = "fast";
  options.max_seconds = 600;
  std::string log;
  rig::LogOutput reads(&log, nullptr);
  host::Output* outputs[] = {&reads};
  Cutter frontend(dir / "kelvoran.dat", cut_to, after_reads, log);
  Outcome out;
  host::Pc pc(options);
  // Something of the user's on the text screen, to see it come back.
  const std::string prompt = "C:\\SHOW>kelvoran";
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    pc.machine().memory().Write8(0xB8000 + 2 * (80 * 2 + i), static_cast<std::uint8_t>(prompt[i]));
  }
  out.before = TextRows(pc.machine());
  testing::internal::CaptureStderr();
  out.code = host::RunProgram(pc, options, frontend, outputs);
  out.err = testing::internal::GetCapturedStderr();
  out.after = TextRows(pc.machine());
  return out;
}

// The user's text rows are back; only the report line, written at the cursor, is new.
void ExpectUserScreenBack(const Outcome& out, const std::string& report) {
  for (int row = 0; row < 25; ++row) {
    if (out.after[row] != out.before[row]) {
      EXPECT_NE(out.after[row].find(report), std::string::npos) << row << ": " << out.after[row];
    }
  }
  EXPECT_EQ(out.after[2].substr(0, 16), "C:\\SHOW>kelvoran");
}

TEST(DataFileErrors, MissingFileIsRuntimeErrorTwoNamingFileAndDirectory) {
  const fs::path dir = Dir("missing");
  const Outcome out = Play(dir);
  EXPECT_EQ(out.code, 2);
  EXPECT_NE(out.err.find("Runtime error 2 at"), std::string::npos) << out.err;
  EXPECT_NE(out.err.find("kelvoran.dat: file not found in " + dir.string()), std::string::npos) << out.err;
  ExpectUserScreenBack(out, "Runtime error 2 at");
  fs::remove_all(dir);
}

struct SizeCase {
  const char* name;
  std::int64_t size;     // bytes of the file (from the good one, cut or extended)
  const char* run_says;  // in the program's detail line
  int check_block;       // the block the checker names (0: the file as a whole)
  const char* check_says;
};

class WrongSize : public testing::TestWithParam<SizeCase> {};

TEST_P(WrongSize, EndsWithReadErrorAndCheckNamesTheSameBlock) {
  if (GoodFile().size() != formats::kDataFileSize) GTEST_SKIP() << "no data file built";
  const SizeCase& c = GetParam();
  Bytes file = GoodFile();
  file.resize(static_cast<std::size_t>(c.size), 0x5A);
  const fs::path dir = Dir(c.name);
  Write(dir / "kelvoran.dat", file);
  const Outcome out = Play(dir);
  EXPECT_EQ(out.code, 100);
  EXPECT_NE(out.err.find("Runtime error 100 at"), std::string::npos) << out.err;
  EXPECT_NE(out.err.find(std::string("kelvoran.dat: the file has ") + std::to_string(c.size) +
                         " bytes, the layout 3209458; " + c.run_says),
            std::string::npos)
      << out.err;
  ExpectUserScreenBack(out, "Runtime error 100 at");

  const formats::CheckResult r = formats::CheckDataFile(file);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.block, c.check_block);
  EXPECT_NE(r.message.find(c.check_says), std::string::npos) << r.message;
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WrongSize,
    testing::Values(
        SizeCase{"empty", 0,
                 "it is cut short in block 1 (identification, 573 bytes at offset 0), which holds only 0 of them", 1,
                 "file ends at 0, inside block 1"},
        SizeCase{"in_module", formats::BlockOffset(44) + 1000, "it is cut short in block 44 (", 44,
                 "file ends at 1308813, inside block 44"},
        SizeCase{"at_boundary", formats::BlockOffset(62), "it is cut short in block 62 (", 62, "inside block 62"},
        SizeCase{
            "one_short", formats::kDataFileSize - 1,
            "it is cut short in block 70 (zoom card 4, 5722 bytes at offset 3203736), which holds only 5721 of them",
            70, "inside block 70"}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// Cut while the banks load: the read that runs short is reported with its block, after the
// timer hook is gone and the user's text screen and colours are back.
TEST(DataFileErrors, CutDuringTheLoadRestoresTheScreenAndNamesTheBlock) {
  if (GoodFile().size() != formats::kDataFileSize) GTEST_SKIP() << "no data file built";
  const fs::path dir = Dir("cut");
  Write(dir / "kelvoran.dat", GoodFile());
  const std::uint32_t cut = formats::BlockOffset(30) + 10;
  const Outcome out = Play(dir, cut, 8);
  EXPECT_EQ(out.code, 100);
  EXPECT_NE(out.err.find("kelvoran.dat: block 30 ("), std::string::npos) << out.err;
  EXPECT_NE(out.err.find("read 10 of"), std::string::npos) << out.err;
  ExpectUserScreenBack(out, "Runtime error 100 at");
  fs::remove_all(dir);
}

// Bytes after the last block are never read: the run's reads and frames are those of the exact
// file. (The checker, which holds a file to the layout, still names them.)
TEST(DataFileErrors, TrailingBytesAreNeverRead) {
  if (GoodFile().size() != formats::kDataFileSize) GTEST_SKIP() << "no data file built";
  const fs::path dir = Dir("long");
  fs::create_directories(dir / "data");
  Bytes longer = GoodFile();
  longer.resize(longer.size() + 17, 0xA5);
  Write(dir / "data" / "kelvoran.dat", longer);
  auto run = [&](const fs::path& data, const std::string& tag) {
    host::Options options;
    options.data_dir = data;
    options.headless = true;
    options.profile = "fast";
    options.max_seconds = 12;
    options.frame_log = dir / (tag + ".frames");
    options.read_log = dir / (tag + ".reads");
    host::FrontEnd none;
    testing::internal::CaptureStderr();
    const int code = host::Run(options, none);
    testing::internal::GetCapturedStderr();
    auto slurp = [](const fs::path& p) {
      std::ifstream in(p, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    return std::pair{code, slurp(*options.read_log) + slurp(*options.frame_log)};
  };
  const auto exact = run(KV_TEST_DATA_DIR, "exact");
  const auto extended = run(dir / "data", "long");
  EXPECT_EQ(exact.first, host::kExitTimeLimit);
  EXPECT_EQ(extended.first, exact.first);
  EXPECT_GT(exact.second.size(), 1000u);
  EXPECT_TRUE(extended.second == exact.second);
  EXPECT_FALSE(formats::CheckDataFile(longer).ok);
  fs::remove_all(dir);
}

}  // namespace
