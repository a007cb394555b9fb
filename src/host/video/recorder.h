// The recorder: the show as a video file with its sound, encoded in this process with FFmpeg's
// libraries. Frames go at the VGA's own refresh (70.086 Hz), nearest-neighbour scaled to a 4:3
// size (1440x1080 by default), as H.264 (x264); the sound as AAC. Video slot n shows the frame
// latched during refresh n, and audio sample i plays at i / 44100 s, both counted from the
// start (emulated time 0 unless StartAt moves it), so picture and sound stay in sync to the
// sample. The file appears under its name only when it is complete: it is written beside it
// under a temporary name and renamed at the end.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/picture/picture.h"
#include "host/run/recording.h"
#include "pc/clock.h"
#include "pc/vga/frame.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace host {

class Recorder final : public Recording {
 public:
  Recorder();
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  bool Start(const RecordSettings& settings, std::string& error) override;
  void OnFrame(const pc::vga::Frame& frame) override;
  void OnAudio(const std::int16_t* stereo, std::size_t frames) override;
  void StartAt(pc::Nanos t) override;
  void Chapter(const std::string& title, pc::Nanos t) override;
  void Progress(pc::Nanos now) override;
  void Expect(double seconds, std::int64_t frames) override;
  bool Finish(pc::Nanos end_ns, std::string& error) override;
  void Abort() override;
  std::int64_t video_frames() const override { return slots_written_; }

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
  void WriteSlots(std::int64_t until, bool last);
  void EncodeAudio(std::vector<std::int16_t>& pending, bool last);
  bool Send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
  bool Write(AVPacket* packet, AVCodecContext* codec, AVStream* stream);
  void Fail(const std::string& what, int code);
  bool Failed() const { return failed_.load(); }
  // Hands the chapters to the muxer, the last ending at file time `end_ns`.
  bool AddChapters(pc::Nanos end_ns);
  void Close();
  // Opens the output: the file, or the caller's descriptor through a writer of its own.
  int OpenOutput(const std::filesystem::path& written);
  // Flushes and closes the output; an FFmpeg error code or 0.
  int CloseOutput();

  RecordSettings settings_;
  int width_ = 0, height_ = 0;
  std::filesystem::path partial_;  // empty when the target is written straight
  std::filesystem::path final_;    // the file the recording becomes (links followed)
  bool open_ = false;
  bool finished_ = false;
  bool own_io_ = false;  // format_->pb writes to settings_.fd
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
  // The chapters so far: title and emulated start time.
  std::vector<std::pair<std::string, pc::Nanos>> chapters_;

  // On the video thread: the picture on screen from slot video_slot_ on, at the output size:
  // limited-range BT.709 YUV 4:2:0, converted once per new picture, or BGR0 for lossless
  // recordings. It goes to the encoder once, with the timestamp of the slot it first shows in.
  AVFrame* picture_ = nullptr;
  AVPacket* video_packet_ = nullptr;
  bool picture_ready_ = false;
  bool picture_sent_ = false;         // picture_ has gone to the encoder
  std::int64_t last_sent_slot_ = -1;  // the slot of the latest picture given to the encoder
  std::int64_t video_slot_ = 0;
  std::vector<int> columns_, rows_;        // the source column and row of each output column and row
  int mapped_w_ = -1, mapped_h_ = -1;      // the source size columns_ and rows_ are for
  std::vector<std::uint32_t> shown_;       // the source of the picture as it stands, if it has one
  std::vector<std::uint8_t> row_changed_;  // per source row: differs from shown_
  std::vector<std::uint8_t> luma_;         // per source pixel
  std::vector<int> chroma_u_, chroma_v_;   // per pixel of the source row being converted
  std::vector<int> pair_u_, pair_v_;       // per source row and output chroma column
  // On the sound thread.
  AVFrame* sound_ = nullptr;
  AVPacket* audio_packet_ = nullptr;
  std::int64_t audio_sent_ = 0;

  // Progress.
  double wall_start_ = 0, last_print_ = -1;
  bool tty_ = false;
};

// A recorder, not yet started: what the video module gives the launcher.
std::unique_ptr<Recording> NewRecorder();

}  // namespace host
