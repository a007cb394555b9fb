#include "host/video/recorder.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "host/outputs/output_file.h"
#include "host/outputs/text.h"
#include "host/run/frontend.h"

namespace host {

namespace {

// The shared file's video rate: the whole show with its sound stays under 150 MB.
constexpr std::int64_t kShareVideoBitRate = 3'400'000;

// Writes the muxer's bytes to the descriptor in `opaque`, all of them or an error.
int WriteDescriptor(void* opaque, std::uint8_t* bytes, int size) {
  const int fd = *static_cast<const int*>(opaque);
  for (int done = 0; done < size;) {
    const ssize_t n = ::write(fd, bytes + done, static_cast<std::size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
    done += static_cast<int>(n);
  }
  return size;
}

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

// The library's messages: only errors, and the last of them kept for the failure reason.
std::mutex g_log_mutex;
std::string g_last_log;
void KeepLog(void* avcl, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int prefix = 1;
  av_log_format_line2(avcl, level, format, args, line, sizeof line, &prefix);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return;
  std::lock_guard lock(g_log_mutex);
  g_last_log = text;
}

std::string LastLog() {
  std::lock_guard lock(g_log_mutex);
  return g_last_log;
}

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

}  // namespace

std::unique_ptr<Recording> NewRecorder() { return std::make_unique<Recorder>(); }

namespace {

// Full-range RGB to limited-range BT.709 in 16-bit fixed point: luma, and the two chroma
// components (offset by 128 later). Kr = 0.2126, Kb = 0.0722.
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;
constexpr int Fix(double v) { return static_cast<int>(v * 65536 + (v < 0 ? -0.5 : 0.5)); }
constexpr double kYs = 219.0 / 255, kCs = 224.0 / 255;
constexpr int kYr = Fix(kKr * kYs), kYg = Fix(kKg * kYs), kYb = Fix(kKb * kYs);
constexpr double kCbd = 2 * (1 - kKb), kCrd = 2 * (1 - kKr);
constexpr int kUr = Fix(-kKr / kCbd * kCs), kUg = Fix(-kKg / kCbd * kCs), kUb = Fix((1 - kKb) / kCbd * kCs);
constexpr int kVr = Fix((1 - kKr) / kCrd * kCs), kVg = Fix(-kKg / kCrd * kCs), kVb = Fix(-kKb / kCrd * kCs);

std::uint8_t Clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

// A bounded queue between the caller's thread and an encoding thread.
template <typename T>
class Recorder::Queue {
 public:
  explicit Queue(std::size_t capacity) : capacity_(capacity) {}
  // Waits while the queue is full; drops the item once it is closed.
  void Push(T item) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return items_.size() < capacity_ || closed_; });
    if (closed_) return;
    items_.push_back(std::move(item));
    not_empty_.notify_one();
  }
  bool TryPush(T item) {
    std::lock_guard lock(mutex_);
    if (items_.size() >= capacity_ || closed_) return false;
    items_.push_back(std::move(item));
    not_empty_.notify_one();
    return true;
  }
  // Waits for an item; false once the queue is closed and empty.
  bool Pop(T& item) {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return !items_.empty() || closed_; });
    if (items_.empty()) return false;
    item = std::move(items_.front());
    items_.pop_front();
    not_full_.notify_one();
    return true;
  }
  bool TryPop(T& item) {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return false;
    item = std::move(items_.front());
    items_.pop_front();
    not_full_.notify_one();
    return true;
  }
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    not_full_.notify_all();
    not_empty_.notify_all();
  }

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable not_full_, not_empty_;
  std::deque<T> items_;
  bool closed_ = false;
};

