// The launcher: its command line, and headless runs of the built program through it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/run/options.h"
#include "host/run/run.h"

namespace {

std::optional<host::Options> Parse(std::vector<const char*> args, std::string& error) {
  args.insert(args.begin(), "kelvoran");
  return host::ParseOptions(static_cast<int>(args.size()), args.data(), error);
}

TEST(LauncherOptions, ConfigureThePc) {
  std::string error;
  auto o = Parse({"--headless", "--profile", "fast", "--keys", "1,esc@12.5", "--xms-kb=4000", "--xms-largest-kb",
                  "3000", "--conventional-free", "300000", "--max-seconds", "90"},
                 error);
  ASSERT_TRUE(o) << error;
  EXPECT_FALSE(o->Realtime());  // headless defaults to unpaced
  pc::MachineConfig c = host::MachineConfigFor(*o);
  EXPECT_EQ(c.profile, pc::FindProfile("fast"));
  EXPECT_EQ(c.xms_free_kb, 4000);
  EXPECT_EQ(c.xms_largest_kb, 3000);
  EXPECT_EQ(c.conventional_free, 300'000u);
  ASSERT_EQ(c.keys.size(), 2u);
  EXPECT_EQ(c.keys[0].key.ax, 0x0231);
  EXPECT_EQ(c.keys[0].at_ns, 0);
  EXPECT_EQ(c.keys[1].key.ax, 0x011B);
  EXPECT_EQ(c.keys[1].at_ns, 12'500'000'000);
  EXPECT_EQ(*o->max_seconds, 90.0);

  o = Parse({"--headless", "--realtime", "--no-xms"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->Realtime());
  EXPECT_FALSE(host::MachineConfigFor(*o).xms_present);
  // The same value again changes nothing, and options that add may come again.
  o = Parse({"--max-seconds", "5", "--max-seconds", "5", "--realtime", "--realtime", "--keys", "1", "--keys", "esc",
             "--record", "x.mp4", "--record-lossless", "--record-quality", "archive"},
            error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->keys.size(), 2u);
  EXPECT_EQ(o->record_quality, host::RecordQuality::kArchive);
  o = Parse({}, error);
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->Realtime());  // the window paces to the wall clock
  EXPECT_EQ(host::MachineConfigFor(*o).xms_largest_kb, 15 * 1024);
}

TEST(LauncherOptions, BadCommandLinesSayWhy) {
  struct Case {
    std::vector<const char*> args;
    const char* says;
  } cases[] = {
      {{"--frobnicate"}, "unknown option \"--frobnicate\""},
      {{"--profile", "turbo"}, "unknown profile \"turbo\" (known: authentic fast)"},
      {{"--profile"}, "--profile needs a value"},
      {{"--keys", "enter,,esc"}, "empty key name"},
      {{"--keys", "enter@soon"}, "bad time in \"enter@soon\""},
      {{"--keys", "f13"}, "unknown key \"f13\""},
      {{"--xms-kb", "70000"}, "from 0 to 65535"},
      {{"--xms-kb", "-1"}, "from 0 to 65535"},
      {{"--xms-kb", "100", "--xms-largest-kb", "200"}, "cannot exceed"},
      {{"--conventional-free", "1e6"}, "--conventional-free: want a number of bytes"},
      {{"--max-seconds", "0"}, "want a positive number"},
      {{"--max-seconds", "nan"}, "want a positive number"},
      {{"--headless=yes"}, "--headless takes no value"},
      {{"--data-dir", ""}, "--data-dir needs a directory"},
      {{"--xms-largest-kb", "0"}, "--xms-largest-kb 0 with 15360 KB free"},
      {{"--record", "x.avi"}, "--record: want a .mp4, .mkv or .mov file name"},
      {{"--contact-sheet", "x.jpg"}, "must end in .png"},
      {{"--from-scene", "22"}, "from 1 to 21"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Parse(c.args, error)) << c.args[0];
    EXPECT_NE(error.find(c.says), std::string::npos) << c.args[0] << ": " << error;
  }
}

// Every number option reads plain decimal digits only (seconds may have a fraction).
TEST(LauncherOptions, NumbersAreStrictlyDecimal) {
  struct Option {
    const char* name;
    const char* prefix;  // put before the number
    const char* good;
  } options[] = {
      {"--max-seconds", "", "16"},    {"--expect-seconds", "", "2.5"}, {"--conventional-free", "", "300000"},
      {"--xms-kb", "", "16"},         {"--xms-largest-kb", "", "16"},  {"--awe-dram-kb", "", "16"},
      {"--record-height", "", "720"}, {"--from-scene", "", "16"},      {"--screenshot", "", "16:x.png"},
      {"--keys", "enter@", "16"},
  };
  for (const Option& o : options) {
    std::string error;
    const std::string good = std::string(o.prefix) + o.good;
    // With --record, for the options that only change a recording.
    EXPECT_TRUE(Parse({o.name, good.c_str(), "--record", "x.mp4"}, error)) << o.name << " " << good << ": " << error;
    for (const char* bad : {"0x10", " 16", "16 ", "+16", "-16", "1e1", "16s", ""}) {
      std::string value = std::string(o.prefix) + bad;
      if (std::string(o.name) == "--screenshot") value += ":x.png";
      EXPECT_FALSE(Parse({o.name, value.c_str(), "--record", "x.mp4"}, error)) << o.name << " \"" << value << "\"";
    }
  }
  std::string error;
  auto o = Parse({"--max-seconds", "16.25", "--expect-seconds", ".5", "--record", "x.mp4"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(*o->max_seconds, 16.25);
  EXPECT_EQ(*o->expect_seconds, 0.5);
}

// --help is printed from the option table: every option once, with the defaults a default
// Options holds, and every exit code.
TEST(LauncherOptions, HelpListsEveryOptionWithItsDefault) {
  std::string help;  // with every run of spaces and line breaks as one space
  for (char c : host::Usage()) {
    if (c == '\n') c = ' ';
    if (c != ' ' || help.empty() || help.back() != ' ') help += c;
  }
  const host::Options d;
  for (const std::string& line : std::vector<std::string>{
           "--conventional-free BYTES", "(default: " + std::to_string(d.conventional_free) + ")",
           "(default: " + std::to_string(d.xms_kb) + ")", "(default: " + std::to_string(d.awe_dram_kb) + ")",
           "(default: " + d.profile + ")", "(scenes 1 to 21)", "--record-lossless", "--scene-log FILE"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
  for (int code : {host::kExitUsage, host::kExitNoKey, host::kExitSetup, host::kExitOutput, host::kExitTimeLimit,
                   host::kExitInterrupted}) {
    EXPECT_NE(help.find(" " + std::to_string(code) + " "), std::string::npos) << code;
  }
  // The launcher's codes never meet the runtime's error numbers (1-18, 100-106, 150-162, 200-218).
  for (int code : {host::kExitUsage, host::kExitNoKey, host::kExitSetup, host::kExitOutput}) {
    EXPECT_TRUE(code > 18 && code < 100) << code;
  }
  EXPECT_EQ(help.find("--help", help.find("--help") + 1), std::string::npos);
}

// Runs the built launcher; returns its exit code with its stdout and stderr.
struct Ran {
  int code;
  std::string out, err;
};

// `env`: variables set for the run, as NAME=VALUE words.
Ran Launch(const std::string& args, const std::string& env = "") {
  static int n = 0;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kv_launch_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
  std::filesystem::create_directories(dir);
  std::string cmd = env + " '" + KV_BINARY_DIR + "/kelvoran' " + args + " >'" + (dir / "out").string() + "' 2>'" +
                    (dir / "err").string() + "'";
  int status = std::system(cmd.c_str());
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  Ran r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out"), slurp(dir / "err")};
  std::filesystem::remove_all(dir);
  return r;
}

TEST(Launcher, HelpAndUsageErrors) {
  Ran help = Launch("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("usage: kelvoran [options]", 0), 0u);
  Ran bad = Launch("--frobnicate");
  EXPECT_EQ(bad.code, host::kExitUsage);
  EXPECT_EQ(bad.err, "kelvoran: unknown option \"--frobnicate\"\nsee kelvoran --help\n");
}

TEST(Launcher, HeadlessRunAnswersThePromptAndStopsAtTheTimeLimit) {
  const std::string data = std::string("--data-dir '") + KV_TEST_DATA_DIR + "' ";
  // No key in the script: the prompt is answered as a user would, and the run goes on to the
  // time limit (or ends sooner when the program finishes).
  Ran r = Launch(data + "--headless --max-seconds 3");
  EXPECT_NE(r.err.find("kelvoran: answering the sound-card prompt with 2 (the fitted sound card)\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("no key left"), std::string::npos) << r.err;
  // A script that is used up before the prompt is answered says so.
  Ran used = Launch(data + "--headless --keys x --max-seconds 3");
  EXPECT_NE(used.err.find("kelvoran: no key left in the script; answering 2 (the fitted sound card)\n"),
            std::string::npos)
      << used.err;
  if (r.code == host::kExitTimeLimit) {
    EXPECT_NE(r.err.find("stopped at the time limit of 3.000 s of emulated time"), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.code, 0) << r.err;
  }
  // The run ahead to a scene answers quietly: it says what it does.
  Ran ahead = Launch(data + "--headless --from-scene 2 --max-seconds 13");
  EXPECT_NE(ahead.err.find("kelvoran: running ahead to scene 2, unpaced and silent\n"), std::string::npos) << ahead.err;
  EXPECT_EQ(ahead.err.find("answering"), std::string::npos) << ahead.err;
  // A scripted key is used instead, and the same options give the same run.
  Ran a = Launch(data + "--headless --keys enter --max-seconds 3");
  Ran b = Launch(data + "--headless --keys enter --max-seconds 3");
  EXPECT_EQ(a.err.find("answering"), std::string::npos) << a.err;
  EXPECT_EQ(a.code, b.code);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
}

// SDL and FFmpeg's libraries are loaded only with the modules that need them: a headless run
// maps neither; the window and the recorder load their modules and work through them.
TEST(Launcher, WindowAndRecorderComeFromModulesLoadedOnlyForThem) {
  const std::string data = std::string("--data-dir '") + KV_TEST_DATA_DIR + "' ";
  Ran headless = Launch(data + "--headless --keys 2 --max-seconds 0.2", "LD_DEBUG=libs");
  EXPECT_EQ(headless.code, host::kExitTimeLimit) << headless.err;
  EXPECT_NE(headless.err.find("libc.so"), std::string::npos);  // the loader's report is there
  for (const char* lib : {"libSDL2", "libavcodec", "libavformat", "kelvoran-window", "kelvoran-video"}) {
    EXPECT_EQ(headless.err.find(lib), std::string::npos) << lib;
  }
  Ran window = Launch(data + "--keys 2 --max-seconds 0.5");  // SDL's dummy driver
  EXPECT_EQ(window.code, host::kExitTimeLimit) << window.err;
  const auto file =
      std::filesystem::temp_directory_path() / ("kv_launch_record_" + std::to_string(::getpid()) + ".mkv");
  Ran record = Launch(data + "--headless --keys 2 --max-seconds 0.5 --record-lossless --record-height 540 --record '" +
                      file.string() + "'");
  EXPECT_EQ(record.code, host::kExitTimeLimit) << record.err;
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file);
}

TEST(Launcher, MissingDataFileIsARuntimeError) {
  std::filesystem::path empty =
      std::filesystem::temp_directory_path() / ("kv_launch_empty_" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  Ran r = Launch("--data-dir '" + empty.string() + "' --headless --keys enter --max-seconds 30");
  std::filesystem::remove_all(empty);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("Runtime error 2 at "), std::string::npos) << r.err;
}

}  // namespace
