// Where the launcher's outputs go: a regular file through a temporary beside it, a device
// straight, a symbolic link through to the file it names, a FIFO once a reader has it; no two
// outputs on one file and none on the data file; every write and the close checked; an
// interrupt leaves nothing unfinished behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "host/outputs/frame_log.h"
#include "host/outputs/logs.h"
#include "host/outputs/output_file.h"
#include "host/outputs/wav_writer.h"
#include "host/run/frontend.h"
#include "host/run/options.h"
#include "host/run/run.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Entries;
using kvtest::Fresh;
using kvtest::Slurp;

// Checks where output bytes end up, first on OutputFile alone, then through whole headless runs
// inside this process. For the runs, words go through TryParse into options, and RunWith hands
// these to host::Run with a Watcher that counts frames and can raise a signal at an emulated time.
// Exit code, stderr text, frame count and the directory's entries afterwards show whether a target
// was replaced, kept or refused. Signal handlers belong to the whole process, so tests that raise
// signals put the default action back when they are done.
void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(OutputFile, ARegularFileChangesOnlyWhenCommitted) {
  const fs::path dir = Fresh("kv_output_regular");
  const fs::path target = dir / "out.txt";
  Put(target, "old");
  // Mode 0640 is neither the 0600 of a private temporary nor the 0644 of a new file under the
  // common umask 022, so finding it again after Commit shows that the old file's mode was carried
  // over.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string error;
  {
    host::OutputFile out;
    ASSERT_TRUE(out.Open(target, error)) << error;
    EXPECT_FALSE(out.direct());
    std::fputs("new", out.file());
    // The new text may still sit in the stream's buffer here, so what this shows is that Open did
    // not truncate the target.
    EXPECT_EQ(Slurp(target), "old");
    EXPECT_EQ(Entries(dir).size(), 2u);  // the temporary beside it
  }                                      // dropped unfinished
  // Leaving the block without Commit must both keep the target and remove the temporary; the
  // destructor alone does this.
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
  // The second link names a file that does not exist, so Commit has to create missing.txt where
  // the link points and not put a file in place of the link.
  fs::create_symlink("missing.txt", dir / "dangling.txt");
  std::string error;
  for (const char* name : {"link.txt", "dangling.txt"}) {
    host::OutputFile out;
    ASSERT_TRUE(out.Open(dir / name, error)) << error;
    // Each link's own name is the text written, so the contents checked below tell which link led
    // to which file.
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
  // A device cannot be replaced by renaming a temporary over it, hence the direct mode.
  EXPECT_TRUE(null.direct());
  std::fputs("nothing", null.file());
  EXPECT_TRUE(null.Commit(error)) << error;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  host::OutputFile full;
  ASSERT_TRUE(full.Open("/dev/full", error)) << error;
  // The few bytes fit in the stream's buffer, so this call can succeed; the device's refusal shows
  // only at the flush, and Commit has to report it.
  std::fputs("no room", full.file());
  EXPECT_FALSE(full.Commit(error));
  EXPECT_NE(error.find("writing /dev/full failed"), std::string::npos) << error;
  // Had a temporary been renamed over the name, it would now be a regular file.
  EXPECT_TRUE(fs::is_character_file("/dev/full"));

  const fs::path dir = Fresh("kv_output_bad");
  host::OutputFile bad;
  EXPECT_FALSE(bad.Open(dir, error));
  EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
  // The same object is opened again after a failed Open; the second failure must bring its own
  // message.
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
  // A hard link has no target path to follow, so comparing resolved names is not enough; the
  // files' identity on disk has to be compared.
  EXPECT_TRUE(host::SameFile(dir / "a", dir / "hard"));
  // There is no directory x, so the system cannot open this path as written; the pair x/.. has to
  // be cancelled in the name itself.
  EXPECT_TRUE(host::SameFile(dir / "a", dir / "x" / ".." / "a"));
  EXPECT_TRUE(host::SameFile(dir / "new", dir / "." / "new"));  // neither exists yet
  EXPECT_FALSE(host::SameFile(dir / "a", dir / "new"));
}

// The launcher's options for `args`, headless, answering the prompt, on the build's data file
// unless `args` names a data directory.
std::optional<host::Options> TryParse(const std::vector<std::string>& args, std::string& error) {
  std::vector<const char*> argv{"kelvoran", "--headless", "--keys", "enter"};
  // An option given twice with different values is refused, so the default directory is added only
  // when args bring none. The match is on a whole word: pass --data-dir and its value as two
  // words.
  if (std::find(args.begin(), args.end(), "--data-dir") == args.end())
    argv.insert(argv.end(), {"--data-dir", KV_TEST_DATA_DIR});
  for (const auto& a : args) argv.push_back(a.c_str());
  return host::ParseOptions(static_cast<int>(argv.size()), argv.data(), error);
}

host::Options Parse(const std::vector<std::string>& args) {
  std::string error;
  auto o = TryParse(args, error);
  // A fatal ASSERT needs a function returning void, so a bad command line marks the test failed
  // here and the caller goes on with default options.
  EXPECT_TRUE(o) << error;
  return o.value_or(host::Options{});
}

// Counts the frames it is shown; sends itself a signal at an emulated time.
struct Watcher : host::FrontEnd {
  int frames = 0;
  // Zero means that no signal is sent.
  int signal = 0;
  pc::Nanos at = 0;
  void OnFrame(const pc::vga::Frame&) override { ++frames; }
  // Returning true lets the run go on; any ending must come from the signal, the time limit or the
  // program itself.
  bool Pace(pc::Nanos now) override {
    if (signal && now >= at) {
      ::raise(signal);
      // Pace is called again with later times that also pass the test above; clearing the field
      // keeps it to one signal per run.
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

// The watcher is taken by value, so each run counts its frames in a copy of its own and the
// caller's stays as it was.
Ran RunWith(const host::Options& options, Watcher watcher = {}) {
  testing::internal::CaptureStderr();
  // Capturing redirects the descriptor itself, so the sound that one test writes to /dev/stdout
  // lands in the capture and is thrown away below.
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
  // SIGHUP, which a closing terminal sends, must end the run in the same way as the other two.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const fs::path dir = Fresh("kv_outputs_interrupt");
    // An old file under one of the targets tells an output that was dropped from one that was put
    // in place too early.
    Put(dir / "a.wav", "old");
    auto args = AllOutputs(dir);
    // Only a backstop: the signal comes at 2 s of emulated time, so a run that reaches 30 s has
    // missed it and ends with another code.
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
  // The link's target is relative to dir, so it reaches the copied data file and not the build's.
  fs::create_symlink("data/kelvoran.dat", dir / "link.dat");
  const std::string data_bytes = Slurp(data / "kelvoran.dat");
  const std::string x = (dir / "x.txt").string();
  // Two outputs on one file, or one on the data file, count as a usage error; a target that cannot
  // be opened is an output error. The late screenshot is due only at 100 s, yet its missing
  // directory must be noticed at the start.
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
    // Naming --data-dir here keeps TryParse from adding the build's directory.
    std::vector<std::string> args = {"--data-dir", data.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Parse expects each of these command lines to be accepted, so the refusal has to come from
    // Run.
    const Ran r = RunWith(Parse(args));
    EXPECT_EQ(r.code, c.code) << c.args[1] << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.frames, 0) << c.args[1];  // refused before the run
    // When the second output is refused, the first may already have been opened; neither x.txt nor
    // a temporary of it may remain.
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"data", "link.dat"})) << c.args[1];
  }
  // Compared inside EXPECT_TRUE so that a failure does not print the whole binary file.
  EXPECT_TRUE(Slurp(data / "kelvoran.dat") == data_bytes);
}

