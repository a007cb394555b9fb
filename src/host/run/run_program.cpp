// Building the PC and running the program on it: what every front end shares.
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "driver/program.h"
#include "host/outputs/output_file.h"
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

// In real time a frame is shown at its own time, to the half millisecond; between frames the PC
// may run up to 10 ms ahead (sound goes out that much sooner, keys come no later than they
// would), so the process wakes about once a frame instead of every few milliseconds.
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

}  // namespace

void SceneGate::OnScene(std::string_view name) {
  if (live || !from) return;
  const Scene* scene = nullptr;
  for (const Scene& s : SceneTable()) {
    if (s.name == name) scene = &s;
  }
  const double at = now ? static_cast<double>(now()) / pc::kNanosPerSecond : 0.0;
  if (scene && scene->number >= *from) {
    std::fprintf(stderr, "kelvoran: scene %d (%.*s) at %.3f s; playing from here\n", scene->number,
                 static_cast<int>(name.size()), name.data(), at);
  } else if (!scene) {
    std::fprintf(stderr, "kelvoran: the show ended at %.3f s, before scene %d\n", at, *from);
  } else {
    return;
  }
  live = true;
  if (on_live) on_live();
}

int RunProgram(Pc& pc, const Options& options, FrontEnd& frontend, SceneGate* gate) {
  pc::Machine& m = pc.machine();
  auto pacer = std::make_shared<WallPacer>();
  bool realtime = options.Realtime();
  SceneGate own_gate;
  SceneGate& g = gate ? *gate : own_gate;
  g.from = options.from_scene;
  g.live = !options.from_scene;
  g.now = [&m] { return m.clock().Now(); };
  g.on_live = [&m, &frontend, pacer] {
    pacer->Restart(m.clock().Now());
    frontend.Attach(&m);
  };
  if (options.from_scene) {
    std::fprintf(stderr, "kelvoran: running ahead to scene %d, unpaced and silent\n", *options.from_scene);
    if (!gate) rtl::SetSceneObserver([&g](std::string_view name) { g.OnScene(name); });
  }
  // The chip renders on register accesses; between them the host flushes it every 10 ms of
  // emulated time so that sound reaches the front end steadily.
  pc::emu8000::Emu8000* chip = pc.chip();
  if (chip && frontend.WantsAudio()) {
    chip->SetAudioSink([&frontend](const std::int16_t* s, std::size_t n) { frontend.OnAudio(s, n); });
  }
  if (frontend.WantsFrames()) {
    pc.vga().SetFrameSink([&frontend, pacer, realtime, &g](const pc::vga::Frame& f) {
      if (realtime && g.live) pacer->Pace(f.time_ns, kFrameSlack);
      frontend.OnFrame(f);
    });
  }
  if (g.live) frontend.Attach(&m);
  pc::Nanos next_flush = 0;
  m.clock().SetPacer([&frontend, pacer, realtime, chip, &next_flush, &g](pc::Nanos now) {
    if (chip && now >= next_flush) {
      chip->Flush(now);
      next_flush = now + 10'000'000;
    }
    if (realtime && g.live) pacer->Pace(now, kRunSlack);
    frontend.Pace(now);
  });
  if (options.max_seconds) {
    m.clock().SetLimit(static_cast<pc::Nanos>(*options.max_seconds * 1e9));
  }
  if (options.headless || options.from_scene) {
    // Nobody can type (or nobody may, for the run to be the same every time): answer a prompt the way a user most
    // likely would.
    std::optional<int> digit = pc.card_digit();
    m.keyboard().SetStarvedHook([&m, digit, answers = 0]() mutable {
      if (++answers > 16) return false;
      if (digit) {
        m.keyboard().Push(*pc::KeyByName(std::string(1, static_cast<char>('0' + *digit))));
        std::fprintf(stderr, "kelvoran: no key left in the script; answering %d (the fitted sound card)\n", *digit);
      } else {
        m.keyboard().Push(*pc::KeyByName("enter"));
        std::fprintf(stderr, "kelvoran: no key left in the script; answering Enter (no sound card fitted)\n");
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
  } catch (const Quit&) {
    code = 0;
  }
  // A recording holds the screen the program left for a moment, so that its last words (the
  // exit report on the DOS screen) can be read in the video.
  if (options.record && code != kExitTimeLimit && !Interrupted()) {
    try {
      m.clock().AdvanceTo(m.clock().Now() + kRecordingHold);
    } catch (const pc::EmulatedTimeLimit&) {
    }
  }
  if (chip) {
    chip->Flush(m.clock().Now());
    chip->SetAudioSink(nullptr);
  }
  if (options.from_scene && !gate) rtl::SetSceneObserver(nullptr);
  frontend.Attach(nullptr);
  g.live = true;
  g.on_live = nullptr;
  g.now = nullptr;
  pc.vga().SetFrameSink(nullptr);
  rtl::Bind(nullptr);
  m.keyboard().SetStarvedHook(nullptr);
  m.clock().SetPacer(nullptr);
  m.clock().SetLimit(pc::kNever);
  return code;
}

}  // namespace host
