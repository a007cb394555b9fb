#include "host/recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace host {

namespace {

double WallSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string Clock(double seconds) {
  if (seconds < 0) seconds = 0;
  const auto total = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (total >= 3600) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
  }
  return buf;
}

// Starts `args` with fd `input` as its descriptor 3, /dev/null as stdin and stdout and `log` as
// stderr. Returns the pid, or -1 with errno set.
int Spawn(const std::vector<std::string>& args, int input, const std::filesystem::path& log) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (input >= 0) posix_spawn_file_actions_adddup2(&fa, input, 3);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

// Waits for `pid`; true when it exited with status 0.
bool Reap(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ColourArgs() { return "bt709"; }

volatile sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

}  // namespace

void Recorder::CatchInterrupt() {
  g_interrupted = 0;
  signal(SIGINT, OnInterrupt);
  signal(SIGTERM, OnInterrupt);
}

bool Recorder::Interrupted() { return g_interrupted != 0; }

void RecordSize(int height, int& width, int& out_height) {
  out_height = height & ~1;
  width = (out_height * 4 / 3 + 1) & ~1;
}

Recorder::~Recorder() {
  if (!finished_) Abort();
}

bool Recorder::Start(const RecordSettings& settings, std::string& error) {
  settings_ = settings;
  RecordSize(settings.height, width_, height_);
  const std::filesystem::path target = settings.file;
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    error = target.string() + ": no such directory " + dir.string();
    return false;
  }
  if (std::filesystem::is_directory(target, ec)) {
    error = target.string() + " is a directory";
    return false;
  }
  std::string lower = target.extension().string();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower != ".mp4" && lower != ".m4v" && lower != ".mov" && lower != ".mkv") {
    error = target.string() + ": want a .mp4, .mkv or .mov file name";
    return false;
  }
  const std::string stem = "." + target.filename().string() + "." + std::to_string(getpid());
  const std::string ext = target.extension().string();
  video_tmp_ = dir / (stem + ".video.mkv");
  audio_tmp_ = dir / (stem + ".audio.wav");
  mux_tmp_ = dir / (stem + ".partial" + ext);
  log_tmp_ = dir / (stem + ".ffmpeg.log");

  if (!wav_.Open(audio_tmp_.string(), error)) {
    error = target.string() + ": cannot write beside it (" + error + ")";
    RemoveTemporaries();
    return false;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    Abort();
    return false;
  }
  // A descriptor already numbered 3 would stay close-on-exec through dup2: move it first.
  if (fds[0] == 3) {
    const int moved = fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
    close(fds[0]);
    fds[0] = moved;
  }
  char size[32];
  std::snprintf(size, sizeof size, "%dx%d", width_, height_);
  const std::string rate = std::to_string(kVideoRateNum) + "/" + std::to_string(kVideoRateDen);
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error",
                                   "-y", "-f", "rawvideo", "-pix_fmt", "bgr0", "-s", size,
                                   "-framerate", rate, "-i", "pipe:3", "-an"};
  if (settings.lossless) {
    for (const char* a : {"-c:v", "libx264rgb", "-qp", "0", "-preset", "ultrafast", "-pix_fmt",
                          "bgr0"}) {
      args.push_back(a);
    }
  } else {
    // Full-range RGB to limited-range BT.709, tagged as such, which is what players assume for
    // HD video.
    for (const char* a : {"-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
                          "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-tune",
                          "animation"}) {
      args.push_back(a);
    }
    for (const char* opt : {"-colorspace", "-color_primaries", "-color_trc"}) {
      args.push_back(opt);
      args.push_back(ColourArgs());
    }
    args.push_back("-color_range");
    args.push_back("tv");
  }
  args.push_back(video_tmp_.string());
  pid_ = Spawn(args, fds[0], log_tmp_);
  const int spawn_errno = errno;
  close(fds[0]);
  if (pid_ < 0) {
    close(fds[1]);
    error = spawn_errno == ENOENT ? "cannot record: ffmpeg is not installed (Debian package ffmpeg)"
                                  : std::string("cannot start ffmpeg: ") + std::strerror(spawn_errno);
    Abort();
    return false;
  }
  pipe_fd_ = fds[1];
  // A dead encoder must show up as a failed write, not kill the launcher.
  signal(SIGPIPE, SIG_IGN);
  tty_ = isatty(2) != 0;
  wall_start_ = WallSeconds();
  return true;
}

void Recorder::Scale(const pc::vga::Frame& frame) {
  if (frame.width == scaled_src_w_ && frame.height == scaled_src_h_ && frame.hash == scaled_hash_ &&
      !scaled_.empty()) {
    return;
  }
  scaled_.assign(static_cast<std::size_t>(width_) * height_, 0);
  scaled_src_w_ = frame.width;
  scaled_src_h_ = frame.height;
  scaled_hash_ = frame.hash;
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() < static_cast<std::size_t>(frame.width) * frame.height) {
    return;
  }
  // Nearest neighbour: output pixel x shows source column floor((x + 1/2) * w / W).
  std::vector<int> xs(width_);
  for (int x = 0; x < width_; ++x) {
    xs[x] = static_cast<int>((2LL * x + 1) * frame.width / (2LL * width_));
  }
  int last_sy = -1;
  for (int y = 0; y < height_; ++y) {
    const int sy = static_cast<int>((2LL * y + 1) * frame.height / (2LL * height_));
    std::uint32_t* out = &scaled_[static_cast<std::size_t>(y) * width_];
    if (sy == last_sy) {
      std::memcpy(out, out - width_, sizeof(std::uint32_t) * width_);
      continue;
    }
    last_sy = sy;
    const std::uint32_t* in = &frame.pixels[static_cast<std::size_t>(sy) * frame.width];
    for (int x = 0; x < width_; ++x) out[x] = in[xs[x]];
  }
}

