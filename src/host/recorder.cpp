/*
 * Turns emulated VGA frames and stereo sound into a video file by driving an external ffmpeg
 * process. Start launches the encoder, which reads raw pictures from a pipe, and opens a temporary
 * WAV for the sound. OnFrame writes the picture held in canvas_ to every refresh slot up to the
 * new frame, then scales that frame into canvas_. Finish flushes the last picture, waits for the
 * encoder, runs ffmpeg again to join picture and sound, and renames the result to the target.
 * Start must succeed before frames count for anything; later failures end in Abort, which removes
 * the temporaries.
 */
#include "host/recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

// Rounds to the nearest second and treats negative input as 0: 59.6 gives "1:00", 3725.6 gives
// "1:02:06".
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
  // Append mode lets the encoding and the muxing run share one log without the second erasing the
  // first.
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // The copy made by dup2 is not close-on-exec, so descriptor 3 survives into the child while the
  // original pipe ends close there. A negative `input` means the child needs no pipe.
  if (input >= 0) posix_spawn_file_actions_adddup2(&fa, input, 3);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns its error number instead of setting errno, hence the copy into errno
  // below. It searches PATH for the program.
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
  // A child killed by a signal did not exit, so it counts as a failure too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ColourArgs() { return "bt709"; }

// The handler does nothing but set this flag, since little else is allowed inside a signal
// handler; the run polls it through Interrupted.
volatile sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

}  // namespace

void Recorder::CatchInterrupt() {
  g_interrupted = 0;
  signal(SIGINT, OnInterrupt);
  signal(SIGTERM, OnInterrupt);
}

bool Recorder::Interrupted() { return g_interrupted != 0; }

// Both sizes are made even because 4:2:0 chroma covers 2x2 pixels. Height 1080 gives width 1440;
// height 484 gives 645, rounded up to 646.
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
  // A bare file name has an empty parent path, which would fail the directory test.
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
  // The temporaries sit in the target's directory so that the final rename stays on one file
  // system, and the process id keeps two recorders apart. For show.mp4 and process 42 the muxed
  // file is .show.mp4.42.partial.mp4; it keeps the extension because ffmpeg picks the container
  // from it.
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
  // Close-on-exec keeps the write end out of the encoder. If the encoder held it too, it would
  // never see the end of its own input.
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
  char size[32], scale[96];
  // Pictures cross the pipe at full output width but only kCanvasHeight rows; ffmpeg stretches the
  // rows to the final height, which saves much of the pipe traffic.
  std::snprintf(size, sizeof size, "%dx%d", width_, kCanvasHeight);
  std::snprintf(scale, sizeof scale, "scale=%d:%d:flags=neighbor", width_, height_);
  const std::string rate = std::to_string(kVideoRateNum) + "/" + std::to_string(kVideoRateDen);
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error",
                                   "-y", "-f", "rawvideo", "-pix_fmt",
                                   settings.lossless ? "bgr0" : "yuv420p", "-s", size,
                                   "-framerate", rate, "-i", "pipe:3", "-an"};
  if (settings.lossless) {
    // The cast gives the braced list a single element type; a plain char* among const char* would
    // not deduce.
    for (const char* a : {"-vf", static_cast<const char*>(scale), "-c:v", "libx264rgb", "-qp", "0", "-preset", "ultrafast",
                          "-pix_fmt", "bgr0"}) {
      args.push_back(a);
    }
  } else {
    // Full-range RGB to limited-range BT.709, tagged as such, which is what players assume for
    // HD video.
    const std::string filter = std::string(scale) + ",format=yuv420p";
    // The fastest preset: the encoder sets the pace of a recording, and at CRF 18 the pictures
    // stay clean; slower presets only make the file smaller (by a sixth for "superfast", at
    // 1.4 times the time).
    for (const char* a : {"-vf", filter.c_str(), "-c:v", "libx264", "-preset", "ultrafast", "-crf",
                          "18", "-tune", "animation"}) {
      args.push_back(a);
    }
    // Scale has already converted the pixels, so the matrix, primaries and transfer named here
    // must agree with the constants it uses.
    for (const char* opt : {"-colorspace", "-color_primaries", "-color_trc"}) {
      args.push_back(opt);
      args.push_back(ColourArgs());
    }
    args.push_back("-color_range");
    args.push_back("tv");
  }
  args.push_back(video_tmp_.string());
  pid_ = Spawn(args, fds[0], log_tmp_);
  // Saved at once, because close may overwrite errno before the message is built.
  const int spawn_errno = errno;
  // With this read end closed, a dead encoder makes writes fail; left open, it would let them
  // block forever on a full pipe.
  close(fds[0]);
  if (pid_ < 0) {
    close(fds[1]);
    error = spawn_errno == ENOENT ? "cannot record: ffmpeg is not installed (Debian package ffmpeg)"
                                  : std::string("cannot start ffmpeg: ") + std::strerror(spawn_errno);
    Abort();
    return false;
  }
  pipe_fd_ = fds[1];
  // A frame is megabytes: a pipe buffer of the largest size allowed saves most of the switches
  // between the two processes (the default of 64 KiB is a switch per 64 KiB).
  if (std::ifstream max("/proc/sys/fs/pipe-max-size"); max) {
    int bytes = 0;
    // The result is ignored: a smaller pipe costs speed, not correctness.
    if (max >> bytes && bytes > 0) fcntl(pipe_fd_, F_SETPIPE_SZ, bytes);
  }
  // A dead encoder must show up as a failed write, not kill the launcher.
  signal(SIGPIPE, SIG_IGN);
  tty_ = isatty(2) != 0;
  wall_start_ = WallSeconds();
  return true;
}

