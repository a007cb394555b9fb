// Where the launcher's outputs go: a regular file through a temporary beside it, a device
// straight, a symbolic link through to the file it names; no two outputs on one file and none
// on the data file; every write and the close checked; an interrupt leaves nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/outputs/output_file.h"
#include "host/run/frontend.h"
#include "host/run/options.h"
#include "host/run/run.h"

namespace {

namespace fs = std::filesystem;

fs::path Fresh(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputFile, ARegularFileChangesOnlyWhenCommitted) {
  const fs::path dir = Fresh("kv_output_regular");
  const fs::path target = dir / "out.txt";
  Put(target, "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string error;
  {
    host::OutputFile out;
    ASSERT_TRUE(out.Open(target, error)) << error;
    EXPECT_FALSE(out.direct());
    std::fputs("new", out.file());
    EXPECT_EQ(Slurp(target), "old");
    EXPECT_EQ(Entries(dir).size(), 2u);  // the temporary beside it
  }                                      // dropped unfinished
  EXPECT_EQ(Slurp(target), "old");
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.txt"});
  host::OutputFile out;
  ASSERT_TRUE(out.Open(target, error)) << error;
  std::fputs("new", out.file());
  ASSERT_TRUE(out.Commit(error)) << error;
  EXPECT_EQ(Slurp(target), "new");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"out.txt"});
}

TEST(OutputFile, ALinkIsWrittenThroughAndKept) {
  const fs::path dir = Fresh("kv_output_link");
  Put(dir / "real.txt", "old");
  fs::create_symlink("real.txt", dir / "link.txt");
  fs::create_symlink("missing.txt", dir / "dangling.txt");
  std::string error;
  for (const char* name : {"link.txt", "dangling.txt"}) {
    host::OutputFile out;
    ASSERT_TRUE(out.Open(dir / name, error)) << error;
    std::fputs(name, out.file());
    ASSERT_TRUE(out.Commit(error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
  }
  EXPECT_EQ(Slurp(dir / "real.txt"), "link.txt");
  EXPECT_EQ(Slurp(dir / "missing.txt"), "dangling.txt");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"dangling.txt", "link.txt", "missing.txt", "real.txt"}));
}

