// The seam between a run and whoever shows it: frames and sound out, scene starts, keys in,
// pacing. The SDL window, the web page, the headless run and the tests each implement it; the
// run (host/run/run.h) drives it beside the outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/outputs/output.h"
#include "pc/clock.h"
#include "pc/vga/frame.h"

namespace pc {
class Keyboard;
}
namespace pc::emu8000 {
class Emu8000;
}

namespace host {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // The keyboard typed keys go to, once the show is live (with --from-scene, once that scene
  // starts), and nullptr once the run has ended.
  virtual void Attach(pc::Keyboard* keyboard) { (void)keyboard; }
  // Every latched frame while the show is live, in order (about 70 a second of emulated time).
  virtual void OnFrame(const pc::vga::Frame& frame) { (void)frame; }
  // False when OnFrame ignores every frame: then the card does not render the frames nobody else
  // takes.
  virtual bool WantsFrames() const { return true; }
  // The show as the front end sees it starts at emulated time `now`: at 0, or where the scene
  // --from-scene asks for starts. Its sound starts there.
  virtual void OnShowStart(pc::Nanos now) { (void)now; }
  // Interleaved stereo 16-bit samples at kAudioRate while the show is live, in emulated-time
  // order, contiguous from the show's start.
  virtual void OnAudio(const std::int16_t* stereo, std::size_t frames) {
    (void)stereo;
    (void)frames;
  }
  // False when OnAudio ignores all sound: then the card's voices run on but are not mixed unless
  // an output takes the sound.
  virtual bool WantsAudio() const { return true; }
  // The run's sound card (nullptr without one, and once the run ends). A front end that wants the
  // sound only from some moment on says WantsAudio false and sets the card's sink itself then;
  // it may do so only when no output takes the sound.
  virtual void AttachChip(pc::emu8000::Emu8000* chip) { (void)chip; }
  // Every scene start at emulated time `now`, also while the run goes ahead to a scene
  // ("Shutdown" ends the last one).
  virtual void OnScene(std::string_view name, pc::Nanos now) {
    (void)name;
    (void)now;
  }
  // In real time, before the run's own pacing: a front end with a clock of its own (the sound as
  // heard) holds the run to it here and returns true; false leaves the run to the wall clock.
  virtual bool HoldToClock(pc::Nanos now_ns) {
    (void)now_ns;
    return false;
  }
  // Called as emulated time advances: realtime front ends sleep and poll input here. False ends
  // the run as the user asked it to (the window was closed, the page stopped the show).
  virtual bool Pace(pc::Nanos now_ns) {
    (void)now_ns;
    return true;
  }
  // A scene (1-21) the user asks to go to, asked after every Pace and taken once: the run then
  // plays the show again from that scene, exactly as --from-scene does (RunShow).
  virtual std::optional<int> SceneWanted() { return std::nullopt; }
};

// The front end that shows nothing: frames and sound go nowhere, so neither is drawn or mixed
// for it. Headless runs and the measuring run use it.
class NoFrontEnd final : public FrontEnd {
 public:
  bool WantsFrames() const override { return false; }
  bool WantsAudio() const override { return false; }
};

}  // namespace host
