// What a run writes, as the run sees it: every output (the frame log, the read, scene and mark logs,
// screenshots, the WAV file, the contact sheet, the recording) takes the same events and ends
// one of two ways. An output is opened before the run starts, so that one that cannot be written
// stops the run before it begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/clock.h"
#include "pc/emu8000/emu8000.h"
#include "pc/vga/frame.h"

namespace host {

// The rate of the sound the run gives: the sound chip's own.
inline constexpr int kAudioRate = pc::emu8000::kSampleRate;
// The number of sound frames that cover emulated time [0, t).
constexpr std::uint64_t AudioFramesBefore(pc::Nanos t) {
  return t <= 0 ? 0 : static_cast<std::uint64_t>(t * kAudioRate / pc::kNanosPerSecond);
}

class Output {
 public:
  virtual ~Output() = default;
  // False when the output takes no frames, or no sound: what nobody takes is not drawn or mixed.
  virtual bool WantsFrames() const { return false; }
  virtual bool WantsAudio() const { return false; }
  // Every latched frame, in order, from the start of the run (also while it runs ahead to a
  // scene).
  virtual void OnFrame(const pc::vga::Frame& frame) { (void)frame; }
  // Interleaved stereo 16-bit samples at kAudioRate, contiguous from the start of the run.
  virtual void OnAudio(const std::int16_t* stereo, std::size_t frames) {
    (void)stereo;
    (void)frames;
  }
  // A scene starts at emulated time `now` (its procedure name; "Shutdown" ends the last one).
  virtual void OnScene(std::string_view name, pc::Nanos now) {
    (void)name;
    (void)now;
  }
  // The program sets a mark at emulated time `now`: `name` has reached `value`.
  virtual void OnMark(std::string_view name, long value, pc::Nanos now) {
    (void)name;
    (void)value;
    (void)now;
  }
  // The show as the front end sees it starts: at 0, or where the scene --from-scene asks for
  // starts.
  virtual void OnShowStart(pc::Nanos now) { (void)now; }
  // A read of the data file: `size` bytes at `offset`.
  virtual void OnRead(std::uint32_t offset, std::uint32_t size) {
    (void)offset;
    (void)size;
  }
  // Emulated time has advanced to `now` (about every millisecond of it).
  virtual void Progress(pc::Nanos now) { (void)now; }
  // The run ended at emulated time `end`: completes the output and puts it in place. False with
  // the reasons in `error`, one a line (the target then as it was).
  virtual bool Finish(pc::Nanos end, std::string& error) = 0;
  // Leaves the target as it was.
  virtual void Discard() = 0;
  // The files it writes, as messages name them ("" for none).
  virtual std::string Files() const { return {}; }
};

}  // namespace host
