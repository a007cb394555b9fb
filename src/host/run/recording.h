// A recording of the show as a video file, as the run sees it: the encoder itself (host/recorder.h)
// lives in a module of its own (host/modules.h), so a run that records nothing never loads the
// video libraries.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "pc/clock.h"
#include "pc/vga/frame.h"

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
  // An open descriptor to write to instead of opening `file` (a FIFO, opened once at start-up);
  // the caller closes it.
  int fd = -1;
};

// The FFmpeg container a recording's file name asks for by its extension (.mp4 or .m4v, .mov,
// .mkv, in any case), or nullptr.
inline const char* RecordContainer(const std::filesystem::path& file) {
  std::string lower = file.extension().string();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == ".mp4" || lower == ".m4v" ? "mp4" : lower == ".mov" ? "mov" : lower == ".mkv" ? "matroska" : nullptr;
}

class Recording {
 public:
  virtual ~Recording() = default;
  // Opens the encoders and the file. False with a one-line reason in `error` (nothing is left
  // behind).
  virtual bool Start(const RecordSettings& settings, std::string& error) = 0;
  virtual void OnFrame(const pc::vga::Frame& frame) = 0;
  virtual void OnAudio(const std::int16_t* stereo, std::size_t frames) = 0;
  // Starts the video at the refresh of emulated time `t` instead of at 0: what came before is
  // dropped, sound and picture alike, and the frame on screen at `t` opens the video. Called
  // once, before the first frame or sound after `t`.
  virtual void StartAt(pc::Nanos t) = 0;
  // A chapter titled `title` begins at emulated time `t` (a scene's start); it lasts until the
  // next one, the last until the end. Chapters before the video's start are left out.
  virtual void Chapter(const std::string& title, pc::Nanos t) = 0;
  // Updates the progress line as emulated time advances.
  virtual void Progress(pc::Nanos now) = 0;
  // The run's length once it is known: `seconds` of emulated time in all, `frames` of video.
  // Said once on stderr; the progress line then counts down to it.
  virtual void Expect(double seconds, std::int64_t frames) = 0;
  // Completes both streams to emulated time `end_ns` and moves the file into place. False with a
  // reason in `error`; then no file is left at the target.
  virtual bool Finish(pc::Nanos end_ns, std::string& error) = 0;
  // Stops the encoders and removes the partial file.
  virtual void Abort() = 0;
  virtual std::int64_t video_frames() const = 0;
};

}  // namespace host