Recorder::Recorder() = default;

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
    error = Shown(target.string()) + ": no such directory " + Shown(dir.string());
    return false;
  }
  if (std::filesystem::is_directory(target, ec)) {
    error = Shown(target.string()) + " is a directory";
    return false;
  }
  const char* container = RecordContainer(target);
  if (!container) {
    error = Shown(target.string()) + ": want a .mp4, .mkv or .mov file name";
    return false;
  }
  // A regular file (or a new one) is written beside its target and renamed; anything else
  // (a device) straight.
  const OutputPlan plan = PlanOutput(target);
  final_ = plan.target;
  if (plan.direct) {
    partial_.clear();
  } else {
    partial_ = TemporaryFor(final_, ".partial" + target.extension().string());
    RememberTemporary(partial_);
  }
  av_log_set_callback(KeepLog);
  const std::filesystem::path& written = plan.direct ? final_ : partial_;
  int rc = avformat_alloc_output_context2(&format_, nullptr, container, written.c_str());
  if (rc < 0 || !format_) {
    error = std::string("cannot record: no ") + container + " writer in the FFmpeg libraries";
    Close();
    return false;
  }
  if (!OpenVideo(error) || !OpenAudio(error)) {
    Abort();
    return false;
  }
  rc = OpenOutput(written);
  if (rc < 0) {
    error = Shown(target.string()) + ": cannot write beside it (" + AvError(rc) + ")";
    Abort();
    return false;
  }
  open_ = true;
  AVDictionary* options = nullptr;
  // The index at the front, so that players start before the whole file has arrived.
  if (std::strcmp(container, "matroska") != 0) av_dict_set(&options, "movflags", "+faststart", 0);
  rc = avformat_write_header(format_, &options);
  av_dict_free(&options);
  if (rc < 0) {
    error = "cannot start the video file: " + AvError(rc);
    Abort();
    return false;
  }
  video_packet_ = av_packet_alloc();
  audio_packet_ = av_packet_alloc();
  if (!video_packet_ || !audio_packet_) {
    error = "out of memory";
    Abort();
    return false;
  }
  tty_ = isatty(2) != 0;
  wall_start_ = WallSeconds();
  waiting_ = settings.wait_for_start;
  if (!waiting_) Launch();
  return true;
}

namespace {
// At most 15 characters on Linux.
void NameThisThread(const char* name) {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), name);
#else
  (void)name;
#endif
}
}  // namespace

void Recorder::Launch() {
  video_jobs_ = std::make_unique<Queue<VideoJob>>(8);
  audio_jobs_ = std::make_unique<Queue<AudioJob>>(64);
  spare_frames_ = std::make_unique<Queue<std::unique_ptr<pc::vga::Frame>>>(12);
  video_slot_ = first_slot_;
  // Named, so that per-thread figures (top -H, /proc/PID/task) tell the stages apart; the
  // calling thread runs the emulated PC and keeps the process's name.
  video_thread_ = std::thread([this] {
    NameThisThread("kv-video");
    VideoThread();
  });
  audio_thread_ = std::thread([this] {
    NameThisThread("kv-sound");
    AudioThread();
  });
}

void Recorder::StopThreads() {
  if (video_jobs_) video_jobs_->Close();
  if (audio_jobs_) audio_jobs_->Close();
  if (video_thread_.joinable()) video_thread_.join();
  if (audio_thread_.joinable()) audio_thread_.join();
}

void Recorder::VideoThread() {
  VideoJob job;
  while (video_jobs_->Pop(job)) {
    WriteSlots(job.until, job.last);
    if (job.next) {
      if (!Failed()) Scale(*job.next);
      spare_frames_->TryPush(std::move(job.next));
    }
    if (job.last) {
      Send(video_, video_stream_, nullptr);
      return;
    }
  }
}

void Recorder::AudioThread() {
  std::vector<std::int16_t> pending;
  AudioJob job;
  while (audio_jobs_->Pop(job)) {
    pending.insert(pending.end(), job.samples.begin(), job.samples.end());
    if (job.last) {
      // To the end time to the sample: silence where no card played, nothing past it.
      const std::uint64_t have = static_cast<std::uint64_t>(audio_sent_) + pending.size() / 2;
      if (have < job.total) {
        pending.resize(pending.size() + static_cast<std::size_t>(2 * (job.total - have)), 0);
      } else if (have > job.total) {
        const std::uint64_t cut = std::min<std::uint64_t>(have - job.total, pending.size() / 2);
        pending.resize(pending.size() - static_cast<std::size_t>(2 * cut));
      }
    }
    EncodeAudio(pending, job.last);
    if (job.last) {
      Send(audio_, audio_stream_, nullptr);
      return;
    }
  }
}