// Lossless pictures take 4 bytes a pixel. Otherwise there is one luma byte a pixel plus two
// quarter-size chroma planes, so 1.5 bytes: 1440x400 needs 864000.
std::size_t Recorder::CanvasBytes() const {
  const std::size_t pixels = static_cast<std::size_t>(width_) * kCanvasHeight;
  return settings_.lossless ? pixels * 4 : pixels + pixels / 2;
}

namespace {

// Full-range RGB to limited-range BT.709 in 16-bit fixed point: luma, and the two chroma
// components (offset by 128 later). Kr = 0.2126, Kb = 0.0722.
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;
// The cast truncates toward zero, so half is added away from zero to round: -0.1 becomes -6554.1,
// then -6554.
constexpr int Fix(double v) { return static_cast<int>(v * 65536 + (v < 0 ? -0.5 : 0.5)); }
// Limited range squeezes 0..255 into 219 steps for luma (16..235) and 224 for chroma (16..240).
constexpr double kYs = 219.0 / 255, kCs = 224.0 / 255;
constexpr int kYr = Fix(kKr * kYs), kYg = Fix(kKg * kYs), kYb = Fix(kKb * kYs);
// B - Y reaches at most 1 - Kb either way, and R - Y at most 1 - Kr, so these divisors bring both
// differences to -0.5..0.5.
constexpr double kCbd = 2 * (1 - kKb), kCrd = 2 * (1 - kKr);
constexpr int kUr = Fix(-kKr / kCbd * kCs), kUg = Fix(-kKg / kCbd * kCs), kUb = Fix((1 - kKb) / kCbd * kCs);
constexpr int kVr = Fix((1 - kKr) / kCrd * kCs), kVg = Fix(-kKg / kCrd * kCs), kVb = Fix(-kKb / kCrd * kCs);

std::uint8_t Clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

// Fills canvas_ from the frame, or with black when the frame has no usable pixels. A frame with
// the same size and hash as the last one keeps the canvas, so a still picture costs nothing here.
void Recorder::Scale(const pc::vga::Frame& frame) {
  if (frame.width == scaled_src_w_ && frame.height == scaled_src_h_ && frame.hash == scaled_hash_ &&
      !canvas_.empty()) {
    return;
  }
  canvas_.assign(CanvasBytes(), 0);
  scaled_hash_ = frame.hash;
  // Stays zero until the frame proves usable, so a good frame that shares a rejected one's hash is
  // still scaled.
  scaled_src_w_ = scaled_src_h_ = 0;
  const int w = frame.width, h = frame.height;
  if (w <= 0 || h <= 0 || frame.pixels.size() < static_cast<std::size_t>(w) * h) {
    if (!settings_.lossless) {
      // Chroma is neutral at 128; zeros there would tint the black green.
      std::fill(canvas_.begin() + static_cast<std::ptrdiff_t>(width_) * kCanvasHeight,
                canvas_.end(), 128);
    }
    return;
  }
  // Nearest neighbour: canvas pixel x shows source column floor((x + 1/2) * w / W), canvas row
  // y source row floor((y + 1/2) * h / 400).
  columns_.resize(static_cast<std::size_t>(width_));
  for (int x = 0; x < width_; ++x) {
    // From 320 columns to 1440, x = 1439 gives 2879 * 320 / 2880 = 319, so the index stays below
    // w. The long long arithmetic keeps the product from overflowing.
    columns_[x] = static_cast<int>((2LL * x + 1) * w / (2LL * width_));
  }
  std::array<int, kCanvasHeight> rows;
  for (int y = 0; y < kCanvasHeight; ++y) {
    rows[y] = static_cast<int>((2LL * y + 1) * h / (2LL * kCanvasHeight));
  }
  scaled_src_w_ = w;
  scaled_src_h_ = h;
  const std::uint32_t* src = frame.pixels.data();

  if (settings_.lossless) {
    // A source pixel is 0x00RRGGBB, which a little-endian machine stores as B, G, R, 0: the bgr0
    // layout ffmpeg was told to expect.
    auto* out = reinterpret_cast<std::uint32_t*>(canvas_.data());
    for (int y = 0; y < kCanvasHeight; ++y, out += width_) {
      // Source rows never decrease down the canvas, so repeats are adjacent and the row just
      // written can be copied.
      if (y > 0 && rows[y] == rows[y - 1]) {
        std::memcpy(out, out - width_, sizeof(std::uint32_t) * width_);
        continue;
      }
      const std::uint32_t* in = src + static_cast<std::size_t>(rows[y]) * w;
      for (int x = 0; x < width_; ++x) out[x] = in[columns_[x]];
    }
    return;
  }

  // YUV 4:2:0 on the canvas: each source pixel converted once, then spread out. A chroma sample
  // is the mean of the four canvas pixels it covers.
  const std::size_t n = static_cast<std::size_t>(w) * h;
  luma_.resize(n);
  chroma_u_.resize(n);
  chroma_v_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int r = static_cast<int>(src[i] >> 16 & 0xFF);
    const int g = static_cast<int>(src[i] >> 8 & 0xFF);
    const int b = static_cast<int>(src[i] & 0xFF);
    // 32768 is half a unit of the 16-bit fraction, for rounding. White comes out as 16 + 219 =
    // 235, black as 16.
    luma_[i] = Clamp8(16 + ((kYr * r + kYg * g + kYb * b + 32768) >> 16));
    // Chroma stays signed and in fixed point, so that the mean of four pixels is rounded only
    // once, below.
    chroma_u_[i] = kUr * r + kUg * g + kUb * b;
    chroma_v_[i] = kVr * r + kVg * g + kVb * b;
  }
  std::uint8_t* y_plane = canvas_.data();
  for (int y = 0; y < kCanvasHeight; ++y) {
    std::uint8_t* out = y_plane + static_cast<std::size_t>(y) * width_;
    if (y > 0 && rows[y] == rows[y - 1]) {
      std::memcpy(out, out - width_, static_cast<std::size_t>(width_));
      continue;
    }
    const std::uint8_t* in = luma_.data() + static_cast<std::size_t>(rows[y]) * w;
    for (int x = 0; x < width_; ++x) out[x] = in[columns_[x]];
  }
  const int cw = width_ / 2;
  // The U plane follows luma directly and V follows U, the yuv420p order; the halves are exact
  // only because width_ is even.
  std::uint8_t* u_plane = y_plane + static_cast<std::size_t>(width_) * kCanvasHeight;
  std::uint8_t* v_plane = u_plane + static_cast<std::size_t>(cw) * (kCanvasHeight / 2);
  for (int cy = 0; cy < kCanvasHeight / 2; ++cy) {
    const std::size_t r0 = static_cast<std::size_t>(rows[2 * cy]) * w;
    const std::size_t r1 = static_cast<std::size_t>(rows[2 * cy + 1]) * w;
    std::uint8_t* u = u_plane + static_cast<std::size_t>(cy) * cw;
    std::uint8_t* v = v_plane + static_cast<std::size_t>(cy) * cw;
    // A chroma row draws on two canvas rows, so both must match the previous pair before it can be
    // copied. With 100 source rows, canvas rows 0 to 3 all show row 0 and the second chroma row
    // repeats the first.
    if (cy > 0 && rows[2 * cy] == rows[2 * cy - 2] && rows[2 * cy + 1] == rows[2 * cy - 1]) {
      std::memcpy(u, u - cw, static_cast<std::size_t>(cw));
      std::memcpy(v, v - cw, static_cast<std::size_t>(cw));
      continue;
    }
    for (int cx = 0; cx < cw; ++cx) {
      const std::size_t c0 = static_cast<std::size_t>(columns_[2 * cx]);
      const std::size_t c1 = static_cast<std::size_t>(columns_[2 * cx + 1]);
      const int su = chroma_u_[r0 + c0] + chroma_u_[r0 + c1] + chroma_u_[r1 + c0] + chroma_u_[r1 + c1];
      const int sv = chroma_v_[r0 + c0] + chroma_v_[r0 + c1] + chroma_v_[r1 + c0] + chroma_v_[r1 + c1];
      // The shift by 18 removes the 16 fraction bits and divides the sum by four; 131072 is half
      // of that unit. Pure blue sums to 29359680, which gives 112 and so 240.
      u[cx] = Clamp8(128 + ((su + 131072) >> 18));
      v[cx] = Clamp8(128 + ((sv + 131072) >> 18));
    }
  }
}

