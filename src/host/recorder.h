// The recorder: the show as a video file with its sound, encoded in this process with FFmpeg's
// libraries. Frames go at the VGA's own refresh (70.086 Hz), nearest-neighbour scaled to a 4:3
// size (1440x1080 by default), as H.264 (x264); the sound as AAC. Video slot n shows the frame
// latched during refresh n, and audio sample i plays at i / 44100 s, both counted from the
// start (emulated time 0 unless StartAt moves it), so picture and sound stay in sync to the
// sample. The file appears under its name only when it is complete: it is written beside it
// under a temporary name and renamed at the end.
#pragma once

#include <atomic>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pc/clock.h"
#include "pc/vga/frame.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace host {

// The video frame rate as a fraction: one frame per refresh of 800 x 449 dots at 25.175 MHz.
inline constexpr std::int64_t kVideoRateNum = 125875;
inline constexpr std::int64_t kVideoRateDen = 1796;
// The refresh during which emulated time t falls (the video slot of a frame latched at t).
constexpr std::int64_t VideoSlotAt(pc::Nanos t) { return t * kVideoRateNum / (kVideoRateDen * pc::kNanosPerSecond); }
// The number of video slots that cover emulated time [0, t).
constexpr std::int64_t VideoSlotsFor(pc::Nanos t) {
  const std::int64_t d = kVideoRateDen * pc::kNanosPerSecond;
  return (t * kVideoRateNum + d - 1) / d;
}

// How the video is encoded. Archive: lossless RGB H.264 (large; for checks and archives).
// Default: x264 at CRF 18, clean even on the noisiest pictures (about 23 Mbit/s at 1080). Share:
// a file to send, about 3.5 Mbit/s with the sound (the whole show in about 130 MB).
enum class RecordQuality { kArchive, kDefault, kShare };

struct RecordSettings {
  std::filesystem::path file;
  int height = 1080;  // the width is 4/3 of it
  RecordQuality quality = RecordQuality::kDefault;
  // Emulated seconds the run is expected to last, for the estimate of the time left.
  std::optional<double> expected_seconds;
  bool progress = true;  // the progress line on stderr
  // Nothing is recorded until StartAt: the frame on screen and the last seconds of sound are
  // held for it.
  bool wait_for_start = false;
};

// The FFmpeg container a recording's file name asks for by its extension (.mp4 or .m4v, .mov,
// .mkv, in any case), or nullptr.
inline const char* RecordContainer(const std::filesystem::path& file) {
  std::string lower = file.extension().string();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == ".mp4" || lower == ".m4v" ? "mp4" : lower == ".mov" ? "mov" : lower == ".mkv" ? "matroska" : nullptr;
}

// The output pixel size for a height: 4:3, both even.
void RecordSize(int height, int& width, int& out_height);

class Recorder {
 public:
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Opens the encoders and the file. False with a one-line reason in `error` (nothing is left
  // behind).
  bool Start(const RecordSettings& settings, std::string& error);
  void OnFrame(const pc::vga::Frame& frame);
  void OnAudio(const std::int16_t* stereo, std::size_t frames);
  // Starts the video at the refresh of emulated time `t` instead of at 0: what came before is
  // dropped, sound and picture alike, and the frame on screen at `t` opens the video. Called
  // once, before the first frame or sound after `t`.
  void StartAt(pc::Nanos t);
  // Updates the progress line as emulated time advances.
  void Progress(pc::Nanos now);
  // Completes both streams to emulated time `end_ns` and moves the file into place. False with a
  // reason in `error`; then no file is left at the target.
  bool Finish(pc::Nanos end_ns, std::string& error);
  // Stops the encoders and removes the partial file.
  void Abort();

  std::int64_t video_frames() const { return slots_written_; }

 private:
  // Work for the encoding threads, in emulated-time order.
  struct VideoJob {
    std::int64_t until = 0;                // fill the slots before this with the current picture
    std::unique_ptr<pc::vga::Frame> next;  // then show this one (none: it is unchanged)
    bool last = false;                     // then end the stream
  };
  struct AudioJob {
    std::vector<std::int16_t> samples;  // stereo frames
    bool last = false;                  // then pad or cut to `total` frames and end the stream
    std::uint64_t total = 0;
  };
  template <typename T>
  class Queue;

  bool OpenVideo(std::string& error);
  bool OpenAudio(std::string& error);
  void Launch();
  void StopThreads();
  void VideoThread();
  void AudioThread();
  void QueueFrame(const pc::vga::Frame& frame);
  void QueueAudio(const std::int16_t* stereo, std::size_t frames);
  void Scale(const pc::vga::Frame& frame);
  void Blank();
  void WriteSlots(std::int64_t until);
  void EncodeAudio(std::vector<std::int16_t>& pending, bool last);
  bool Send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
  void Fail(const std::string& what, int code);
  bool Failed() const { return failed_.load(); }
  void Close();

  RecordSettings settings_;
  int width_ = 0, height_ = 0;
  std::filesystem::path partial_;  // empty when the target is written straight
  std::filesystem::path final_;    // the file the recording becomes (links followed)
  bool open_ = false;
  bool finished_ = false;
  std::atomic<bool> failed_{false};
  std::mutex mutex_;  // the muxer and failure_
  std::string failure_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  AVStream* video_stream_ = nullptr;
  AVStream* audio_stream_ = nullptr;
  std::unique_ptr<Queue<VideoJob>> video_jobs_;
  std::unique_ptr<Queue<AudioJob>> audio_jobs_;
  std::unique_ptr<Queue<std::unique_ptr<pc::vga::Frame>>> spare_frames_;
  std::thread video_thread_, audio_thread_;

  // On the caller's thread: the refresh the video starts at, the latest refresh a frame came
  // in, the video's length in slots once finished, and the last picture handed out.
  std::int64_t first_slot_ = 0;
  std::int64_t current_slot_ = 0;
  std::int64_t slots_written_ = 0;
  std::uint64_t queued_hash_ = 0;
  int queued_w_ = -1, queued_h_ = -1;
  std::uint64_t audio_start_ = 0;  // the run's sound frame the file's sound starts with
  // Before the start: the latest frame, and the last seconds of sound from run frame
  // held_first_ on.
  bool waiting_ = false;
  pc::vga::Frame held_;
  bool have_held_ = false;
  std::vector<std::int16_t> held_audio_;
  std::uint64_t held_first_ = 0;

  // On the video thread: the picture on screen from slot video_slot_ on, at the output size:
  // limited-range BT.709 YUV 4:2:0, converted once per new picture, or BGR0 for an archive
  // recordings. The encoder copies it in, so the same frame goes out again for every refresh it
  // stays on screen.
  AVFrame* picture_ = nullptr;
  AVPacket* video_packet_ = nullptr;
  bool picture_ready_ = false;
  std::int64_t video_slot_ = 0;
  std::vector<int> columns_, rows_;  // the source column and row of each output column and row
  std::vector<std::uint8_t> luma_;   // per source pixel
  std::vector<int> chroma_u_, chroma_v_;
  // On the sound thread.
  AVFrame* sound_ = nullptr;
  AVPacket* audio_packet_ = nullptr;
  std::int64_t audio_sent_ = 0;

  // Progress.
  double wall_start_ = 0, last_print_ = -1;
  bool tty_ = false;
};

}  // namespace host