bool Recorder::OpenVideo(std::string& error) {
  const char* name = (settings_.quality == RecordQuality::kArchive) ? "libx264rgb" : "libx264";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) {
    error = std::string("cannot record: the FFmpeg libraries have no ") + name + " encoder";
    return false;
  }
  video_ = avcodec_alloc_context3(codec);
  picture_ = av_frame_alloc();
  if (!video_ || !picture_) {
    error = "out of memory";
    return false;
  }
  video_->width = width_;
  video_->height = height_;
  video_->time_base = AVRational{static_cast<int>(kVideoRateDen), static_cast<int>(kVideoRateNum)};
  video_->framerate = AVRational{static_cast<int>(kVideoRateNum), static_cast<int>(kVideoRateDen)};
  video_->sample_aspect_ratio = AVRational{1, 1};
  // Eight x264 frame threads on any machine. The stream depends on their number, so every
  // machine writes the same file; on four cores eight are faster than four (35.9 s for the
  // show against 41.4 s: each frame waits on rows of the one before); past eight each adds a
  // set of frames in memory and little speed, and eight keep a recording under 200 MB.
  video_->thread_count = 8;
  if ((settings_.quality == RecordQuality::kArchive)) {
    video_->pix_fmt = AV_PIX_FMT_BGR0;
    av_opt_set(video_->priv_data, "qp", "0", 0);
  } else {
    // Full-range RGB goes in as limited-range BT.709, tagged as such, which is what players
    // assume for HD video.
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->colorspace = AVCOL_SPC_BT709;
    video_->color_primaries = AVCOL_PRI_BT709;
    video_->color_trc = AVCOL_TRC_BT709;
    video_->color_range = AVCOL_RANGE_MPEG;
    av_opt_set(video_->priv_data, "tune", "animation", 0);
  }
  if (settings_.quality == RecordQuality::kShare) {
    // A bounded rate: x264's own rate control spends it where the picture needs it, and the
    // buffer keeps a noisy minute from taking more than its share. "veryfast" makes the most of
    // so few bits at about the pace of the default.
    video_->bit_rate = kShareVideoBitRate;
    video_->rc_max_rate = kShareVideoBitRate * 5 / 4;
    video_->rc_buffer_size = static_cast<int>(kShareVideoBitRate * 2);
    av_opt_set(video_->priv_data, "preset", "veryfast", 0);
  } else {
    // The fastest preset: the encoder sets the pace of a recording, and at CRF 18 the pictures
    // stay clean; slower presets only make the file smaller (by a sixth for "superfast", at 1.4
    // times the time).
    if (settings_.quality == RecordQuality::kDefault) av_opt_set(video_->priv_data, "crf", "18", 0);
    av_opt_set(video_->priv_data, "preset", "ultrafast", 0);
  }
  // No frames buffered between x264's lookahead and its encoding threads: the same stream, in
  // about 14 MB less.
  av_opt_set(video_->priv_data, "x264-params", "sync-lookahead=0", 0);
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int rc = avcodec_open2(video_, codec, nullptr);
  if (rc < 0) {
    const std::string why = LastLog();
    error = std::string("cannot start the ") + name + " encoder: " + (why.empty() ? AvError(rc) : why);
    return false;
  }
  video_stream_ = avformat_new_stream(format_, nullptr);
  if (!video_stream_ || avcodec_parameters_from_context(video_stream_->codecpar, video_) < 0) {
    error = "cannot add the video stream";
    return false;
  }
  video_stream_->time_base = video_->time_base;
  video_stream_->avg_frame_rate = video_->framerate;
  picture_->format = video_->pix_fmt;
  picture_->width = width_;
  picture_->height = height_;
  if (av_frame_get_buffer(picture_, 0) < 0) {
    error = "out of memory";
    return false;
  }
  return true;
}

bool Recorder::OpenAudio(std::string& error) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) {
    error = "cannot record: the FFmpeg libraries have no AAC encoder";
    return false;
  }
  audio_ = avcodec_alloc_context3(codec);
  sound_ = av_frame_alloc();
  if (!audio_ || !sound_) {
    error = "out of memory";
    return false;
  }
  audio_->sample_fmt = AV_SAMPLE_FMT_FLTP;
  audio_->sample_rate = kAudioRate;
  audio_->time_base = AVRational{1, kAudioRate};
  audio_->bit_rate = settings_.quality == RecordQuality::kShare ? 128000 : 256000;
  if (settings_.quality != RecordQuality::kShare) {
    // At 256 kbit/s there are bits enough to code both channels and the noise as they are:
    // intensity stereo and noise substitution would only blur them (and take time).
    av_opt_set_int(audio_->priv_data, "aac_is", 0, 0);
    av_opt_set_int(audio_->priv_data, "aac_pns", 0, 0);
  }
  av_channel_layout_default(&audio_->ch_layout, 2);
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int rc = avcodec_open2(audio_, codec, nullptr);
  if (rc < 0) {
    error = "cannot start the AAC encoder: " + AvError(rc);
    return false;
  }
  audio_stream_ = avformat_new_stream(format_, nullptr);
  if (!audio_stream_ || avcodec_parameters_from_context(audio_stream_->codecpar, audio_) < 0) {
    error = "cannot add the sound stream";
    return false;
  }
  audio_stream_->time_base = audio_->time_base;
  sound_->format = AV_SAMPLE_FMT_FLTP;
  sound_->sample_rate = kAudioRate;
  sound_->nb_samples = audio_->frame_size;
  if (av_channel_layout_copy(&sound_->ch_layout, &audio_->ch_layout) < 0 || av_frame_get_buffer(sound_, 0) < 0) {
    error = "out of memory";
    return false;
  }
  return true;
}