// A write that fails during the run is reported and decides the exit code, also over the time
// limit; devices and links stay what they were.
TEST(LauncherOutputs, FailedWritesWinAndDevicesAndLinksStay) {
  for (const char* option : {"--frame-log", "--wav", "--read-log"}) {
    // /dev/full opens without complaint and fails only on writing, so the run does start. The
    // limit of 1 s alone would end it with kExitTimeLimit; the failed write must take its place.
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
  // Unlike an interrupt, the time limit finishes the outputs, so the scene log below has to be
  // complete.
  EXPECT_EQ(r.code, host::kExitTimeLimit) << r.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_symlink(dir / "scenes.txt"));
  // The text is looked for in the file behind the link: the log must have replaced real.txt and
  // not scenes.txt.
  EXPECT_NE(Slurp(dir / "real.txt").find(" TitleCards\n"), std::string::npos) << Slurp(dir / "real.txt");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"real.txt", "scenes.txt"}));
}

// A command line as the launcher runs it: a bad one ends with 64 and its one line.
Ran Launch(const std::vector<std::string>& args, Watcher watcher = {}) {
  std::string error;
  const std::optional<host::Options> options = TryParse(args, error);
  // Nothing has run when parsing fails, so the frame count is 0 and the message is put together
  // here.
  if (!options) return {host::kExitUsage, "kelvoran: " + error + "\n", 0};
  return RunWith(*options, watcher);
}

