// The measuring run, here or in a copy of this process.
#include "host/run/measure.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "host/run/run.h"

namespace host {

namespace {

// Learns where the show as seen starts.
struct ShowStart final : Output {
  pc::Nanos at = 0;
  void OnShowStart(pc::Nanos now) override { at = now; }
  bool Finish(pc::Nanos, std::string&) override { return true; }
  void Discard() override {}
};

}  // namespace

RunSpan MeasureRun(const Options& options) {
  Options quiet = options;
  quiet.record.reset();
  quiet.contact_sheet.reset();
  quiet.wav.reset();
  quiet.frame_log.reset();
  quiet.read_log.reset();
  quiet.scene_log.reset();
  quiet.mark_log.reset();
  quiet.screenshots.clear();
  quiet.pacing = Pacing::kUnpaced;
  NoFrontEnd none;
  ShowStart start;
  Output* outputs[] = {&start};
  Pc pc(quiet);
  const int code = RunProgram(pc, quiet, none, outputs);
  return {start.at, pc.machine().clock().Now() + (code == kExitTimeLimit ? 0 : kRecordingHold)};
}

Measurement::Measurement(const Options& options) {
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) == 0) {
    pid_ = fork();
    if (pid_ == 0) {
      // The copy prints nothing, takes no part in interrupts (the recording's own handler
      // cleans up) and writes nothing but its answer; _exit leaves every file as it is.
      close(fds[0]);
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1), dup2(null, 2);
      const RunSpan span = MeasureRun(options);
      const bool sent = write(fds[1], &span, sizeof span) == static_cast<ssize_t>(sizeof span);
      _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    if (pid_ > 0) {
      fd_ = fds[0];
      fcntl(fd_, F_SETFL, O_NONBLOCK);
      return;
    }
    close(fds[0]);
  }
  // No second process: measured here, quietly, before the recording starts.
  const int out = dup(1), err = dup(2), null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1), dup2(null, 2);
  span_ = MeasureRun(options);
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  if (null >= 0) close(null);
  if (out >= 0) dup2(out, 1), close(out);
  if (err >= 0) dup2(err, 2), close(err);
}

Measurement::~Measurement() {
  if (pid_ > 0) kill(pid_, SIGKILL);
  Reap();
}

std::optional<RunSpan> Measurement::Poll(bool wait) {
  if (span_ || fd_ < 0) return span_;
  if (wait) fcntl(fd_, F_SETFL, 0);
  RunSpan span;
  ssize_t n;
  do {
    n = read(fd_, &span, sizeof span);
  } while (n < 0 && errno == EINTR && wait);
  if (n < 0 && errno == EAGAIN) return std::nullopt;
  if (n == static_cast<ssize_t>(sizeof span)) span_ = span;
  Reap();
  return span_;
}

void Measurement::Reap() {
  if (fd_ >= 0) close(fd_), fd_ = -1;
  if (pid_ > 0) {
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

}  // namespace host
