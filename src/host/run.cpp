// Building the PC and running the program on it.
#include "host/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <utility>

#include "core/datastream.h"
#include "driver/program.h"
#include "host/contact_sheet.h"
#include "host/frame_log.h"
#include "host/output_file.h"
#include "host/recorder.h"
#include "host/screenshot.h"
#include "host/wav_writer.h"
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

// Sleeps whenever emulated time runs ahead of the wall clock. When it falls far behind (a
// pause, a stalled host) the wall clock is taken as the new reference rather than racing to
// catch up.
class WallPacer {
 public:
  void Pace(pc::Nanos now_ns) {
    auto wall = std::chrono::steady_clock::now() - start_;
    auto ahead = std::chrono::nanoseconds(now_ns) - wall;
    if (ahead > std::chrono::milliseconds(2)) {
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

// How long a recording holds the screen the program left.
constexpr pc::Nanos kRecordingHold = 3 * pc::kNanosPerSecond;

// Where a headless recording of these options will start and end in emulated time, found by
// running them once first, unpaced, with no outputs and nothing printed: the same options give
// the same run, to the frame. Takes a few seconds for the whole show.
struct RunSpan {
  pc::Nanos start = 0, end = 0;
};
RunSpan MeasureRun(const Options& options) {
  Options quiet = options;
  quiet.record.reset();
  quiet.contact_sheet.reset();
  quiet.wav.reset();
  quiet.frame_log.reset();
  quiet.read_log.reset();
  quiet.scene_log.reset();
  quiet.screenshots.clear();
  quiet.pacing = Pacing::kUnpaced;
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  const int out = dup(1), err = dup(2), null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
  }
  RunSpan span;
  int code = 0;
  {
    FrontEnd none;
    Pc pc(quiet);
    SceneGate gate;
    pc::Machine* m = &pc.machine();
    rtl::SetSceneObserver([&gate, &span, m](std::string_view name) {
      const bool was_live = gate.live;
      gate.OnScene(name);
      if (gate.live && !was_live) span.start = m->clock().Now();
    });
    code = RunProgram(pc, quiet, none, &gate);
    rtl::SetSceneObserver(nullptr);
    span.end = m->clock().Now() + (code == kExitTimeLimit ? 0 : kRecordingHold);
  }
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  if (null >= 0) close(null);
  if (out >= 0) dup2(out, 1), close(out);
  if (err >= 0) dup2(err, 2), close(err);
  return span;
}

// Every file the options ask for, with the option that names it.
std::vector<std::pair<std::string, std::filesystem::path>> Outputs(const Options& options) {
  std::vector<std::pair<std::string, std::filesystem::path>> outputs;
  auto add = [&](const char* option, const std::optional<std::filesystem::path>& path) {
    if (path) outputs.emplace_back(option, *path);
  };
  add("--wav", options.wav);
  add("--frame-log", options.frame_log);
  add("--read-log", options.read_log);
  add("--scene-log", options.scene_log);
  add("--contact-sheet", options.contact_sheet);
  add("--record", options.record);
  for (const ScreenshotRequest& shot : options.screenshots) outputs.emplace_back("--screenshot", shot.file);
  return outputs;
}

// No two outputs on one file, and none on the data file the program reads.
bool OutputsApart(const Options& options, std::string& error) {
  const auto outputs = Outputs(options);
  const std::filesystem::path data = ResolveDataDir(options) / std::string(kDataFileName);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto& [option, path] = outputs[i];
    if (SameFile(path, data)) {
      error = option + " " + path.string() + " is the data file the program reads";
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (SameFile(path, outputs[j].second)) {
        error = outputs[j].first + " and " + option + " both write " + path.string();
        return false;
      }
    }
  }
  return true;
}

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
  if (chip) {
    chip->SetAudioSink([&frontend](const std::int16_t* s, std::size_t n) { frontend.OnAudio(s, n); });
  }
  pc.vga().SetFrameSink([&frontend](const pc::vga::Frame& f) { frontend.OnFrame(f); });
  if (g.live) frontend.Attach(&m);
  pc::Nanos next_flush = 0;
  m.clock().SetPacer([&frontend, pacer, realtime, chip, &next_flush, &g](pc::Nanos now) {
    if (chip && now >= next_flush) {
      chip->Flush(now);
      next_flush = now + 10'000'000;
    }
    if (realtime && g.live) pacer->Pace(now);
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

int Run(const Options& options, FrontEnd& frontend) {
  std::string error;
  if (!OutputsApart(options, error)) {
    std::fprintf(stderr, "kelvoran: %s\n", error.c_str());
    return kExitUsage;
  }
  // Every output is opened before anything runs: one that cannot be written stops the run here.
  CatchInterrupts();
  auto cannot = [](const std::string& reason) {
    std::fprintf(stderr, "kelvoran: %s\n", reason.c_str());
    return kExitOutput;
  };
  OutputFile read_log_file, scene_log_file, sheet_file;
  if (options.read_log && !read_log_file.Open(*options.read_log, error)) return cannot(error);
  if (options.scene_log && !scene_log_file.Open(*options.scene_log, error)) return cannot(error);
  if (options.contact_sheet && !sheet_file.Open(*options.contact_sheet, error)) return cannot(error);
  FrameLog frame_log;
  if (options.frame_log && !frame_log.Open(*options.frame_log, error)) return cannot(error);
  Screenshots screenshots(options.screenshots);
  if (!screenshots.Open(error)) return cannot(error);
  // With --wav the sound goes to the file as well as to the front end; the file is padded with
  // silence to the emulated time at the end, so its length matches the run also without a card.
  WavWriter wav;
  if (options.wav && !wav.Open(options.wav->string(), error)) return cannot(error);
  Recorder recorder;
  if (options.record) {
    // Whether the file can be written is known before the encoders are asked for.
    OutputFile probe;
    if (!probe.Open(*options.record, error)) return cannot(error);
    probe.Discard();
    RecordSettings rs;
    rs.file = *options.record;
    rs.quality = options.record_quality;
    rs.height = options.record_height.value_or(rs.quality == RecordQuality::kShare ? 720 : 1080);
    // A run ahead to a scene is left out: the recording starts where the show does.
    rs.wait_for_start = options.from_scene.has_value();
    rs.expected_seconds = options.expect_seconds ? options.expect_seconds : options.max_seconds;
    if (options.expect_seconds && options.max_seconds) {
      rs.expected_seconds = std::min(*options.expect_seconds, *options.max_seconds);
    }
    if (!rs.expected_seconds && !options.Realtime()) {
      // Unpaced, the run can be measured first: then the recording knows its length, and says
      // it (to the frame) before it starts.
      const RunSpan span = MeasureRun(options);
      rs.expected_seconds = static_cast<double>(span.end) / pc::kNanosPerSecond;
      const std::int64_t frames = VideoSlotsFor(span.end) - VideoSlotAt(span.start);
      const double seconds = static_cast<double>(frames) * kVideoRateDen / kVideoRateNum;
      std::fprintf(stderr, "kelvoran: recording %s: %d:%04.1f of video (%lld frames)\n",
                   options.record->string().c_str(), static_cast<int>(seconds) / 60,
                   seconds - 60 * (static_cast<int>(seconds) / 60), static_cast<long long>(frames));
    }
    if (!recorder.Start(rs, error)) {
      std::fprintf(stderr, "kelvoran: %s\n", error.c_str());
      return kExitSetup;
    }
  }
  ContactSheet sheet;
  std::string read_log, scene_log;
  if (options.read_log) rtl::SetReadLog(&read_log);
  if (options.scene_log) rtl::SetSceneLog(&scene_log);
  struct Tee : FrontEnd {
    FrontEnd& inner;
    WavWriter* wav;
    FrameLog* frame_log = nullptr;
    Screenshots* screenshots = nullptr;
    Recorder* recorder = nullptr;
    ContactSheet* sheet = nullptr;
    SceneGate gate;
    Tee(FrontEnd& f, WavWriter* w) : inner(f), wav(w) {}
    void Attach(pc::Machine* machine) override { inner.Attach(machine); }
    void OnFrame(const pc::vga::Frame& frame) override {
      if (frame_log) frame_log->OnFrame(frame);
      if (screenshots) screenshots->OnFrame(frame);
      if (recorder) recorder->OnFrame(frame);
      if (sheet) sheet->OnFrame(frame);
      if (gate.live) inner.OnFrame(frame);
    }
    void OnAudio(const std::int16_t* s, std::size_t n) override {
      if (wav) wav->Write(s, n);
      if (recorder) recorder->OnAudio(s, n);
      if (gate.live) inner.OnAudio(s, n);
    }
    void Pace(pc::Nanos now) override {
      if (Interrupted()) throw Quit{};
      if (recorder) recorder->Progress(now);
      inner.Pace(now);
    }
  } tee(frontend, options.wav ? &wav : nullptr);
  if (options.frame_log) tee.frame_log = &frame_log;
  if (!options.screenshots.empty()) tee.screenshots = &screenshots;
  if (options.record) tee.recorder = &recorder;
  if (options.contact_sheet) tee.sheet = &sheet;
  int code;
  pc::Nanos end_ns = 0;
  {
    Pc pc(options);
    if (options.contact_sheet || options.from_scene) {
      pc::Machine* m = &pc.machine();
      ContactSheet* on_sheet = options.contact_sheet ? &sheet : nullptr;
      SceneGate* gate = &tee.gate;
      Recorder* on_record = options.record ? &recorder : nullptr;
      rtl::SetSceneObserver([on_sheet, gate, on_record, m](std::string_view name) {
        if (on_sheet) on_sheet->OnScene(name, m->clock().Now());
        const bool was_live = gate->live;
        gate->OnScene(name);
        if (on_record && gate->live && !was_live) on_record->StartAt(m->clock().Now());
      });
    }
    code = RunProgram(pc, options, tee, &tee.gate);
    end_ns = pc.machine().clock().Now();
    rtl::SetSceneObserver(nullptr);
  }
  rtl::SetReadLog(nullptr);
  rtl::SetSceneLog(nullptr);
  if (Interrupted()) {
    // Nothing unfinished is put in place.
    if (options.record) recorder.Abort();
    wav.Discard();
    frame_log.Discard();
    screenshots.Discard();
    read_log_file.Discard();
    scene_log_file.Discard();
    sheet_file.Discard();
    std::fprintf(stderr, "\nkelvoran: interrupted; no output written\n");
    return kExitInterrupted;
  }
  // Any output that fails is reported and makes the exit code, whatever the run's own was.
  bool failed = false;
  auto report = [&failed](const std::string& reason) {
    std::fprintf(stderr, "kelvoran: %s\n", reason.c_str());
    failed = true;
  };
  if (options.record) {
    if (!recorder.Finish(end_ns, error)) {
      report(error + "; no recording written");
    } else {
      const double seconds = static_cast<double>(recorder.video_frames()) * kVideoRateDen / kVideoRateNum;
      std::fprintf(stderr, "kelvoran: recorded %s (%d:%04.1f, %lld frames)\n", options.record->string().c_str(),
                   static_cast<int>(seconds) / 60, seconds - 60 * (static_cast<int>(seconds) / 60),
                   static_cast<long long>(recorder.video_frames()));
    }
  }
  if (options.contact_sheet && !sheet.Write(sheet_file, error)) report(error);
  if (options.wav && !wav.Finish(end_ns, error)) report(error);
  if (!options.screenshots.empty() && !screenshots.Finish(end_ns, error)) {
    for (std::size_t at = 0; at < error.size();) {
      const std::size_t nl = std::min(error.find('\n', at), error.size());
      report(error.substr(at, nl - at));
      at = nl + 1;
    }
  }
  if (options.frame_log && !frame_log.Finish(error)) report(error);
  for (const auto& [file, text] : {std::pair{&read_log_file, &read_log}, std::pair{&scene_log_file, &scene_log}}) {
    if (!file->is_open()) continue;
    std::fwrite(text->data(), 1, text->size(), file->file());
    if (!file->Commit(error)) report(error);
  }
  return failed ? kExitOutput : code;
}

}  // namespace host