void Recorder::Fail(const std::string& what, int code) {
  std::lock_guard lock(mutex_);
  if (failed_) return;
  const std::string why = LastLog();
  failure_ = what + ": " + (why.empty() ? AvError(code) : why);
  failed_ = true;
}

bool Recorder::Send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
  if (Failed()) return false;
  const bool video = codec == video_;
  AVPacket* packet = video ? video_packet_ : audio_packet_;
  const char* what = video ? "the video encoder failed" : "the sound encoder failed";
  int rc = avcodec_send_frame(codec, frame);
  if (rc < 0) {
    Fail(what, rc);
    return false;
  }
  for (;;) {
    rc = avcodec_receive_packet(codec, packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) {
      Fail(what, rc);
      return false;
    }
    // A picture lasts until the next one's timestamp (the muxer takes that from the next
    // packet); the last ones one slot each.
    if (video && packet->duration == 0) packet->duration = 1;
    if (!Write(packet, codec, stream)) return false;
  }
}

bool Recorder::Write(AVPacket* packet, AVCodecContext* codec, AVStream* stream) {
  av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
  packet->stream_index = stream->index;
  int rc;
  {
    std::lock_guard lock(mutex_);
    rc = av_interleaved_write_frame(format_, packet);
  }
  av_packet_unref(packet);
  if (rc < 0) {
    Fail("writing " + Shown(settings_.file.string()) + " failed", rc);
    return false;
  }
  return true;
}