std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> found;
  // Temporaries carry the process id between dots, for example .4321. for process 4321. The
  // launcher's code runs inside this process, so getpid gives the right number, and files of other
  // processes in a shared directory are not counted.
  const std::string mark = "." + std::to_string(::getpid()) + ".";
  for (const std::string& name : Entries(dir)) {
    if (name.find(mark) != std::string::npos) found.push_back(name);
  }
  return found;
}

// Reads a FIFO to its end on a thread of its own, from before the launcher opens it; gives up
// after a minute without data.
class FifoReader {
 public:
  // Without O_NONBLOCK this open would wait for a writer, and the writer is the launcher, which
  // starts only after the constructor has returned.
  explicit FifoReader(const fs::path& fifo) : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {
    // Started in the body and not in the initializer list, because bytes_ and ended_ are declared
    // after thread_ and would not yet be constructed when the thread uses them.
    thread_ = std::thread([this] {
      char buffer[65536];
      // 600 idle polls of 100 ms each make the minute; data sets the count back to 0.
      for (int idle = 0; fd_ >= 0 && idle < 600;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
          ++idle;
          continue;
        }
        // A read of 0 bytes means that the writer has closed its end, and EAGAIN that there is
        // nothing to read just now, so the loop polls again. Other errors also end the reading.
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
          bytes_.append(buffer, static_cast<std::size_t>(n));
          idle = 0;
        } else if (n == 0 || errno != EAGAIN) {
          ended_ = true;
          return;
        }
      }
    });
  }
  // Destroying a std::thread that is still joinable ends the process, so the join must happen even
  // when a case never asked for it.
  ~FifoReader() { Join(); }
  // The thread uses fd_ until it ends, so the descriptor is closed only after the join. Setting it
  // to -1 makes a second call, such as the destructor's, harmless.
  void Join() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The thread fills this without a lock; read it, and ended, only after Join.
  const std::string& bytes() const { return bytes_; }
  bool ended() const { return ended_; }

 private:
  int fd_;
  std::thread thread_;
  std::string bytes_;
  bool ended_ = false;
};