// Writes canvas_ once for each slot from current_slot_ up to but not including `until`; an `until`
// already reached writes nothing. Before the first frame the picture is black.
void Recorder::WriteSlots(std::int64_t until) {
  if (canvas_.empty()) {
    canvas_.assign(CanvasBytes(), 0);
    if (!settings_.lossless) {
      std::fill(canvas_.begin() + static_cast<std::ptrdiff_t>(width_) * kCanvasHeight,
                canvas_.end(), 128);
    }
  }
  const auto* bytes = reinterpret_cast<const char*>(canvas_.data());
  const std::size_t size = canvas_.size();
  for (; current_slot_ < until; ++current_slot_) {
    if (!failed_) {
      std::size_t done = 0;
      while (done < size) {
        // A write may take only part of a picture, and the next must continue at that byte or
        // every later picture would be shifted. It blocks while the pipe is full, so the encoder
        // holds back the emulation.
        const ssize_t n = write(pipe_fd_, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          // The failure is only noted here and reported by Finish; later slots still advance the
          // counters but skip the write.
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

// The new frame is only scaled, not written, since how long it stays up is not yet known. With
// frames in slots 0 and 3, the second call writes the first picture to slots 0, 1 and 2.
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
  // A negative last_print_ means nothing has been printed yet, so the first call prints at once.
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
    // Time left is emulated time divided by speed: 80 s still to go at 2x shows 0:40. Clock turns
    // an overrun into 0:00.
    line += ", " + Clock((*settings_.expected_seconds - done) / speed) + " left";
  }
  if (tty_) {
    // The carriage return rewrites the same line, and padding to 78 columns wipes the rest of a
    // longer earlier one.
    std::fprintf(stderr, "\r%-78s", line.c_str());
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::fflush(stderr);
}

// Returns the last non-empty log line, or nothing if the log cannot be read. It has to run before
// RemoveTemporaries deletes the log.
std::string Recorder::LogTail() const {
  std::ifstream in(log_tmp_);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last;
}

// The pipe is closed before waiting because end of input is what makes ffmpeg finish; the other
// order would hang. Clearing pid_ keeps Abort from signalling a process already reaped.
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
  // The picture in canvas_ has not been written yet, so at least one more slot is filled even when
  // end_ns falls no later than the current one.
  WriteSlots(std::max<std::int64_t>(VideoSlotsFor(end_ns), current_slot_ + 1));
  if (settings_.progress && tty_) std::fputc('\n', stderr);
  const bool write_failed = failed_;
  // WaitEncoder comes first so that the process is reaped even after a failed write, and ffmpeg's
  // own message is preferred to the generic one.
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
  // The video stream is copied without another encode; only the sound is compressed, to AAC. The
  // faststart flag puts the index at the front, so playback can begin before the whole file is
  // read.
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
  // Until this rename the target is untouched, so a failure before it leaves any earlier recording
  // there intact.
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
    // Paths are still empty when Start gave up before naming them. Errors are ignored, as some
    // files may not exist.
    if (!p->empty()) std::filesystem::remove(*p, ec);
  }
}

void Recorder::Abort() {
  if (pipe_fd_ >= 0) {
    close(pipe_fd_);
    pipe_fd_ = -1;
  }
  if (pid_ > 0) {
    // The encoder is stopped and reaped before its files are removed, so it cannot go on writing
    // to them.
    kill(pid_, SIGTERM);
    Reap(pid_);
    pid_ = -1;
  }
  wav_.Finish(0);
  RemoveTemporaries();
  // Marks the recorder as done, so the destructor does not abort again and a later Finish returns
  // false.
  finished_ = true;
}

}  // namespace host
