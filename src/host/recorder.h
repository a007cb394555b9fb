// The recorder: the show as a video file with its sound. Frames go at the VGA's own refresh
// (70.086 Hz) through a pipe to the ffmpeg command-line tool, nearest-neighbour scaled to a
// 4:3 size (1440x1080 by default; the width here, the height by the encoder) and encoded as
// H.264; the sound goes to a temporary WAV and is
// muxed in as AAC afterwards. Video slot n shows the frame latched during refresh n, and audio
// sample i plays at i / 44100 s, both counted from emulated time 0, so picture and sound stay
// in sync to the sample. The file appears under its name only when it is complete: everything
// is written beside it under temporary names and renamed at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/wav_writer.h"
#include "pc/clock.h"
#include "pc/vga/frame.h"

namespace host {

// The video frame rate as a fraction: one frame per refresh of 800 x 449 dots at 25.175 MHz.
inline constexpr std::int64_t kVideoRateNum = 125875;
inline constexpr std::int64_t kVideoRateDen = 1796;
// The refresh during which emulated time t falls (the video slot of a frame latched at t).
constexpr std::int64_t VideoSlotAt(pc::Nanos t) {
  return t * kVideoRateNum / (kVideoRateDen * pc::kNanosPerSecond);
}
// The number of video slots that cover emulated time [0, t).
constexpr std::int64_t VideoSlotsFor(pc::Nanos t) {
  const std::int64_t d = kVideoRateDen * pc::kNanosPerSecond;
  return (t * kVideoRateNum + d - 1) / d;
}

struct RecordSettings {
  std::filesystem::path file;
  int height = 1080;      // the width is 4/3 of it
  bool lossless = false;  // lossless RGB H.264 (large; for checks and archives)
  // Emulated seconds the run is expected to last, for the estimate of the time left.
  std::optional<double> expected_seconds;
  bool progress = true;  // the progress line on stderr
};

// The output pixel size for a height: 4:3, both even.
void RecordSize(int height, int& width, int& out_height);

class Recorder {
 public:
  Recorder() = default;
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Starts the encoder. False with a one-line reason in `error` (nothing is left behind).
  bool Start(const RecordSettings& settings, std::string& error);
  void OnFrame(const pc::vga::Frame& frame);
  void OnAudio(const std::int16_t* stereo, std::size_t frames);
  // Updates the progress line as emulated time advances.
  void Progress(pc::Nanos now);
  // Completes both streams to emulated time `end_ns`, muxes them and moves the file into place.
  // False with a reason in `error`; then no file is left at the target.
  bool Finish(pc::Nanos end_ns, std::string& error);
  // Stops the encoder and removes every temporary file.
  void Abort();

  std::int64_t video_frames() const { return slots_written_; }

  // Ctrl+C while recording: the run stops at the next pacing call and the recording is dropped.
  static void CatchInterrupt();
  static bool Interrupted();

 private:
  std::size_t CanvasBytes() const;
  void Scale(const pc::vga::Frame& frame);
  void WriteSlots(std::int64_t until);
  bool WaitEncoder(std::string& error);
  std::string LogTail() const;
  void RemoveTemporaries();

  RecordSettings settings_;
  int width_ = 0, height_ = 0;
  std::filesystem::path video_tmp_, audio_tmp_, mux_tmp_, log_tmp_;
  int pipe_fd_ = -1;
  int pid_ = -1;
  bool failed_ = false;
  bool finished_ = false;
  std::string failure_;
  WavWriter wav_;
  // Frames go to the encoder at the output width and 400 rows (both source heights, 200 and 400,
  // divide it), and the encoder scales them to the output height: a seventh of the bytes of
  // full-size RGB through the pipe, with the same columns as scaling in one step.
  static constexpr int kCanvasHeight = 400;
  // The frame on screen from slot current_slot_ on, on the canvas: limited-range BT.709 YUV
  // 4:2:0, converted here once per new picture, or BGR0 for lossless recordings.
  std::vector<std::uint8_t> canvas_;
  std::vector<int> columns_;  // the source column of each canvas column
  std::vector<std::uint8_t> luma_;  // per source pixel
  std::vector<int> chroma_u_, chroma_v_;
  std::uint64_t scaled_hash_ = 0;
  int scaled_src_w_ = 0, scaled_src_h_ = 0;
  std::int64_t current_slot_ = 0;
  std::int64_t slots_written_ = 0;
  // Progress.
  double wall_start_ = 0, last_print_ = -1;
  bool tty_ = false;
};

}  // namespace host
