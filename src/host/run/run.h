// Assembling the emulated PC the options describe and running the program on it. This is the
// one place that builds the machine: plug-in cards are attached in Pc's constructor.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/outputs/output.h"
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

// Runs the program once on `pc`: binds the runtime, wires pacing and the key-starved answer
// (headless runs), calls the program's entry, and turns every way a run ends into an exit code,
// with a message on stderr where the launcher ended it. Every frame, every piece of sound, every
// scene start and every read of the data file goes to each of `outputs`; the front end gets the
// frames and the sound while the show is live and the keyboard from then on.
//
// With --from-scene the front end sees the show only from that scene on: until it starts the run
// is unpaced, the prompt is answered as in a headless run, and no frames, sound or keys pass
// between the front end and the PC; the outputs see all of it and learn where the show starts
// (Output::OnShowStart).
//
// A run ends here whatever ends it: the program's own end, a runtime error, the time limit, a key
// that cannot come, the front end (Pace returns false: 0) or an interrupt (kExitInterrupted), at
// any moment of the run, the recording's closing hold included.
//
// With `moved`, a scene the front end asks for (FrontEnd::SceneWanted) ends the run there (0)
// with the scene in *moved; without it such a wish is refused, said once on stderr.
int RunProgram(Pc& pc, const Options& options, FrontEnd& frontend, std::span<Output* const> outputs = {},
               std::optional<int>* moved = nullptr);

// The show as a front end may move through it: played on a fresh PC from the start (or
// --from-scene), and each time the front end asks for a scene played again from that scene on,
// exactly as --from-scene plays it, with the sound-card prompt answered as it was answered
// (before it was, as a headless run answers it). The outputs see every part in turn; `movable`
// false refuses the wishes (for outputs that one run must fill). `end`: emulated time at the end
// of the last part.
int RunShow(const Options& options, FrontEnd& frontend, std::span<Output* const> outputs, bool movable, pc::Nanos& end);

// How long a recording holds the screen the program left, so its last words can be read.
inline constexpr pc::Nanos kRecordingHold = 3 * pc::kNanosPerSecond;

// The output policy at the end of a run that ended with `code` at emulated time `end`, the one
// place that decides it: after an interrupt nothing unfinished is put in place (an interrupt while
// the outputs are put in place leaves those already there and no other); otherwise every output
// is put in place, last opened first, and one that fails is reported on stderr and makes the exit
// code (kExitOutput), whatever the run's own was. Returns the exit code.
int EndRun(int code, pc::Nanos end, std::vector<std::unique_ptr<Output>>& outputs);

// The launcher's run: builds the PC, opens every output the options ask for (one that cannot be
// written stops the run before it begins), runs the program and puts the outputs in place, or
// leaves every target as it was on an interrupt.
int Run(const Options& options, FrontEnd& frontend);

}  // namespace host
