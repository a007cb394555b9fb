// A real sound server for the tests: a private PulseAudio daemon with one null sink (it plays to
// nowhere, at the pace of a sound card), and a capture of what the sink plays (its monitor), each
// read stamped with the wall clock so that a captured frame's time of playing is known. Started
// the same way as root with no session bus (the test command in CI) and as a user: the server's
// runtime directory, socket and home are private to the test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell.h"

extern char** environ;

namespace sound {

// Wall time as the launcher's audio clock reads it (CLOCK_MONOTONIC), in ns.
inline std::int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline constexpr int kRate = 44100;

// Starts `argv` with `env` added to this process's environment, its output to `log` (standard
// output to `stdout_fd` when given). Everything the child needs is made before the fork.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
                   int stdout_fd = -1) {
  std::vector<std::string> all(env);
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    const std::string name = v.substr(0, v.find('=') + 1);
    if (std::none_of(env.begin(), env.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; })) {
      all.push_back(v);
    }
  }
  std::vector<char*> a, e;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  for (const std::string& s : all) e.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  e.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(stdout_fd >= 0 ? stdout_fd : out, 1);
  dup2(out, 2);
  execvpe(a[0], a.data(), e.data());
  _exit(127);
}

inline void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

class Server {
 public:
  static bool Installed() { return Shell("command -v pulseaudio && command -v parec && command -v pactl").code == 0; }

  // In `dir`, which should have a short path (a socket's path is at most 107 bytes).
  explicit Server(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
    socket_ = (dir_ / "run" / "native").string();
    pid_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false",
                  "--log-target=stderr", "--load=module-null-sink sink_name=kv_sink rate=44100 channels=2",
                  "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
                 Environment(), (dir_ / "pulseaudio.log").string());
    // Ready once it answers.
    for (int i = 0; i < 200 && !ready_; ++i) {
      ready_ = Shell("PULSE_SERVER=" + address() + " timeout 5 pactl info").code == 0;
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Server() { Stop(pid_); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool ready() const { return ready_; }
  std::string address() const { return "unix:" + socket_; }
  std::string log() const { return Shell("cat '" + (dir_ / "pulseaudio.log").string() + "'").out; }
  // What a client of this server needs in its environment.
  std::vector<std::string> Environment() const {
    return {"HOME=" + (dir_ / "home").string(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
            "PULSE_SERVER=" + address()};
  }

 private:
  std::filesystem::path dir_;
  std::string socket_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Records the sink's monitor (parec, a few ms a read) until stopped.
class Capture {
 public:
  explicit Capture(const Server& server, const std::filesystem::path& log) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = Spawn({"parec", "--device=kv_sink.monitor", "--format=s16le", "--rate=44100", "--channels=2",
                  "--latency-msec=5", "--raw"},
                 server.Environment(), log.string(), fds[1]);
    close(fds[1]);
    fd_ = fds[0];
    reader_ = std::thread([this] { Read(); });
  }
  ~Capture() { Finish(); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  void Finish() {
    Stop(pid_);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_), fd_ = -1;
  }
  // Interleaved stereo frames as the sink played them.
  const std::vector<std::int16_t>& samples() const { return samples_; }
  std::size_t frames() const { return samples_.size() / 2; }
  // The wall time at which captured frame 0 was played: no read can come before the frames it
  // holds were played, so the earliest of (arrival - the time of the frames up to its end) is it,
  // to within the server's delivery of the quickest read.
  std::int64_t start_ns() const { return start_ns_; }
  std::int64_t FrameNs(double frame) const { return start_ns_ + static_cast<std::int64_t>(frame * 1e9 / kRate); }

 private:
  void Read() {
    std::vector<char> buf(1 << 16);
    std::size_t bytes = 0;
    for (;;) {
      const ssize_t n = read(fd_, buf.data(), buf.size());
      if (n <= 0) break;
      const std::int64_t at = WallNs();
      bytes_.insert(bytes_.end(), buf.data(), buf.data() + n);
      bytes += static_cast<std::size_t>(n);
      const auto frames_so_far = static_cast<std::int64_t>(bytes / 4);
      start_ns_ = std::min(start_ns_, at - frames_so_far * 1'000'000'000 / kRate);
    }
    samples_.resize(bytes_.size() / 2);
    std::copy_n(bytes_.data(), samples_.size() * 2, reinterpret_cast<char*>(samples_.data()));
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::vector<char> bytes_;
  std::vector<std::int16_t> samples_;
  std::int64_t start_ns_ = INT64_MAX;
};

// Where the frames of `sound` (interleaved stereo) lie in `capture`: for each of `at` (frame
// indices of `sound`), the capture frame that starts the same `block` frames, or -1.
inline std::vector<std::int64_t> Locate(const std::vector<std::int16_t>& capture,
                                        const std::vector<std::int16_t>& sound, const std::vector<std::size_t>& at,
                                        std::size_t block = 2048) {
  std::vector<std::int64_t> found;
  const std::size_t frames = capture.size() / 2;
  for (std::size_t j : at) {
    std::int64_t where = -1;
    if (2 * (j + block) <= sound.size()) {
      const std::int16_t* want = &sound[2 * j];
      for (std::size_t k = 0; k + block <= frames && where < 0; ++k) {
        if (capture[2 * k] == want[0] && capture[2 * k + 1] == want[1] &&
            std::equal(want, want + 2 * block, &capture[2 * k])) {
          where = static_cast<std::int64_t>(k);
        }
      }
    }
    found.push_back(where);
  }
  return found;
}

}  // namespace sound