void Recorder::Scale(const pc::vga::Frame& frame) {
  // The encoder copies what it is given, so this is normally the one reference already; either
  // way the picture still holds the previous one.
  if (av_frame_make_writable(picture_) < 0) {
    Fail("the video encoder failed", AVERROR(ENOMEM));
    return;
  }
  picture_ready_ = true;
  picture_sent_ = false;
  const int w = frame.width, h = frame.height;
  if (w <= 0 || h <= 0 || frame.pixels.size() < static_cast<std::size_t>(w) * h) {
    Blank();
    return;
  }
  // Nearest neighbour: output pixel x shows source column floor((x + 1/2) * w / W), row y
  // source row floor((y + 1/2) * h / H).
  if (w != mapped_w_ || h != mapped_h_) {
    columns_ = NearestSources(w, width_);
    rows_ = NearestSources(h, height_);
    mapped_w_ = w;
    mapped_h_ = h;
    shown_.clear();
  }
  const std::uint32_t* src = frame.pixels.data();
  const std::size_t n = static_cast<std::size_t>(w) * h;
  // Only the source rows that differ from the picture's previous source are spread out again:
  // the rest of the picture, and of the per-row work below, still holds.
  const bool whole = shown_.size() != n;
  row_changed_.assign(static_cast<std::size_t>(h), 1);
  if (!whole) {
    for (int y = 0; y < h; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * w;
      row_changed_[y] = std::memcmp(src + at, shown_.data() + at, sizeof(std::uint32_t) * w) != 0;
    }
  }
  shown_.assign(src, src + n);
  const std::uint8_t* changed = row_changed_.data();
  const int* columns = columns_.data();
  const int* rows = rows_.data();
  const int out_w = width_, out_h = height_;

  if ((settings_.quality == RecordQuality::kArchive)) {
    const int stride = picture_->linesize[0];
    for (int y = 0; y < out_h; ++y) {
      if (!changed[rows[y]]) continue;
      auto* out = reinterpret_cast<std::uint32_t*>(picture_->data[0] + static_cast<std::ptrdiff_t>(y) * stride);
      if (y > 0 && rows[y] == rows[y - 1]) {
        std::memcpy(out, picture_->data[0] + static_cast<std::ptrdiff_t>(y - 1) * stride,
                    sizeof(std::uint32_t) * out_w);
        continue;
      }
      const std::uint32_t* in = src + static_cast<std::size_t>(rows[y]) * w;
      for (int x = 0; x < out_w; ++x) out[x] = in[columns[x]];
    }
    return;
  }

  // YUV 4:2:0: each source pixel converted once, then spread out. A chroma sample is the mean
  // of the four output pixels it covers: the sum of two columns' pairs of one source row each,
  // so the pairs are summed once per source row and a chroma row adds two of those rows.
  const int cw = out_w / 2;
  luma_.resize(n);
  chroma_u_.resize(static_cast<std::size_t>(w));
  chroma_v_.resize(static_cast<std::size_t>(w));
  pair_u_.resize(static_cast<std::size_t>(cw) * h);
  pair_v_.resize(static_cast<std::size_t>(cw) * h);
  for (int y = 0; y < h; ++y) {
    if (!changed[y]) continue;
    const std::size_t at = static_cast<std::size_t>(y) * w;
    const std::uint32_t* in = src + at;
    std::uint8_t* luma = luma_.data() + at;
    int* cu = chroma_u_.data();
    int* cv = chroma_v_.data();
    for (int x = 0; x < w; ++x) {
      const int r = static_cast<int>(in[x] >> 16 & 0xFF);
      const int g = static_cast<int>(in[x] >> 8 & 0xFF);
      const int b = static_cast<int>(in[x] & 0xFF);
      luma[x] = Clamp8(16 + ((kYr * r + kYg * g + kYb * b + 32768) >> 16));
      cu[x] = kUr * r + kUg * g + kUb * b;
      cv[x] = kVr * r + kVg * g + kVb * b;
    }
    int* pu = pair_u_.data() + static_cast<std::size_t>(y) * cw;
    int* pv = pair_v_.data() + static_cast<std::size_t>(y) * cw;
    for (int cx = 0; cx < cw; ++cx) {
      const int c0 = columns[2 * cx], c1 = columns[2 * cx + 1];
      pu[cx] = cu[c0] + cu[c1];
      pv[cx] = cv[c0] + cv[c1];
    }
  }
  const int ys = picture_->linesize[0], us = picture_->linesize[1], vs = picture_->linesize[2];
  for (int y = 0; y < out_h; ++y) {
    if (!changed[rows[y]]) continue;
    std::uint8_t* out = picture_->data[0] + static_cast<std::ptrdiff_t>(y) * ys;
    if (y > 0 && rows[y] == rows[y - 1]) {
      std::memcpy(out, out - ys, static_cast<std::size_t>(out_w));
      continue;
    }
    const std::uint8_t* in = luma_.data() + static_cast<std::size_t>(rows[y]) * w;
    for (int x = 0; x < out_w; ++x) out[x] = in[columns[x]];
  }
  for (int cy = 0; cy < out_h / 2; ++cy) {
    const int r0 = rows[2 * cy], r1 = rows[2 * cy + 1];
    if (!changed[r0] && !changed[r1]) continue;
    std::uint8_t* u = picture_->data[1] + static_cast<std::ptrdiff_t>(cy) * us;
    std::uint8_t* v = picture_->data[2] + static_cast<std::ptrdiff_t>(cy) * vs;
    if (cy > 0 && r0 == rows[2 * cy - 2] && r1 == rows[2 * cy - 1]) {
      std::memcpy(u, u - us, static_cast<std::size_t>(cw));
      std::memcpy(v, v - vs, static_cast<std::size_t>(cw));
      continue;
    }
    const int* u0 = pair_u_.data() + static_cast<std::size_t>(r0) * cw;
    const int* u1 = pair_u_.data() + static_cast<std::size_t>(r1) * cw;
    const int* v0 = pair_v_.data() + static_cast<std::size_t>(r0) * cw;
    const int* v1 = pair_v_.data() + static_cast<std::size_t>(r1) * cw;
    for (int cx = 0; cx < cw; ++cx) {
      u[cx] = Clamp8(128 + ((u0[cx] + u1[cx] + 131072) >> 18));
      v[cx] = Clamp8(128 + ((v0[cx] + v1[cx] + 131072) >> 18));
    }
  }
}

