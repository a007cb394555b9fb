// How a run ends, whatever ends it and whenever: an interrupt gives 130 and leaves every target as
// it was, a closed window 0 with the outputs in place, and neither aborts the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "host/outputs/output_file.h"
#include "host/run/options.h"
#include "host/run/run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kvtest::Entries;
using kvtest::Fresh;
using kvtest::Slurp;

// Every kind of output, all in `dir`; a.wav is there before the run.
std::vector<std::string> AllOutputs(const fs::path& dir) {
  std::ofstream(dir / "a.wav") << "old";
  return {"--wav",
          (dir / "a.wav").string(),
          "--frame-log",
          (dir / "frames.txt").string(),
          "--read-log",
          (dir / "reads.txt").string(),
          "--scene-log",
          (dir / "scenes.txt").string(),
          "--screenshot",
          "0.5:" + (dir / "shot.png").string(),
          "--contact-sheet",
          (dir / "sheet.png").string(),
          "--record",
          (dir / "run.mkv").string(),
          "--record-lossless",
          "--record-height",
          "540"};
}

// Starts the launcher with SIGTERM held back (the child takes it once it has a handler, so
// that one sent while it is still being loaded counts too), sends SIGTERM `delay` after the
// start, and returns how the launcher ended.
int TerminatedAfter(const std::vector<std::string>& args, std::chrono::microseconds delay) {
  std::vector<std::string> all = {std::string(KV_BINARY_DIR) + "/kelvoran"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &held);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -1;
  std::this_thread::sleep_for(delay);
  kill(pid, SIGTERM);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

TEST(RunEnding, SigtermAtAnyMomentOfTheStartEndsWith130AndLeavesNothing) {
  using std::chrono::milliseconds;
  for (const auto delay : {milliseconds(1), milliseconds(2), milliseconds(5), milliseconds(10)}) {
    for (int i = 0; i < 10; ++i) {
      const fs::path dir = Fresh("kv_ending_sigterm");
      std::vector<std::string> args = {"--headless", "--data-dir", KV_TEST_DATA_DIR, "--keys", "enter"};
      const auto outputs = AllOutputs(dir);
      args.insert(args.end(), outputs.begin(), outputs.end());
      EXPECT_EQ(TerminatedAfter(args, delay), host::kExitInterrupted) << delay.count() << " ms, run " << i;
      EXPECT_EQ(Entries(dir), std::vector<std::string>{"a.wav"}) << delay.count() << " ms, run " << i;
      EXPECT_EQ(Slurp(dir / "a.wav"), "old");
      fs::remove_all(dir);
    }
  }
}

host::Options Parse(std::vector<std::string> args) {
  std::vector<const char*> argv{"kelvoran", "--headless", "--data-dir", KV_TEST_DATA_DIR};
  for (const auto& a : args) argv.push_back(a.c_str());
  std::string error;
  auto o = host::ParseOptions(static_cast<int>(argv.size()), argv.data(), error);
  EXPECT_TRUE(o) << error;
  return o.value_or(host::Options{});
}

// Ends the run at an emulated moment: by a signal to this process, or as a closed window does.
struct Ender : host::FrontEnd {
  enum class How { kSignal, kClose } how = How::kSignal;
  pc::Nanos at = 0;
  bool done = false;
  bool WantsFrames() const override { return false; }
  bool WantsAudio() const override { return false; }
  bool Pace(pc::Nanos now) override {
    if (done || now < at) return true;
    done = true;
    if (how == How::kClose) return false;
    ::raise(SIGTERM);
    return true;
  }
};

int RunQuietly(const host::Options& options, host::FrontEnd& frontend) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int code = host::Run(options, frontend);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return code;
}

// Where the program of these options ends, without a recording's hold.
pc::Nanos ProgramEnd(const host::Options& options) {
  host::Pc pc(options);
  host::NoFrontEnd none;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  host::RunProgram(pc, options, none);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return pc.machine().clock().Now();
}