TEST(OutputFile, DevicesAreWrittenStraightAndEveryWriteIsChecked) {
  std::string error;
  host::OutputFile null;
  ASSERT_TRUE(null.Open("/dev/null", error)) << error;
  EXPECT_TRUE(null.direct());
  std::fputs("nothing", null.file());
  EXPECT_TRUE(null.Commit(error)) << error;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  host::OutputFile full;
  ASSERT_TRUE(full.Open("/dev/full", error)) << error;
  std::fputs("no room", full.file());
  EXPECT_FALSE(full.Commit(error));
  EXPECT_NE(error.find("writing /dev/full failed"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_character_file("/dev/full"));

  const fs::path dir = Fresh("kv_output_bad");
  host::OutputFile bad;
  EXPECT_FALSE(bad.Open(dir, error));
  EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
  EXPECT_FALSE(bad.Open(dir / "missing" / "x.txt", error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  EXPECT_TRUE(Entries(dir).empty());
}

TEST(OutputFile, SameFileSeesThroughLinksAndNames) {
  const fs::path dir = Fresh("kv_output_same");
  Put(dir / "a", "a");
  fs::create_symlink("a", dir / "soft");
  fs::create_hard_link(dir / "a", dir / "hard");
  EXPECT_TRUE(host::SameFile(dir / "a", dir / "soft"));
  EXPECT_TRUE(host::SameFile(dir / "a", dir / "hard"));
  EXPECT_TRUE(host::SameFile(dir / "a", dir / "x" / ".." / "a"));
  EXPECT_TRUE(host::SameFile(dir / "new", dir / "." / "new"));  // neither exists yet
  EXPECT_FALSE(host::SameFile(dir / "a", dir / "new"));
}

host::Options Parse(std::vector<std::string> args) {
  std::vector<const char*> argv{"kelvoran", "--headless", "--data-dir", KV_TEST_DATA_DIR, "--keys", "enter"};
  for (const auto& a : args) argv.push_back(a.c_str());
  std::string error;
  auto o = host::ParseOptions(static_cast<int>(argv.size()), argv.data(), error);
  EXPECT_TRUE(o) << error;
  return o.value_or(host::Options{});
}

// Counts the frames it is shown; sends itself a signal at an emulated time.
struct Watcher : host::FrontEnd {
  int frames = 0;
  int signal = 0;
  pc::Nanos at = 0;
  void OnFrame(const pc::vga::Frame&) override { ++frames; }
  bool Pace(pc::Nanos now) override {
    if (signal && now >= at) {
      ::raise(signal);
      signal = 0;
    }
    return true;
  }
};

struct Ran {
  int code;
  std::string err;
  int frames;
};

Ran RunWith(const host::Options& options, Watcher watcher = {}) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int code = host::Run(options, watcher);
  testing::internal::GetCapturedStdout();
  return {code, testing::internal::GetCapturedStderr(), watcher.frames};
}

// Every kind of output, all in `dir`.
std::vector<std::string> AllOutputs(const fs::path& dir) {
  return {"--wav",           (dir / "a.wav").string(),     "--frame-log",  (dir / "frames.txt").string(),
          "--read-log",      (dir / "reads.txt").string(), "--scene-log",  (dir / "scenes.txt").string(),
          "--mark-log",      (dir / "marks.txt").string(), "--screenshot", "0.5:" + (dir / "shot.png").string(),
          "--contact-sheet", (dir / "sheet.png").string()};
}

TEST(LauncherOutputs, AnInterruptWritesNothingAndLeavesNoTemporary) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const fs::path dir = Fresh("kv_outputs_interrupt");
    Put(dir / "a.wav", "old");
    auto args = AllOutputs(dir);
    args.insert(args.end(), {"--max-seconds", "30"});
    Watcher w;
    w.signal = sig;
    w.at = 2'000'000'000;  // after the screenshot's moment
    const Ran r = RunWith(Parse(args), w);
    EXPECT_EQ(r.code, host::kExitInterrupted) << sig << r.err;
    EXPECT_NE(r.err.find("interrupted; no output written"), std::string::npos) << r.err;
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"a.wav"}) << sig;
    EXPECT_EQ(Slurp(dir / "a.wav"), "old");
  }
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGHUP, SIG_DFL);
}

TEST(LauncherOutputs, CollisionsAndUnwritableTargetsAreRefusedBeforeTheRun) {
  const fs::path dir = Fresh("kv_outputs_refused");
  // A data directory of its own, so that a failure here cannot harm the build's data file.
  const fs::path data = dir / "data";
  fs::create_directories(data);
  fs::copy_file(fs::path(KV_TEST_DATA_DIR) / "kelvoran.dat", data / "kelvoran.dat");
  fs::create_symlink("data/kelvoran.dat", dir / "link.dat");
  const std::string data_bytes = Slurp(data / "kelvoran.dat");
  const std::string x = (dir / "x.txt").string();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  } cases[] = {
      {{"--wav", x, "--frame-log", x}, host::kExitUsage, "--wav and --frame-log both write"},
      {{"--screenshot", "1:" + x + ".png", "--screenshot", "2:" + x + ".png"}, host::kExitUsage, "both write"},
      {{"--read-log", x, "--scene-log", (dir / "." / "x.txt").string()}, host::kExitUsage, "both write"},
      {{"--wav", (data / "kelvoran.dat").string()}, host::kExitUsage, "is the data file the program reads"},
      {{"--scene-log", (dir / "link.dat").string()}, host::kExitUsage, "is the data file the program reads"},
      {{"--scene-log", x, "--mark-log", x}, host::kExitUsage, "--scene-log and --mark-log both write"},
      {{"--screenshot", "100:" + (dir / "nodir" / "x.png").string()}, host::kExitOutput, "cannot write"},
      {{"--frame-log", dir.string()}, host::kExitOutput, "is a directory"},
      {{"--record", (dir / "nodir" / "x.mp4").string()}, host::kExitOutput, "cannot write"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--data-dir", data.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran r = RunWith(Parse(args));
    EXPECT_EQ(r.code, c.code) << c.args[1] << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.frames, 0) << c.args[1];  // refused before the run
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"data", "link.dat"})) << c.args[1];
  }
  EXPECT_TRUE(Slurp(data / "kelvoran.dat") == data_bytes);
}