void Recorder::Blank() {
  shown_.clear();
  if ((settings_.quality == RecordQuality::kArchive)) {
    for (int y = 0; y < height_; ++y) {
      std::memset(picture_->data[0] + static_cast<std::ptrdiff_t>(y) * picture_->linesize[0], 0,
                  static_cast<std::size_t>(width_) * 4);
    }
    return;
  }
  for (int p = 0; p < 3; ++p) {
    const int rows = p == 0 ? height_ : height_ / 2;
    const int cols = p == 0 ? width_ : width_ / 2;
    for (int y = 0; y < rows; ++y) {
      std::memset(picture_->data[p] + static_cast<std::ptrdiff_t>(y) * picture_->linesize[p], p == 0 ? 16 : 128,
                  static_cast<std::size_t>(cols));
    }
  }
}

// A picture goes to the encoder once, at the first slot it is on screen; the slots it stays on
// screen after that are its duration, not frames of their own (the encoder would only code the
// same picture again). Every timestamp stays a whole slot of the 70.086 Hz timeline, and the
// stream ends on the last slot, so the video plays as one frame per refresh.
void Recorder::WriteSlots(std::int64_t until, bool last) {
  if (!picture_ready_) {
    if (av_frame_make_writable(picture_) < 0) Fail("the video encoder failed", AVERROR(ENOMEM));
    Blank();
    picture_ready_ = true;
    picture_sent_ = false;
  }
  if (video_slot_ < until) {
    if (!picture_sent_) {
      picture_->pts = video_slot_ - first_slot_;
      Send(video_, video_stream_, picture_);
      picture_sent_ = true;
      last_sent_slot_ = video_slot_;
    }
    video_slot_ = until;
  }
  if (last) {
    // The last slots one by one, as many as the encoder holds pictures back for reordering
    // and one more: the stream then ends as a constant-rate one does, on the run's last slot.
    const std::int64_t from = std::max(last_sent_slot_ + 1, until - 1 - video_->has_b_frames);
    for (std::int64_t slot = from; slot < until; ++slot) {
      picture_->pts = slot - first_slot_;
      Send(video_, video_stream_, picture_);
      last_sent_slot_ = slot;
    }
  }
}

void Recorder::QueueFrame(const pc::vga::Frame& frame) {
  const std::int64_t slot = VideoSlotAt(frame.time_ns);
  // The frame on screen so far fills every slot up to this one; a second latch within one slot
  // replaces the first. Only a changed picture goes to the video thread.
  if (slot > current_slot_) current_slot_ = slot;
  if (frame.hash == queued_hash_ && frame.width == queued_w_ && frame.height == queued_h_) return;
  queued_hash_ = frame.hash;
  queued_w_ = frame.width;
  queued_h_ = frame.height;
  VideoJob job;
  job.until = current_slot_;
  if (!spare_frames_->TryPop(job.next)) job.next = std::make_unique<pc::vga::Frame>();
  *job.next = frame;
  video_jobs_->Push(std::move(job));
}

void Recorder::QueueAudio(const std::int16_t* stereo, std::size_t frames) {
  if (frames == 0) return;
  AudioJob job;
  job.samples.assign(stereo, stereo + 2 * frames);
  audio_jobs_->Push(std::move(job));
}

void Recorder::OnFrame(const pc::vga::Frame& frame) {
  if (!open_) return;
  if (waiting_) {
    held_ = frame;
    have_held_ = true;
    return;
  }
  QueueFrame(frame);
}

void Recorder::OnAudio(const std::int16_t* stereo, std::size_t frames) {
  if (!open_) return;
  if (!waiting_) {
    QueueAudio(stereo, frames);
    return;
  }
  held_audio_.insert(held_audio_.end(), stereo, stereo + 2 * frames);
  // Only the last few seconds can still be needed at the start.
  const std::size_t keep = 4 * kAudioRate;
  const std::size_t have = held_audio_.size() / 2;
  if (have > 2 * keep) {
    held_audio_.erase(held_audio_.begin(), held_audio_.begin() + static_cast<std::ptrdiff_t>(2 * (have - keep)));
    held_first_ += have - keep;
  }
}