// Each way an output, the data file or the command line could go wrong, and what the launcher
// does: the files each case needs are made in a directory of its own; the case then runs (a
// signal at an emulated time where it asks for one) and must end with its code and message, and
// leave its files as `after` checks.
TEST(LauncherOutputs, EveryHardCaseEndsAsItShould) {
  const fs::path data_file = fs::path(KV_TEST_DATA_DIR) / "kelvoran.dat";
  const std::string data_bytes = Slurp(data_file);
  // Lies under /dev but is an ordinary file, so an output there must go through a temporary; the
  // kind of file decides, not the path. The process id keeps parallel test runs apart.
  const std::string shm = "/dev/shm/kv_policy_" + std::to_string(::getpid()) + ".txt";
  // Five short of the usual limit of 255 bytes for a file name, so a temporary named by adding to
  // the whole target name would soon be too long. The second name is cut from this one and ends in
  // 2.
  const std::string long_name(250, 'n');
  // The reader and the interrupter are started in a case's setup and joined in its after check, so
  // they have to outlive both calls.
  std::unique_ptr<FifoReader> reader;
  std::thread interrupter;
  // A case that needs no files.
  auto Fixed = [](std::vector<std::string> args) { return [args](const fs::path&) { return args; }; };
  auto copy_data = [&](const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(data_file, to);
  };
  struct Case {
    const char* what;
    // Runs before the launcher, in a fresh directory, so links, FIFOs and helper threads are there
    // when it opens its outputs.
    std::function<std::vector<std::string>(const fs::path&)> setup;  // makes the files, gives the options
    int code;
    std::string says;
    // Does nothing by default, so a row whose code and message say enough can leave it out.
    std::function<void(const fs::path&, const Ran&)> after = [](const fs::path&, const Ran&) {};
    pc::Nanos signal_at = 0;  // SIGINT at this emulated time, if not 0
  };
  const Case cases[] = {
      {"the data file stored in capitals, and an output on it through another path",
       [&](const fs::path& d) {
         copy_data(d / "data" / "KELVORAN.DAT");
         // The link up makes a second path to the data directory, so the two names differ as text
         // and yet reach one file.
         fs::create_directory_symlink("data", d / "up");
         return std::vector<std::string>{"--data-dir", (d / "data").string(), "--wav",
                                         (d / "up" / "KELVORAN.DAT").string()};
       },
       host::kExitUsage, "is a name the program opens as its data file",
       [&](const fs::path& d, const Ran&) { EXPECT_TRUE(Slurp(d / "data" / "KELVORAN.DAT") == data_bytes); }},
      {"an output named as the data file in capitals beside it",
       [&](const fs::path& d) {
         // The file is stored in small letters and the output named in capitals. No such file
         // exists on a file system that tells case apart, so the refusal rests on the name the
         // program would try and not on an existing file.
         copy_data(d / "data" / "kelvoran.dat");
         return std::vector<std::string>{"--data-dir", (d / "data").string(), "--scene-log",
                                         (d / "data" / "KELVORAN.DAT").string()};
       },
       host::kExitUsage, "is a name the program opens as its data file",
       [](const fs::path& d, const Ran&) { EXPECT_EQ(Entries(d / "data"), std::vector<std::string>{"kelvoran.dat"}); }},
      {"a regular file under /dev, interrupted",
       [&](const fs::path&) {
         Put(shm, "old");
         return std::vector<std::string>{"--frame-log", shm, "--max-seconds", "5"};
       },
       host::kExitInterrupted, "interrupted; no output written",
       [&](const fs::path&, const Ran&) {
         EXPECT_EQ(Slurp(shm), "old");
         // Other programs use this directory too, hence the search by process id instead of a full
         // listing.
         EXPECT_TRUE(Temporaries("/dev/shm").empty());
         // The file is outside the case's directory, so the clean-up after each case does not
         // reach it.
         fs::remove(shm);
       },
       1'000'000'000},
      {"a recording over a file only its owner may read",
       [](const fs::path& d) {
         Put(d / "v.mkv", "old");
         fs::permissions(d / "v.mkv", fs::perms::owner_read | fs::perms::owner_write);
         return std::vector<std::string>{"--record", (d / "v.mkv").string(), "--record-height",
                                         "540",      "--max-seconds",        "0.5"};
       },
       host::kExitTimeLimit, "recorded",
       [](const fs::path& d, const Ran&) {
         EXPECT_NE(Slurp(d / "v.mkv"), "old");
         // The recording replaces the old file, but its mode must stay 0600 so that others do not
         // gain access to it.
         EXPECT_EQ(fs::status(d / "v.mkv").permissions() & fs::perms::all,
                   fs::perms::owner_read | fs::perms::owner_write);
         EXPECT_EQ(Entries(d), std::vector<std::string>{"v.mkv"});
       }},
      {"a loop of symbolic links",
       [](const fs::path& d) {
         // a leads to b and b back to a, so following the links never reaches a file and the
         // system gives up with the error in the message.
         fs::create_symlink("b", d / "a");
         fs::create_symlink("a", d / "b");
         return std::vector<std::string>{"--wav", (d / "a").string()};
       },
       host::kExitOutput, "cannot write (Too many levels of symbolic links)",
       [](const fs::path& d, const Ran&) {
         EXPECT_TRUE(fs::is_symlink(d / "a"));
         EXPECT_TRUE(fs::is_symlink(d / "b"));
       }},
      {"two 250-character names that differ only at the end",
       [&](const fs::path& d) {
         return std::vector<std::string>{"--frame-log",   (d / long_name).string(),
                                         "--scene-log",   (d / (long_name.substr(1) + "2")).string(),
                                         "--max-seconds", "3.5"};
       },
       host::kExitTimeLimit, "",
       [&](const fs::path& d, const Ran&) {
         // Both names are 250 long and the digit 2 sorts before n, which puts the second file
         // first. Had the two shared one temporary, one of the logs would be missing or hold the
         // other's lines.
         EXPECT_EQ(Entries(d), (std::vector<std::string>{long_name.substr(1) + "2", long_name}));
         EXPECT_NE(Slurp(d / (long_name.substr(1) + "2")).find(" TitleCards"), std::string::npos);
         EXPECT_FALSE(Slurp(d / long_name).empty());
       }},
      {"a recording into a FIFO with a reader",
       [&](const fs::path& d) {
         ::mkfifo((d / "v.mkv").c_str(), 0600);
         // The reader is opened before the launcher starts, so the FIFO already has its reader. A
         // FIFO cannot be sought in, so the bytes must arrive in file order.
         reader = std::make_unique<FifoReader>(d / "v.mkv");
         return std::vector<std::string>{"--record", (d / "v.mkv").string(), "--record-height",
                                         "540",      "--max-seconds",        "0.5"};
       },
       host::kExitTimeLimit, "recorded",
       [&](const fs::path& d, const Ran&) {
         // Waits until the writer has closed; only then may the collected bytes be looked at.
         reader->Join();
         EXPECT_TRUE(reader->ended());
         EXPECT_EQ(reader->bytes().substr(0, 4), "\x1A\x45\xDF\xA3");  // a whole Matroska file
         EXPECT_GT(reader->bytes().size(), 10000u);
         EXPECT_TRUE(fs::is_fifo(d / "v.mkv"));
       }},
      {"a FIFO no one reads",
       [](const fs::path& d) {
         ::mkfifo((d / "a.wav").c_str(), 0600);
         return std::vector<std::string>{"--wav", (d / "a.wav").string()};
       },
       host::kExitOutput, "a.wav: cannot write (a FIFO with no reader after 10 s)",
       [](const fs::path& d, const Ran& r) {
         // The wait for a reader comes before the program starts, so giving up leaves no frame
         // shown.
         EXPECT_EQ(r.frames, 0);
         EXPECT_TRUE(fs::is_fifo(d / "a.wav"));
       }},
      {"an interrupt while a FIFO waits for its reader",
       [&](const fs::path& d) {
         ::mkfifo((d / "a.wav").c_str(), 0600);
         // Once the read log's temporary is there, the launcher is at the FIFO or about to be.
         interrupter = std::thread([d] {
           // Looks 3000 times, 2 ms apart, so for about 6 s at least, which is meant to fall
           // within the FIFO's own 10 s wait. The signal is then sent with kill, since raise would
           // aim it at this helper thread.
           for (int i = 0; i < 3000 && Temporaries(d).empty(); ++i)
             std::this_thread::sleep_for(std::chrono::milliseconds(2));
           ::kill(::getpid(), SIGINT);
         });
         return std::vector<std::string>{"--read-log", (d / "reads.txt").string(), "--wav", (d / "a.wav").string()};
       },
       host::kExitInterrupted, "interrupted; no output written",
       [&](const fs::path& d, const Ran& r) {
         // Must be joined before the thread object is destroyed, or the process would end.
         interrupter.join();
         EXPECT_EQ(r.frames, 0);
         EXPECT_EQ(Entries(d), std::vector<std::string>{"a.wav"});
       }},
      {"a link to nothing as the data file",
       [](const fs::path& d) {
         // The expected code 2 is the program's own runtime error number, the same as for a
         // directory without a data file, and not one of the launcher's codes.
         fs::create_symlink("gone.dat", d / "kelvoran.dat");
         return std::vector<std::string>{"--data-dir", d.string()};
       },
       2, "kelvoran.dat"},
      {"one option twice with two values", Fixed({"--max-seconds", "5", "--max-seconds", "9"}), host::kExitUsage,
       "kelvoran: --max-seconds given twice, as \"5\" and \"9\"\n"},
      {"one output option twice",
       [](const fs::path& d) {
         // The two names differ, so no file is written twice; giving the option a second value is
         // itself the error.
         return std::vector<std::string>{"--wav", (d / "a.wav").string(), "--wav", (d / "b.wav").string()};
       },
       host::kExitUsage, "--wav given twice"},
      {"the profile twice", Fixed({"--profile", "fast", "--profile", "authentic"}), host::kExitUsage,
       "--profile given twice, as \"fast\" and \"authentic\""},
      {"both pacings", Fixed({"--realtime", "--unpaced"}), host::kExitUsage,
       "kelvoran: --realtime and --unpaced contradict each other\n"},
      {"two recording qualities", Fixed({"--record", "x.mkv", "--record-lossless", "--record-quality", "share"}),
       host::kExitUsage, "--record-lossless and --record-quality \"share\" contradict each other"},
      {"a recording's height without a recording", Fixed({"--record-height", "720"}), host::kExitUsage,
       "kelvoran: --record-height has no effect without --record\n"},
      {"a recording's quality without a recording", Fixed({"--record-quality", "share"}), host::kExitUsage,
       "--record-quality has no effect without --record"},
      {"fullscreen without a window", Fixed({"--fullscreen"}), host::kExitUsage,
       "--fullscreen has no effect with --headless"},
      {"extended memory's size without it", Fixed({"--no-xms", "--xms-kb", "100"}), host::kExitUsage,
       "--xms-kb has no effect with --no-xms"},
      {"a newline in a value", Fixed({"--profile", "fa\nst"}), host::kExitUsage,
       "kelvoran: --profile: unknown profile \"fa\\nst\" (known: authentic fast)\n"},
      {"a newline in an output's name",
       [](const fs::path& d) {
         // The message must show the newline as the two characters \n, so that it stays on one
         // line.
         return std::vector<std::string>{"--wav", (d / "no\ndir" / "a.wav").string()};
       },
       host::kExitOutput, "no\\ndir/a.wav\": cannot write"},
      {"a newline in the name of an output whose writes fail",
       [](const fs::path& d) {
         // The link opens as the full device, so the name with the newline appears in the message
         // of a failed write and not of a failed open.
         fs::create_symlink("/dev/full", d / "no\nroom.wav");
         return std::vector<std::string>{"--wav", (d / "no\nroom.wav").string(), "--max-seconds", "1"};
       },
       host::kExitOutput, "no\\nroom.wav\" failed",
       [](const fs::path& d, const Ran&) { EXPECT_TRUE(fs::is_symlink(d / "no\nroom.wav")); }},
  };
  // Numbers the directories, so that the cases do not share one.
  int n = 0;
  for (const Case& c : cases) {
    const fs::path dir = Fresh("kv_policy_" + std::to_string(n++));
    const std::vector<std::string> args = c.setup(dir);
    Watcher w;
    if (c.signal_at) {
      w.signal = SIGINT;
      w.at = c.signal_at;
    }
    const Ran r = Launch(args, w);
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
    // The checks above are EXPECTs, so this runs even after a failure; it has to, as some cases
    // join their thread or remove a file here.
    c.after(dir, r);
    fs::remove_all(dir);
  }
  ::signal(SIGINT, SIG_DFL);
}

// Finishes as the run asks, and raises SIGTERM as it is put in place.
struct Interrupting final : host::Output {
  bool Finish(pc::Nanos, std::string&) override {
    ::raise(SIGTERM);
    // Reports success, so this output counts as in place although the signal has already come; the
    // run may stop only before the next one.
    return true;
  }
  void Discard() override {}
};

// An interrupt that comes once the first outputs are in place stops there: those stay, the rest
// are dropped (a file they would replace keeps what it held, and no temporary is left), and the
// message names both.
TEST(LauncherOutputs, AnInterruptAmongTheOutputsKeepsThoseInPlaceAndNamesThem) {
  const fs::path dir = Fresh("kv_outputs_placing");
  Put(dir / "frames.txt", "old");
  // Run is not used here, so the handler is installed by hand; without it the raised SIGTERM would
  // end the test process.
  host::CatchInterrupts();
  std::string error;
  auto frames = std::make_unique<host::FrameLog>();
  auto scenes = std::make_unique<host::EventLog>(host::EventLog::Kind::kScenes);
  auto wav = std::make_unique<host::WavWriter>();
  ASSERT_TRUE(frames->Open(dir / "frames.txt", error) && scenes->Open(dir / "scenes.txt", error) &&
              wav->Open((dir / "a.wav").string(), error))
      << error;
  // Gives the scene log a line to write, so a log put in place by mistake would not merely be
  // empty.
  scenes->OnScene("TitleCards", 0);
  // Opened in this order, put in place in the reverse one.
  std::vector<std::unique_ptr<host::Output>> outputs;
  // Worked from the back, a.wav is placed first, then the interrupting output succeeds and raises
  // the signal, so scenes.txt and frames.txt are dropped. That makes 2 in place and 2 not written;
  // the interrupting output has no path, so only a.wav is named.
  outputs.push_back(std::move(frames));
  outputs.push_back(std::move(scenes));
  outputs.push_back(std::make_unique<Interrupting>());
  outputs.push_back(std::move(wav));
  testing::internal::CaptureStderr();
  const int code = host::EndRun(0, 1'000'000'000, outputs);
  const std::string err = testing::internal::GetCapturedStderr();
  // The interrupt has been noted by now; it is cleared so that it does not reach a later test in
  // this process.
  host::ClearInterrupt();
  ::signal(SIGTERM, SIG_DFL);
  EXPECT_EQ(code, host::kExitInterrupted);
  const std::string d = dir.string() + "/";
  EXPECT_NE(err.find("interrupted; 2 output(s) already in place (" + d + "a.wav), 2 not written (" + d +
                     "scenes.txt, " + d + "frames.txt)\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"a.wav", "frames.txt"}));
  EXPECT_EQ(Slurp(dir / "a.wav").substr(0, 4), "RIFF");
  EXPECT_EQ(Slurp(dir / "frames.txt"), "old");
}

// The mark log: every mark in time order, each at the moment the program sets it. The loading
// screen's logo marks each BIOS tick with the next frame of its strip, the sequencer each row.
TEST(LauncherOutputs, TheMarkLogHoldsEveryMarkAtItsTime) {
  const fs::path dir = Fresh("kv_outputs_marks");
  const std::string file = (dir / "marks.txt").string();
  // Built by hand because TryParse puts an enter into the key script, and keys from several --keys
  // options add up; here the 2 must be the first key.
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
    // Counts the point and six digits: in 0.054925 the length is 8 and the point is at 1, which
    // leaves 7.
    ASSERT_EQ(seconds.size() - seconds.find('.'), 7u) << line;  // microseconds
    m.at = std::stod(seconds);
    if (!marks.empty()) {
      // Equal times are allowed, as two marks can fall on the same microsecond.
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
  // The PC timer runs at 1,193,182 Hz and ticks once per 65,536 counts, which gives about 0.0549
  // s, or 18.2 ticks a second.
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
    // Fatal, because front and the later back calls need a list that is not empty.
    ASSERT_GE(seen.size(), c.least);
    EXPECT_EQ(seen.front().value, c.first);
    for (std::size_t i = 1; i < seen.size(); ++i) {
      // Values must rise by exactly one, so a lost or doubled mark shows at once.
      EXPECT_EQ(seen[i].value, seen[i - 1].value + 1);
      // Each gap is measured from the mark before it, so the 1 ms allowance does not add up over
      // the run.
      EXPECT_NEAR(seen[i].at - seen[i - 1].at, c.apart, 0.001);
    }
  }
  // The logo stops when the show starts; the first row sounds on the timer's sixth tick.
  const std::vector<Mark> timer = of("MusicTimer");
  // Fatal as well, since timer[0] is read below; the timer must be set just once in the run.
  ASSERT_EQ(timer.size(), 1u);
  EXPECT_LT(of("LogoFrame").back().at, timer[0].at);
  // Six timer ticks before the first row make 0.12 s, so one tick is 0.02 s; later rows are the
  // same 0.12 s apart.
  EXPECT_NEAR(of("MusicRow").front().at - timer[0].at, 0.12, 0.001);
}

}  // namespace