void Recorder::WriteSlots(std::int64_t until) {
  if (scaled_.empty()) scaled_.assign(static_cast<std::size_t>(width_) * height_, 0);
  const auto* bytes = reinterpret_cast<const char*>(scaled_.data());
  const std::size_t size = scaled_.size() * sizeof(std::uint32_t);
  for (; current_slot_ < until; ++current_slot_) {
    if (!failed_) {
      std::size_t done = 0;
      while (done < size) {
        const ssize_t n = write(pipe_fd_, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          failed_ = true;
          failure_ = "the video encoder stopped";
          break;
        }
        done += static_cast<std::size_t>(n);
      }
    }
    ++slots_written_;
  }
}

void Recorder::OnFrame(const pc::vga::Frame& frame) {
  if (pipe_fd_ < 0) return;
  const std::int64_t slot = VideoSlotAt(frame.time_ns);
  // The frame on screen so far fills every slot up to this one; a second latch within one slot
  // replaces the first.
  if (slot > current_slot_) WriteSlots(slot);
  Scale(frame);
}

void Recorder::OnAudio(const std::int16_t* stereo, std::size_t frames) { wav_.Write(stereo, frames); }

void Recorder::Progress(pc::Nanos now) {
  if (!settings_.progress || pipe_fd_ < 0) return;
  const double wall = WallSeconds();
  const double interval = tty_ ? 0.25 : 10.0;
  if (last_print_ >= 0 && wall - last_print_ < interval) return;
  last_print_ = wall;
  const double done = static_cast<double>(now) / 1e9;
  const double spent = wall - wall_start_;
  const double speed = spent > 0 ? done / spent : 0;
  std::string line = "recording " + settings_.file.filename().string() + ": " + Clock(done);
  if (settings_.expected_seconds) line += " of " + Clock(*settings_.expected_seconds);
  char buf[64];
  std::snprintf(buf, sizeof buf, " emulated, %.2fx", speed);
  line += buf;
  if (settings_.expected_seconds && speed > 0 && done > 1) {
    line += ", " + Clock((*settings_.expected_seconds - done) / speed) + " left";
  }
  if (tty_) {
    std::fprintf(stderr, "\r%-78s", line.c_str());
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::fflush(stderr);
}

std::string Recorder::LogTail() const {
  std::ifstream in(log_tmp_);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last;
}

bool Recorder::WaitEncoder(std::string& error) {
  if (pipe_fd_ >= 0) {
    close(pipe_fd_);
    pipe_fd_ = -1;
  }
  if (pid_ < 0) return true;
  const bool ok = Reap(pid_);
  pid_ = -1;
  if (!ok) {
    const std::string tail = LogTail();
    error = "ffmpeg failed to encode the video" + (tail.empty() ? std::string() : ": " + tail);
  }
  return ok;
}

bool Recorder::Finish(pc::Nanos end_ns, std::string& error) {
  if (finished_) return false;
  if (pipe_fd_ < 0 && pid_ < 0) {
    error = "the recording was not started";
    return false;
  }
  WriteSlots(std::max<std::int64_t>(VideoSlotsFor(end_ns), current_slot_ + 1));
  if (settings_.progress && tty_) std::fputc('\n', stderr);
  const bool write_failed = failed_;
  if (!WaitEncoder(error) || write_failed) {
    if (error.empty()) error = failure_;
    Abort();
    return false;
  }
  if (!wav_.Finish(end_ns)) {
    error = "writing the sound failed (" + audio_tmp_.string() + ")";
    Abort();
    return false;
  }
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error",
                                   "-y", "-i", video_tmp_.string(), "-i", audio_tmp_.string(),
                                   "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a",
                                   "aac", "-b:a", "256k", "-movflags", "+faststart",
                                   mux_tmp_.string()};
  const int pid = Spawn(args, -1, log_tmp_);
  if (pid < 0 || !Reap(pid)) {
    const std::string tail = LogTail();
    error = "ffmpeg failed to mux the sound" + (tail.empty() ? std::string() : ": " + tail);
    Abort();
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(mux_tmp_, settings_.file, ec);
  if (ec) {
    error = "cannot move the recording into place: " + ec.message();
    Abort();
    return false;
  }
  RemoveTemporaries();
  finished_ = true;
  return true;
}

void Recorder::RemoveTemporaries() {
  std::error_code ec;
  for (const auto* p : {&video_tmp_, &audio_tmp_, &mux_tmp_, &log_tmp_}) {
    if (!p->empty()) std::filesystem::remove(*p, ec);
  }
}

void Recorder::Abort() {
  if (pipe_fd_ >= 0) {
    close(pipe_fd_);
    pipe_fd_ = -1;
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    Reap(pid_);
    pid_ = -1;
  }
  wav_.Finish(0);
  RemoveTemporaries();
  finished_ = true;
}

}  // namespace host