void Recorder::StartAt(pc::Nanos t) {
  if (!waiting_ || !open_) return;
  waiting_ = false;
  first_slot_ = current_slot_ = VideoSlotAt(t);
  // Sound frame 0 of the file plays with the first video slot.
  audio_start_ = static_cast<std::uint64_t>(first_slot_ * kVideoRateDen * kAudioRate / kVideoRateNum);
  if (held_first_ < audio_start_) {
    const std::uint64_t drop = std::min<std::uint64_t>(audio_start_ - held_first_, held_audio_.size() / 2);
    held_audio_.erase(held_audio_.begin(), held_audio_.begin() + static_cast<std::ptrdiff_t>(2 * drop));
    held_first_ += drop;
  }
  if (held_first_ > audio_start_) {
    held_audio_.insert(held_audio_.begin(), static_cast<std::size_t>(2 * (held_first_ - audio_start_)), 0);
  }
  Launch();
  QueueAudio(held_audio_.data(), held_audio_.size() / 2);
  held_audio_ = {};
  if (have_held_) QueueFrame(held_);
  held_ = {};
  have_held_ = false;
}

void Recorder::Chapter(const std::string& title, pc::Nanos t) {
  if (open_ && !finished_) chapters_.emplace_back(title, t);
}

bool Recorder::AddChapters(pc::Nanos end_ns) {
  // In microseconds of the file's own time, which starts at the first video slot.
  const pc::Nanos origin = first_slot_ * kVideoRateDen * pc::kNanosPerSecond / kVideoRateNum;
  const AVRational base{1, 1'000'000};
  const std::int64_t end = (end_ns - origin) / 1000;
  for (std::size_t i = 0; i < chapters_.size(); ++i) {
    // The scene the video starts with is shown from its first refresh on.
    const pc::Nanos slot = kVideoRateDen * pc::kNanosPerSecond / kVideoRateNum;
    if (chapters_[i].second < origin) continue;
    const std::int64_t start = chapters_[i].second - origin < slot ? 0 : (chapters_[i].second - origin) / 1000;
    const std::int64_t until = i + 1 < chapters_.size() ? (chapters_[i + 1].second - origin) / 1000 : end;
    if (start < 0 || until <= start) continue;
    auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (!chapter) return false;
    if (av_reallocp_array(&format_->chapters, format_->nb_chapters + 1, sizeof *format_->chapters) < 0) {
      format_->nb_chapters = 0;
      av_free(chapter);
      return false;
    }
    format_->chapters[format_->nb_chapters++] = chapter;
    chapter->id = format_->nb_chapters;
    chapter->time_base = base;
    chapter->start = start;
    chapter->end = until;
    if (av_dict_set(&chapter->metadata, "title", chapters_[i].first.c_str(), 0) < 0) return false;
  }
  return true;
}

void Recorder::EncodeAudio(std::vector<std::int16_t>& pending, bool last) {
  const std::size_t size = static_cast<std::size_t>(audio_->frame_size);
  std::size_t at = 0;
  while (!Failed()) {
    const std::size_t left = (pending.size() - at) / 2;
    if (left == 0 || (left < size && !last)) break;
    const std::size_t n = std::min(left, size);
    if (av_frame_make_writable(sound_) < 0) {
      Fail("the sound encoder failed", AVERROR(ENOMEM));
      break;
    }
    auto* l = reinterpret_cast<float*>(sound_->data[0]);
    auto* r = reinterpret_cast<float*>(sound_->data[1]);
    for (std::size_t i = 0; i < n; ++i) {
      l[i] = static_cast<float>(pending[at + 2 * i]) / 32768.0f;
      r[i] = static_cast<float>(pending[at + 2 * i + 1]) / 32768.0f;
    }
    sound_->nb_samples = static_cast<int>(n);
    sound_->pts = audio_sent_;
    Send(audio_, audio_stream_, sound_);
    audio_sent_ += static_cast<std::int64_t>(n);
    at += 2 * n;
  }
  if (Failed()) at = pending.size();
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
}

void Recorder::Expect(double seconds, std::int64_t frames) {
  if (!open_) return;
  settings_.expected_seconds = seconds;
  const double video = static_cast<double>(frames) * kVideoRateDen / kVideoRateNum;
  char length[64];
  std::snprintf(length, sizeof length, "%d:%04.1f of video (%lld frames)", static_cast<int>(video) / 60,
                video - 60 * (static_cast<int>(video) / 60), static_cast<long long>(frames));
  const std::string line = "kelvoran: recording " + Shown(settings_.file.string()) + ": " + length;
  // Over the progress line if one is showing; the next one comes at once below it.
  const bool over = settings_.progress && tty_ && last_print_ >= 0;
  std::fprintf(stderr, over ? "\r%-78s\n" : "%s\n", line.c_str());
  std::fflush(stderr);
  if (over) last_print_ = -1;
}

