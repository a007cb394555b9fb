// Building the PC and running the program on it: what every front end shares.
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "driver/program.h"
#include "host/outputs/output_file.h"
#include "host/run/exit_codes.h"
#include "host/run/run.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/vga/vga.h"
#include "rtl/rtl.h"
#include "scenes/scene_table.h"

namespace host {

Pc::Pc(const Options& options) {
  machine_ = std::make_unique<pc::Machine>(MachineConfigFor(options));
  // Plug-in cards attach here, one line each.
  vga_ = std::make_unique<pc::vga::Vga>(*machine_, pc::vga::VgaConfig{options.dos_screen});
  if (options.awe_port) {
    chip_ = std::make_unique<pc::emu8000::Emu8000>(*machine_, *options.awe_port, options.awe_dram_kb);
    card_digit_ = (*options.awe_port >> 4) & 0xF;
  }
}

Pc::~Pc() = default;

namespace {

// In real time by the wall clock (a front end without a clock of its own) a frame is shown at its
// own time, to the half millisecond; between frames the PC may run up to 10 ms ahead (sound goes
// out that much sooner, keys come no later than they would), so the process wakes about once a
// frame instead of every few milliseconds.
constexpr std::chrono::nanoseconds kFrameSlack = std::chrono::microseconds(500);
constexpr std::chrono::nanoseconds kRunSlack = std::chrono::milliseconds(10);

// Sleeps whenever emulated time runs ahead of the wall clock by more than `slack`. When it falls
// far behind (a pause, a stalled host) the wall clock is taken as the new reference rather than
// racing to catch up.
class WallPacer {
 public:
  void Pace(pc::Nanos now_ns, std::chrono::nanoseconds slack) {
    auto wall = std::chrono::steady_clock::now() - start_;
    auto ahead = std::chrono::nanoseconds(now_ns) - wall;
    if (ahead > slack) {
      std::this_thread::sleep_for(ahead);
    } else if (ahead < -std::chrono::milliseconds(250)) {
      start_ += -ahead;
    }
  }
  // Takes emulated time now_ns as the present.
  void Restart(pc::Nanos now_ns) { start_ = std::chrono::steady_clock::now() - std::chrono::nanoseconds(now_ns); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Why the launcher stopped a run before the program ended: thrown out of the pacer, caught
// wherever the run can be (the program, the recording's hold).
struct Stop {
  int code;
};
// The front end asked for a scene.
struct Move {
  int scene;
};

// One run's wiring: the runtime's observer, and the sinks and the pacer of the machine, fanned to
// the outputs and the front end; owns the --from-scene gate.
class Session final : public rtl::Observer {
 public:
  Session(Pc& pc, const Options& options, FrontEnd& frontend, std::span<Output* const> outputs, bool movable)
      : pc_(pc),
        m_(pc.machine()),
        frontend_(frontend),
        outputs_(outputs.begin(), outputs.end()),
        realtime_(options.Realtime()),
        from_(options.from_scene),
        live_(!options.from_scene),
        movable_(movable) {
    for (Output* o : outputs_) {
      frames_ |= o->WantsFrames();
      audio_ |= o->WantsAudio();
    }
  }

  void Wire() {
    rtl::SetObserver(this);
    // The chip renders on register accesses; between them the host flushes it every 10 ms of
    // emulated time so that sound reaches the front end steadily.
    if (pc_.chip() && (audio_ || frontend_.WantsAudio())) {
      pc_.chip()->SetAudioSink([this](const std::int16_t* s, std::size_t n) { OnAudio(s, n); });
    }
    frontend_.AttachChip(pc_.chip());
    if (frames_ || frontend_.WantsFrames()) {
      pc_.vga().SetFrameSink([this](const pc::vga::Frame& f) { OnFrame(f); });
    }
    m_.clock().SetPacer([this](pc::Nanos now) { Pace(now); });
    if (live_) GoLive();
  }

  void Unwire() {
    if (pc::emu8000::Emu8000* chip = pc_.chip()) {
      chip->Flush(m_.clock().Now());
      chip->SetAudioSink(nullptr);
    }
    frontend_.AttachChip(nullptr);
    frontend_.Attach(nullptr);
    pc_.vga().SetFrameSink(nullptr);
    m_.clock().SetPacer(nullptr);
    rtl::SetObserver(nullptr);
  }

  void OnRead(std::uint32_t offset, std::uint32_t size) override {
    for (Output* o : outputs_) o->OnRead(offset, size);
  }

  void OnMark(std::string_view name, long value) override {
    const pc::Nanos now = m_.clock().Now();
    for (Output* o : outputs_) o->OnMark(name, value, now);
  }

  // Whether the front end sees the show (not while the run goes ahead to a scene).
  bool live() const { return live_; }

  void OnScene(std::string_view name) override {
    const pc::Nanos now = m_.clock().Now();
    for (Output* o : outputs_) o->OnScene(name, now);
    frontend_.OnScene(name, now);
    if (!live_) Gate(name, now);
  }

 private:
  // Opens the gate at the first scene numbered from_ or later, or at the shutdown.
  void Gate(std::string_view name, pc::Nanos now) {
    const Scene* scene = nullptr;
    for (const Scene& s : SceneTable()) {
      if (s.name == name) scene = &s;
    }
    const double at = static_cast<double>(now) / pc::kNanosPerSecond;
    if (scene && scene->number >= *from_) {
      std::fprintf(stderr, "kelvoran: scene %d (%.*s) at %.3f s; playing from here\n", scene->number,
                   static_cast<int>(name.size()), name.data(), at);
    } else if (!scene) {
      std::fprintf(stderr, "kelvoran: the show ended at %.3f s, before scene %d\n", at, *from_);
    } else {
      return;
    }
    GoLive();
  }

  void GoLive() {
    const pc::Nanos now = m_.clock().Now();
    // The front end's sound starts at this moment: what the chip made before reaches only the
    // outputs.
    if (pc_.chip()) pc_.chip()->Flush(now);
    live_ = true;
    pacer_.Restart(now);
    for (Output* o : outputs_) o->OnShowStart(now);
    frontend_.OnShowStart(now);
    frontend_.Attach(&m_.keyboard());
  }

  void OnFrame(const pc::vga::Frame& f) {
    if (realtime_ && live_ && !frontend_.HoldToClock(f.time_ns)) pacer_.Pace(f.time_ns, kFrameSlack);
    for (Output* o : outputs_) o->OnFrame(f);
    if (live_) frontend_.OnFrame(f);
  }

  void OnAudio(const std::int16_t* s, std::size_t n) {
    for (Output* o : outputs_) o->OnAudio(s, n);
    if (live_) frontend_.OnAudio(s, n);
  }

  void Pace(pc::Nanos now) {
    if (pc_.chip() && now >= next_flush_) {
      pc_.chip()->Flush(now);
      next_flush_ = now + 10'000'000;
    }
    if (Interrupted()) throw Stop{kExitInterrupted};
    if (realtime_ && live_ && !frontend_.HoldToClock(now)) pacer_.Pace(now, kRunSlack);
    for (Output* o : outputs_) o->Progress(now);
    if (!frontend_.Pace(now)) throw Stop{0};
    if (const std::optional<int> scene = frontend_.SceneWanted()) {
      if (movable_) throw Move{*scene};
      if (!refused_) {
        std::fprintf(stderr,
                     "kelvoran: moving through the show is off while a single run is written "
                     "(--wav, --record, --contact-sheet, --screenshot)\n");
      }
      refused_ = true;
    }
  }

  Pc& pc_;
  pc::Machine& m_;
  FrontEnd& frontend_;
  std::vector<Output*> outputs_;
  bool frames_ = false, audio_ = false;
  bool realtime_;
  std::optional<int> from_;
  bool live_;
  bool movable_;
  bool refused_ = false;
  WallPacer pacer_;
  pc::Nanos next_flush_ = 0;
};

}  // namespace

int RunProgram(Pc& pc, const Options& options, FrontEnd& frontend, std::span<Output* const> outputs,
               std::optional<int>* moved) {
  pc::Machine& m = pc.machine();
  Session session(pc, options, frontend, outputs, moved != nullptr);
  if (options.from_scene) {
    std::fprintf(stderr, "kelvoran: running ahead to scene %d, unpaced and silent\n", *options.from_scene);
  }
  if (options.max_seconds) {
    m.clock().SetLimit(static_cast<pc::Nanos>(*options.max_seconds * 1e9));
  }
  if (options.headless || options.from_scene) {
    // Nobody can type (or nobody may, for the run to be the same every time): answer a prompt the way a user most
    // likely would.
    std::optional<int> digit = pc.card_digit();
    const bool scripted = !options.keys.empty();
    m.keyboard().SetStarvedHook([&m, &session, digit, scripted, answers = 0]() mutable {
      if (++answers > 16) return false;
      const std::string key = digit ? std::string(1, static_cast<char>('0' + *digit)) : "enter";
      m.keyboard().Push(*pc::KeyByName(key));
      // The run ahead to a scene answers quietly; it said what it does.
      if (!session.live()) return true;
      const char* what = digit ? "the fitted sound card" : "no sound card fitted";
      const std::string answer = digit ? key : "Enter";
      if (scripted) {
        std::fprintf(stderr, "kelvoran: no key left in the script; answering %s (%s)\n", answer.c_str(), what);
      } else {
        std::fprintf(stderr, "kelvoran: answering the sound-card prompt with %s (%s)\n", answer.c_str(), what);
      }
      return true;
    });
  } else {
    // Live keys arrive through the front end's Pace; waiting is fine.
    m.keyboard().SetStarvedHook([] { return true; });
  }

  int code = 0;
  rtl::Bind(&m);
  try {
    session.Wire();
    ResetProgramState();
    code = ProgramMain();
  } catch (const rtl::ProgramExit& e) {
    code = e.code;
  } catch (const pc::ProgramTerminated& e) {
    code = e.code;
  } catch (const pc::EmulatedTimeLimit& e) {
    std::fprintf(stderr, "kelvoran: stopped at the time limit of %.3f s of emulated time\n",
                 static_cast<double>(e.limit_ns) / 1e9);
    code = kExitTimeLimit;
  } catch (const pc::KeyboardStarved&) {
    std::fprintf(stderr,
                 "kelvoran: the program waits for a key and none is left to come "
                 "(add it with --keys)\n");
    code = kExitNoKey;
  } catch (const Stop& stop) {
    code = stop.code;
  } catch (const Move& move) {
    *moved = move.scene;
    code = 0;
  }
  // A recording holds the screen the program left for a moment, so that its last words (the
  // exit report on the DOS screen) can be read in the video; the hold ends as the run would.
  if (options.record && code != kExitTimeLimit && code != kExitInterrupted && !(moved && *moved)) {
    try {
      m.clock().AdvanceTo(m.clock().Now() + kRecordingHold);
    } catch (const pc::EmulatedTimeLimit&) {
    } catch (const Stop& stop) {
      code = stop.code;
    }
  }
  if (Interrupted()) code = kExitInterrupted;
  session.Unwire();
  rtl::Bind(nullptr);
  m.keyboard().SetStarvedHook(nullptr);
  m.clock().SetLimit(pc::kNever);
  return code;
}

int RunShow(const Options& options, FrontEnd& frontend, std::span<Output* const> outputs, bool movable,
            pc::Nanos& end) {
  Options part = options;
  for (;;) {
    std::optional<int> moved;
    int code;
    {
      Pc pc(part);
      code = RunProgram(pc, part, frontend, outputs, movable ? &moved : nullptr);
      end = pc.machine().clock().Now();
    }
    if (!moved) return code;
    // The answer the prompt had (none yet: the headless one), and nothing else of the key script.
    part.keys.clear();
    if (PromptKey != 0) {
      const std::string key = PromptKey == '\r' ? "enter" : std::string(1, PromptKey);
      if (const auto ax = pc::KeyByName(key)) part.keys.push_back({*ax, 0});
    }
    part.from_scene = *moved;
  }
}

}  // namespace host