// A write that fails during the run is reported and decides the exit code, also over the time
// limit; devices and links stay what they were.
TEST(LauncherOutputs, FailedWritesWinAndDevicesAndLinksStay) {
  for (const char* option : {"--frame-log", "--wav", "--read-log"}) {
    const Ran r = RunWith(Parse({option, "/dev/full", "--max-seconds", "1"}));
    EXPECT_EQ(r.code, host::kExitOutput) << option << r.err;
    EXPECT_NE(r.err.find("/dev/full"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
  const fs::path dir = Fresh("kv_outputs_devices");
  Put(dir / "real.txt", "old");
  fs::create_symlink("real.txt", dir / "scenes.txt");
  const Ran r = RunWith(Parse({"--frame-log", "/dev/null", "--wav", "/dev/stdout", "--scene-log",
                               (dir / "scenes.txt").string(), "--max-seconds", "3.5"}));
  EXPECT_EQ(r.code, host::kExitTimeLimit) << r.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_symlink(dir / "scenes.txt"));
  EXPECT_NE(Slurp(dir / "real.txt").find(" TitleCards\n"), std::string::npos) << Slurp(dir / "real.txt");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"real.txt", "scenes.txt"}));
}

// The mark log: every mark in time order, each at the moment the program sets it. The loading
// screen's logo marks each BIOS tick with the next frame of its strip, the sequencer each row.
TEST(LauncherOutputs, TheMarkLogHoldsEveryMarkAtItsTime) {
  const fs::path dir = Fresh("kv_outputs_marks");
  const std::string file = (dir / "marks.txt").string();
  std::vector<const char*> argv{"kelvoran", "--headless", "--data-dir", KV_TEST_DATA_DIR, "--keys",
                                "2",        "--mark-log", file.c_str(), "--max-seconds",  "4"};
  std::string error;
  const auto options = host::ParseOptions(static_cast<int>(argv.size()), argv.data(), error);
  ASSERT_TRUE(options) << error;
  const Ran r = RunWith(*options);
  ASSERT_EQ(r.code, host::kExitTimeLimit) << r.err;
  struct Mark {
    double at;
    std::string name;
    long value;
  };
  std::vector<Mark> marks;
  std::istringstream in(Slurp(file));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Mark m;
    std::string seconds;
    ASSERT_TRUE(words >> seconds >> m.name >> m.value) << line;
    ASSERT_EQ(seconds.size() - seconds.find('.'), 7u) << line;  // microseconds
    m.at = std::stod(seconds);
    if (!marks.empty()) {
      EXPECT_GE(m.at, marks.back().at) << line;
    }
    marks.push_back(m);
  }
  auto of = [&](const std::string& name) {
    std::vector<Mark> out;
    for (const Mark& m : marks)
      if (m.name == name) out.push_back(m);
    return out;
  };
  const double bios_tick = 65536 / 1193182.0;
  const struct {
    std::string name;
    long first;    // the first value
    double apart;  // seconds from one to the next
    std::size_t least;
  } cases[] = {{"LogoFrame", 1, bios_tick, 5}, {"MusicRow", 1, 0.12, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Mark> seen = of(c.name);
    ASSERT_GE(seen.size(), c.least);
    EXPECT_EQ(seen.front().value, c.first);
    for (std::size_t i = 1; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].value, seen[i - 1].value + 1);
      EXPECT_NEAR(seen[i].at - seen[i - 1].at, c.apart, 0.001);
    }
  }
  // The logo stops when the show starts; the first row sounds on the timer's sixth tick.
  const std::vector<Mark> timer = of("MusicTimer");
  ASSERT_EQ(timer.size(), 1u);
  EXPECT_LT(of("LogoFrame").back().at, timer[0].at);
  EXPECT_NEAR(of("MusicRow").front().at - timer[0].at, 0.12, 0.001);
}

}  // namespace