void Recorder::Progress(pc::Nanos now) {
  if (!settings_.progress || !open_ || waiting_) return;
  const double wall = WallSeconds();
  const double interval = tty_ ? 0.25 : 10.0;
  if (last_print_ >= 0 && wall - last_print_ < interval) return;
  last_print_ = wall;
  const double done = static_cast<double>(now) / 1e9;
  const double spent = wall - wall_start_;
  const double speed = spent > 0 ? done / spent : 0;
  std::string line = "recording " + Shown(settings_.file.filename().string()) + ": " + Clock(done);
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

bool Recorder::Finish(pc::Nanos end_ns, std::string& error) {
  if (finished_) return false;
  if (!open_) {
    error = "the recording was not started";
    return false;
  }
  if (waiting_) StartAt(end_ns);
  if (settings_.progress && tty_ && last_print_ >= 0) std::fputc('\n', stderr);
  const std::int64_t until = std::max<std::int64_t>(VideoSlotsFor(end_ns), current_slot_ + 1);
  slots_written_ = until - first_slot_;
  VideoJob video;
  video.until = until;
  video.last = true;
  video_jobs_->Push(std::move(video));
  AudioJob audio;
  const std::uint64_t at_end = AudioFramesBefore(end_ns);
  audio.total = at_end > audio_start_ ? at_end - audio_start_ : 0;
  audio.last = true;
  audio_jobs_->Push(std::move(audio));
  StopThreads();
  if (!Failed() && !AddChapters(static_cast<pc::Nanos>(until * kVideoRateDen * pc::kNanosPerSecond / kVideoRateNum))) {
    Fail("cannot add the chapters", AVERROR(ENOMEM));
  }
  if (!Failed()) {
    const int rc = av_write_trailer(format_);
    if (rc < 0) Fail("writing " + Shown(settings_.file.string()) + " failed", rc);
  }
  if (!Failed() && format_->pb) {
    const int rc = CloseOutput();
    if (rc < 0) Fail("writing " + Shown(settings_.file.string()) + " failed", rc);
  }
  if (Failed()) {
    error = failure_;
    Abort();
    return false;
  }
  Close();
  std::error_code ec;
  if (!partial_.empty()) std::filesystem::rename(partial_, final_, ec);
  if (ec) {
    error = Shown(settings_.file.string()) + ": cannot move into place (" + ec.message() + ")";
    Abort();
    return false;
  }
  ForgetTemporary(partial_);
  partial_.clear();
  finished_ = true;
  return true;
}

int Recorder::OpenOutput(const std::filesystem::path& written) {
  if (settings_.fd < 0) {
    const int rc = avio_open(&format_->pb, written.c_str(), AVIO_FLAG_WRITE);
    // A replaced file keeps its permissions.
    if (rc >= 0 && !partial_.empty()) KeepPermissions(final_, partial_);
    return rc;
  }
  constexpr int kBuffer = 1 << 16;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
  format_->pb =
      buffer ? avio_alloc_context(buffer, kBuffer, 1, &settings_.fd, nullptr, WriteDescriptor, nullptr) : nullptr;
  if (!format_->pb) {
    av_free(buffer);
    return AVERROR(ENOMEM);
  }
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  own_io_ = true;
  return 0;
}

int Recorder::CloseOutput() {
  if (!format_ || !format_->pb) return 0;
  if (!own_io_) return avio_closep(&format_->pb);
  avio_flush(format_->pb);
  const int rc = format_->pb->error;
  av_freep(&format_->pb->buffer);
  avio_context_free(&format_->pb);
  own_io_ = false;
  return rc;
}

void Recorder::Close() {
  // Whatever the threads still hold is dropped unencoded.
  failed_ = true;
  StopThreads();
  avcodec_free_context(&video_);
  avcodec_free_context(&audio_);
  av_frame_free(&picture_);
  av_frame_free(&sound_);
  av_packet_free(&video_packet_);
  av_packet_free(&audio_packet_);
  if (format_) {
    CloseOutput();
    avformat_free_context(format_);
    format_ = nullptr;
  }
  video_stream_ = audio_stream_ = nullptr;
  open_ = false;
}

void Recorder::Abort() {
  Close();
  std::error_code ec;
  if (!partial_.empty()) {
    std::filesystem::remove(partial_, ec);
    ForgetTemporary(partial_);
  }
  finished_ = true;
}

}  // namespace host
