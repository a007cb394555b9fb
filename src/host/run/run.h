// Assembling the emulated PC the options describe and running the program on it. This is the
// one place that builds the machine: plug-in cards are attached in Pc's constructor.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/run/exit_codes.h"
#include "host/run/frontend.h"
#include "host/run/options.h"
#include "pc/emu8000/emu8000.h"
#include "pc/machine.h"
#include "pc/vga/vga.h"

namespace host {

class Pc {
 public:
  explicit Pc(const Options& options);
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  pc::Machine& machine() { return *machine_; }
  // The digit d of the fitted sound card's port (600h + 10h x d), or nullopt when none is.
  std::optional<int> card_digit() const { return card_digit_; }
  // The sound card, when one is fitted.
  pc::emu8000::Emu8000* chip() { return chip_.get(); }
  pc::vga::Vga& vga() { return *vga_; }

 private:
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<pc::vga::Vga> vga_;
  std::optional<int> card_digit_;
  std::unique_ptr<pc::emu8000::Emu8000> chip_;
};

// With --from-scene the front end sees the show only from that scene on: until it starts the run
// is unpaced, the prompt is answered as in a headless run, and no frames, sound or keys pass
// between the front end and the PC. RunProgram arms the gate and keeps `live`; whoever watches
// the scene starts (rtl::SetSceneObserver) passes them to OnScene. Given no gate, RunProgram
// watches them itself.
struct SceneGate {
  bool live = true;
  std::optional<int> from;         // the scene number asked for
  std::function<void()> on_live;   // set by RunProgram
  std::function<pc::Nanos()> now;  // set by RunProgram
  void OnScene(std::string_view name);
};

// Runs the program once on `pc`: binds the runtime, wires pacing and the key-starved answer
// (headless runs), calls the program's entry, and turns every way a run ends into an exit
// code with a message on stderr where the launcher ended it.
int RunProgram(Pc& pc, const Options& options, FrontEnd& frontend, SceneGate* gate = nullptr);

// How long a recording holds the screen the program left, so its last words can be read.
inline constexpr pc::Nanos kRecordingHold = 3 * pc::kNanosPerSecond;

// Builds the PC and runs the program; writes the read and scene logs the options ask for.
int Run(const Options& options, FrontEnd& frontend);

}  // namespace host
