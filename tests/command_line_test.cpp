// The two programs' command lines: a wrong one gets one line saying what is wrong, then where
// to look (the launcher) or the usage (the generator), and the usage-error code (64 for the
// launcher, 2 for the generator); a failed write leaves nothing behind at the output path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell.h"

namespace {

namespace fs = std::filesystem;

const std::string kKelvoran = std::string(KV_BINARY_DIR) + "/kelvoran";
const std::string kDatagen = std::string(KV_BINARY_DIR) + "/tools/datagen/kelvoran-datagen";

struct BadLine {
  const char* args;
  bool datagen;
  const char* first_line;
};

class WrongOptions : public testing::TestWithParam<BadLine> {};

TEST_P(WrongOptions, OneLineThenWhereToLook) {
  const BadLine& c = GetParam();
  const std::string exe = c.datagen ? kDatagen : kKelvoran;
  if (!fs::exists(exe)) GTEST_SKIP() << exe << " is not built";
  const ShellResult r = Shell(exe + " " + c.args);
  EXPECT_EQ(r.code, c.datagen ? 2 : 64) << r.out;
  const std::size_t eol = r.out.find('\n');
  ASSERT_NE(eol, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(0, eol), c.first_line);
  // The launcher's second and last line points to --help; the generator's short usage follows.
  if (c.datagen)
    EXPECT_EQ(r.out.compare(eol + 1, 7, "usage: "), 0) << r.out;
  else
    EXPECT_EQ(r.out.substr(eol + 1), "see kelvoran --help\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WrongOptions,
    testing::Values(BadLine{"--bogus", false, "kelvoran: unknown option \"--bogus\""},
                    BadLine{"--max-seconds soon", false,
                            "kelvoran: --max-seconds: want a positive number of seconds, got \"soon\""},
                    BadLine{"--data-dir", false, "kelvoran: --data-dir needs a value"},
                    BadLine{"--record-quality best", false,
                            "kelvoran: --record-quality: want archive, default or share, got \"best\""},
                    BadLine{"--record x.avi", false,
                            "kelvoran: --record: want a .mp4, .mkv or .mov file name, got \"x.avi\""},
                    BadLine{"--max-seconds 0x10", false,
                            "kelvoran: --max-seconds: want a positive number of seconds, got \"0x10\""},
                    BadLine{"", true, "kelvoran-datagen: no command given"},
                    BadLine{"frobnicate x", true, "kelvoran-datagen: unknown command \"frobnicate\""},
                    BadLine{"check", true, "kelvoran-datagen: check takes one file name"},
                    BadLine{"export only-one", true, "kelvoran-datagen: export takes a data file and a directory"}));

fs::path Scratch(const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("kv_cli_" + tag + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The data file cannot be renamed onto a directory: the temporary file goes, the directory stays.
TEST(SafeOutput, DatagenBuildLeavesNothingWhenTheTargetCannotBeReplaced) {
  if (!fs::exists(kDatagen)) GTEST_SKIP() << "kelvoran-datagen is not built";
  const fs::path dir = Scratch("build");
  fs::create_directories(dir / "target" / "inside");
  const ShellResult r = Shell(kDatagen + " build '" + (dir / "target").string() + "'");
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("kelvoran-datagen: cannot write " + (dir / "target").string()), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_directory(dir / "target" / "inside"));
  EXPECT_FALSE(fs::exists(dir / "target.tmp"));
  fs::remove_all(dir);
}

// A log that cannot be written stops the launcher before the show, and leaves no file.
TEST(SafeOutput, UnwritableLogRefusedBeforeTheRun) {
  if (!fs::exists(kKelvoran)) GTEST_SKIP() << "kelvoran is not built";
  const fs::path dir = Scratch("log");
  const fs::path log = dir / "missing-dir" / "reads.log";
  const ShellResult r = Shell(kKelvoran + " --headless --read-log '" + log.string() + "'");
  EXPECT_EQ(r.code, 73) << r.out;
  EXPECT_NE(r.out.find("kelvoran: " + log.string() + ": cannot write"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("answering"), std::string::npos) << r.out;  // the run never started
  EXPECT_FALSE(fs::exists(dir / "missing-dir"));
  // A writable one is written whole, with no temporary beside it, even when the run fails.
  const ShellResult run = Shell(kKelvoran + " --headless --data-dir '" + dir.string() + "' --read-log '" +
                                (dir / "reads.log").string() + "'");
  EXPECT_EQ(run.code, 2) << run.out;  // no data file there
  EXPECT_TRUE(fs::exists(dir / "reads.log"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