// The first pace, the middle of the show and the recording's closing hold: an interrupt leaves
// nothing and gives 130; a closed window gives 0 with every output in place (the recording too).
TEST(RunEnding, AnInterruptOrAClosedWindowAtAnyMomentEndsTheRunItsOwnWay) {
  const std::vector<std::string> esc = {"--keys", "2,esc@6"};  // the show ends after its first scene
  const pc::Nanos end = ProgramEnd(Parse(esc));
  ASSERT_LT(end, 60 * pc::kNanosPerSecond);
  for (const pc::Nanos at : {pc::Nanos{0}, end / 2, end + host::kRecordingHold / 2}) {
    for (const Ender::How how : {Ender::How::kSignal, Ender::How::kClose}) {
      const fs::path dir = Fresh("kv_ending_moments");
      std::vector<std::string> args = esc;
      const auto outputs = AllOutputs(dir);
      args.insert(args.end(), outputs.begin(), outputs.end());
      Ender ender;
      ender.how = how;
      ender.at = at;
      const int code = RunQuietly(Parse(args), ender);
      ::signal(SIGTERM, SIG_DFL);
      const std::string where = std::to_string(at) + " ns, " + (how == Ender::How::kSignal ? "signal" : "close");
      EXPECT_TRUE(ender.done) << where;
      if (how == Ender::How::kSignal) {
        EXPECT_EQ(code, host::kExitInterrupted) << where;
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"a.wav"}) << where;
        EXPECT_EQ(Slurp(dir / "a.wav"), "old") << where;
      } else {
        // Closed at the first pace, the run has no scene for the sheet (the recording's hold still
        // reaches the screenshot's moment).
        std::vector<std::string> written = {"a.wav", "frames.txt", "reads.txt", "run.mkv", "scenes.txt", "shot.png"};
        if (at > 0) written.insert(written.begin() + 5, "sheet.png");
        EXPECT_EQ(code, at > 0 ? 0 : host::kExitOutput) << where;
        EXPECT_EQ(Entries(dir), written) << where;
        EXPECT_NE(Slurp(dir / "a.wav"), "old") << where;
      }
      fs::remove_all(dir);
    }
  }
}

// Finishes as the run asks, and raises SIGTERM as it is put in place.
struct Interrupting final : host::Output {
  bool Finish(pc::Nanos, std::string&) override {
    ::raise(SIGTERM);
    return true;
  }
  void Discard() override {}
};

struct Counted final : host::Output {
  int* finished;
  int* discarded;
  Counted(int* f, int* d) : finished(f), discarded(d) {}
  bool Finish(pc::Nanos, std::string&) override { return ++*finished, true; }
  void Discard() override { ++*discarded; }
};

// An interrupt while the outputs are put in place: those already in place stay, the rest are
// discarded, and the run ends with 130.
TEST(RunEnding, AnInterruptWhileOutputsArePutInPlaceDiscardsTheRest) {
  host::CatchInterrupts();
  int finished = 0, discarded = 0;
  std::vector<std::unique_ptr<host::Output>> outputs;
  // Put in place last opened first: the last one here first, then the interrupting one.
  outputs.push_back(std::make_unique<Counted>(&finished, &discarded));
  outputs.push_back(std::make_unique<Interrupting>());
  outputs.push_back(std::make_unique<Counted>(&finished, &discarded));
  testing::internal::CaptureStderr();
  const int code = host::EndRun(0, 0, outputs);
  const std::string err = testing::internal::GetCapturedStderr();
  host::ClearInterrupt();
  ::signal(SIGTERM, SIG_DFL);
  EXPECT_EQ(code, host::kExitInterrupted);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(discarded, 1);
  EXPECT_NE(err.find("interrupted; 2 output(s) already in place, 1 not written"), std::string::npos) << err;
}

}  // namespace
