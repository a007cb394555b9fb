// The seam between the emulated PC and whoever shows it: frames out, audio out, keys in,
// pacing. The SDL window, the headless runner, the recorder and the tests each implement it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/clock.h"
#include "pc/emu8000/emu8000.h"
#include "pc/vga/frame.h"

namespace pc {
class Machine;
}

namespace host {

// The rate of the sound a front end gets: the sound chip's own.
inline constexpr int kAudioRate = pc::emu8000::kSampleRate;
// The number of sound frames that cover emulated time [0, t).
constexpr std::uint64_t AudioFramesBefore(pc::Nanos t) {
  return t <= 0 ? 0 : static_cast<std::uint64_t>(t * kAudioRate / pc::kNanosPerSecond);
}

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // The machine a run starts on (typed keys go to its keyboard), and nullptr once it has ended.
  virtual void Attach(pc::Machine* machine) { (void)machine; }
  // Every latched frame, in order (about 70 a second of emulated time).
  virtual void OnFrame(const pc::vga::Frame& frame) { (void)frame; }
  // False when OnFrame ignores every frame: then the card does not render them at all.
  virtual bool WantsFrames() const { return true; }
  // Interleaved stereo 16-bit samples at kAudioRate, in emulated-time order, contiguous.
  virtual void OnAudio(const std::int16_t* stereo, std::size_t frames) {
    (void)stereo;
    (void)frames;
  }
  // False when OnAudio ignores all sound: then the card's voices run on but are not mixed.
  virtual bool WantsAudio() const { return true; }
  // Called as emulated time advances: realtime front ends sleep, poll input and may end the run
  // (by throwing host::Quit).
  virtual void Pace(pc::Nanos now_ns) { (void)now_ns; }
};

// Thrown out of the emulation when the user closes the window or interrupts the run.
struct Quit {};

}  // namespace host
