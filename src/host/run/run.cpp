// Running the program with the outputs the options ask for (logs, screenshots, sound, video).
#include "host/run/run.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>

#include "core/datastream.h"
#include "driver/program.h"
#include "host/outputs/contact_sheet.h"
#include "host/outputs/frame_log.h"
#include "host/outputs/output_file.h"
#include "host/outputs/screenshot.h"
#include "host/outputs/wav_writer.h"
#include "host/run/modules.h"
#include "host/run/text.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/vga/vga.h"
#include "rtl/rtl.h"
#include "scenes/scene_table.h"

namespace host {

namespace {

// Where a headless recording of these options will start and end in emulated time, found by
// running them once more, unpaced, with no outputs and nothing printed: the same options give
// the same run, to the frame. The whole show takes about a second and a half.
struct RunSpan {
  pc::Nanos start = 0, end = 0;
};
struct Unseen final : FrontEnd {
  bool WantsFrames() const override { return false; }
  bool WantsAudio() const override { return false; }
};
RunSpan MeasureRunHere(const Options& options) {
  Options quiet = options;
  quiet.record.reset();
  quiet.contact_sheet.reset();
  quiet.wav.reset();
  quiet.frame_log.reset();
  quiet.read_log.reset();
  quiet.scene_log.reset();
  quiet.screenshots.clear();
  quiet.pacing = Pacing::kUnpaced;
  RunSpan span;
  Unseen none;
  Pc pc(quiet);
  SceneGate gate;
  pc::Machine* m = &pc.machine();
  rtl::SetSceneObserver([&gate, &span, m](std::string_view name) {
    const bool was_live = gate.live;
    gate.OnScene(name);
    if (gate.live && !was_live) span.start = m->clock().Now();
  });
  const int code = RunProgram(pc, quiet, none, &gate);
  rtl::SetSceneObserver(nullptr);
  span.end = m->clock().Now() + (code == kExitTimeLimit ? 0 : kRecordingHold);
  return span;
}

// The measuring run, in a copy of this process while this one records, so that the recording
// starts at once and learns its length a second or two in. Without fork it runs here first.
class Measurement {
 public:
  explicit Measurement(const Options& options) {
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      pid_ = fork();
      if (pid_ == 0) {
        // The copy prints nothing, takes no part in interrupts (the recording's own handler
        // cleans up) and writes nothing but its answer; _exit leaves every file as it is.
        close(fds[0]);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1), dup2(null, 2);
        const RunSpan span = MeasureRunHere(options);
        const bool sent = write(fds[1], &span, sizeof span) == static_cast<ssize_t>(sizeof span);
        _exit(sent ? 0 : 1);
      }
      close(fds[1]);
      if (pid_ > 0) {
        fd_ = fds[0];
        fcntl(fd_, F_SETFL, O_NONBLOCK);
        return;
      }
      close(fds[0]);
    }
    // No second process: measured here, quietly, before the recording starts.
    const int out = dup(1), err = dup(2), null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1), dup2(null, 2);
    span_ = MeasureRunHere(options);
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    if (null >= 0) close(null);
    if (out >= 0) dup2(out, 1), close(out);
    if (err >= 0) dup2(err, 2), close(err);
  }
  Measurement(const Measurement&) = delete;
  Measurement& operator=(const Measurement&) = delete;
  ~Measurement() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    Reap();
  }

  // True once the copy has ended without an answer.
  bool Failed() const { return !span_ && fd_ < 0; }
  // The span once it is known; with `wait`, waits for it. Nothing if the copy failed.
  std::optional<RunSpan> Poll(bool wait) {
    if (span_ || fd_ < 0) return span_;
    if (wait) fcntl(fd_, F_SETFL, 0);
    RunSpan span;
    ssize_t n;
    do {
      n = read(fd_, &span, sizeof span);
    } while (n < 0 && errno == EINTR && wait);
    if (n < 0 && errno == EAGAIN) return std::nullopt;
    if (n == static_cast<ssize_t>(sizeof span)) span_ = span;
    Reap();
    return span_;
  }

 private:
  void Reap() {
    if (fd_ >= 0) close(fd_), fd_ = -1;
    if (pid_ > 0) {
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::optional<RunSpan> span_;
};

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
      error = option + " " + Shown(path.string()) + " is the data file the program reads";
      return false;
    }
    // The emulated DOS matches names without case: KELVORAN.DAT there is the data file, or may be.
    if (OpensAs(path, data.parent_path(), kDataFileName)) {
      error = option + " " + Shown(path.string()) + " is a name the program opens as its data file";
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (SameFile(path, outputs[j].second)) {
        error = outputs[j].first + " and " + option + " both write " + Shown(path.string());
        return false;
      }
    }
  }
  return true;
}

}  // namespace
int Run(const Options& options, FrontEnd& frontend) {
  std::string error;
  if (!OutputsApart(options, error)) {
    std::fprintf(stderr, "kelvoran: %s\n", error.c_str());
    return kExitUsage;
  }
  // Every output is opened before anything runs: one that cannot be written stops the run here.
  CatchInterrupts();
  auto cannot = [](const std::string& reason) {
    // An interrupt while an output waits (a FIFO for its reader) ends the run as any other.
    if (Interrupted()) {
      std::fprintf(stderr, "\nkelvoran: interrupted; no output written\n");
      return kExitInterrupted;
    }
    std::fprintf(stderr, "kelvoran: %s\n", reason.c_str());
    return kExitOutput;
  };
  OutputFile read_log_file, scene_log_file, sheet_file, record_file;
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
  std::unique_ptr<Recording> recorder;
  std::optional<Measurement> measurement;
  if (options.record) {
    // Whether the file can be written is known before the encoders are asked for. A FIFO stays
    // open and the recording writes to it: opened again, its reader would see the end of it.
    if (!record_file.Open(*options.record, error)) return cannot(error);
    RecordSettings rs;
    if (record_file.fifo()) {
      rs.fd = ::fileno(record_file.file());
    } else {
      record_file.Discard();
    }
    rs.file = *options.record;
    rs.quality = options.record_quality;
    rs.height = options.record_height.value_or(rs.quality == RecordQuality::kShare ? 720 : 1080);
    // A run ahead to a scene is left out: the recording starts where the show does.
    rs.wait_for_start = options.from_scene.has_value();
    rs.expected_seconds = options.expect_seconds ? options.expect_seconds : options.max_seconds;
    if (options.expect_seconds && options.max_seconds) {
      rs.expected_seconds = std::min(*options.expect_seconds, *options.max_seconds);
    }
    // Unpaced, the run can be measured as well: then the recording learns its length, and says
    // it (to the frame). Started before the encoders, whose threads the copy need not share.
    if (!rs.expected_seconds && !options.Realtime()) measurement.emplace(options);
    recorder = NewRecording(error);
    if (!recorder || !recorder->Start(rs, error)) {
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
    Recording* recorder = nullptr;
    Measurement* measurement = nullptr;
    ContactSheet* sheet = nullptr;
    SceneGate gate;
    // Hands the recording its length once the measuring run has it.
    void Learn(bool wait) {
      if (!measurement || !recorder) return;
      const std::optional<RunSpan> span = measurement->Poll(wait);
      if (span) {
        const std::int64_t frames = VideoSlotsFor(span->end) - VideoSlotAt(span->start);
        recorder->Expect(static_cast<double>(span->end) / pc::kNanosPerSecond, frames);
      }
      if (span || measurement->Failed()) measurement = nullptr;
    }
    Tee(FrontEnd& f, WavWriter* w) : inner(f), wav(w) {}
    void Attach(pc::Machine* machine) override { inner.Attach(machine); }
    void OnFrame(const pc::vga::Frame& frame) override {
      if (frame_log) frame_log->OnFrame(frame);
      if (screenshots) screenshots->OnFrame(frame);
      if (recorder) recorder->OnFrame(frame);
      if (sheet) sheet->OnFrame(frame);
      if (gate.live) inner.OnFrame(frame);
    }
    bool WantsFrames() const override { return frame_log || screenshots || recorder || sheet || inner.WantsFrames(); }
    bool WantsAudio() const override { return wav || recorder || inner.WantsAudio(); }
    void OnAudio(const std::int16_t* s, std::size_t n) override {
      if (wav) wav->Write(s, n);
      if (recorder) recorder->OnAudio(s, n);
      if (gate.live) inner.OnAudio(s, n);
    }
    void Pace(pc::Nanos now) override {
      if (Interrupted()) throw Quit{};
      Learn(false);
      if (recorder) recorder->Progress(now);
      inner.Pace(now);
    }
  } tee(frontend, options.wav ? &wav : nullptr);
  if (options.frame_log) tee.frame_log = &frame_log;
  if (!options.screenshots.empty()) tee.screenshots = &screenshots;
  if (options.record) tee.recorder = recorder.get();
  if (measurement) tee.measurement = &*measurement;
  if (options.contact_sheet) tee.sheet = &sheet;
  int code;
  pc::Nanos end_ns = 0;
  {
    Pc pc(options);
    if (options.contact_sheet || options.from_scene) {
      pc::Machine* m = &pc.machine();
      ContactSheet* on_sheet = options.contact_sheet ? &sheet : nullptr;
      SceneGate* gate = &tee.gate;
      Recording* on_record = recorder.get();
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
    if (recorder) recorder->Abort();
    wav.Discard();
    frame_log.Discard();
    screenshots.Discard();
    read_log_file.Discard();
    scene_log_file.Discard();
    sheet_file.Discard();
    std::fprintf(stderr, "\nkelvoran: interrupted; no output written\n");
    return kExitInterrupted;
  }
  // Any output that fails is reported and makes the exit code, whatever the run's own was. The
  // outputs are put in place one after another; an interrupt among them stops there: those in
  // place stay and are named, the rest are dropped.
  bool failed = false;
  auto report = [&failed](const std::string& reason) {
    std::fprintf(stderr, "kelvoran: %s\n", reason.c_str());
    failed = true;
  };
  std::string written, dropped;
  auto put = [&](const std::string& names, auto&& finish, auto&& drop) {
    std::string& list = Interrupted() ? dropped : written;
    if (Interrupted()) {
      drop();
    } else if (!finish()) {
      return;
    }
    list += (list.empty() ? "" : ", ") + names;
  };
  auto name = [](const std::filesystem::path& path) { return Shown(path.string()); };
  if (options.record) {
    put(
        name(*options.record),
        [&] {
          tee.Learn(true);
          if (!recorder->Finish(end_ns, error)) {
            report(error + "; no recording written");
            return false;
          }
          const double seconds = static_cast<double>(recorder->video_frames()) * kVideoRateDen / kVideoRateNum;
          std::fprintf(stderr, "kelvoran: recorded %s (%d:%04.1f, %lld frames)\n", name(*options.record).c_str(),
                       static_cast<int>(seconds) / 60, seconds - 60 * (static_cast<int>(seconds) / 60),
                       static_cast<long long>(recorder->video_frames()));
          return true;
        },
        [&] { recorder->Abort(); });
  }
  auto fails = [&](bool ok) {
    if (!ok) report(error);
    return ok;
  };
  if (options.contact_sheet) {
    put(
        name(*options.contact_sheet), [&] { return fails(sheet.Write(sheet_file, error)); },
        [&] { sheet_file.Discard(); });
  }
  if (options.wav)
    put(
        name(*options.wav), [&] { return fails(wav.Finish(end_ns, error)); }, [&] { wav.Discard(); });
  if (!options.screenshots.empty()) {
    // All of them go into place together.
    std::string names;
    for (const ScreenshotRequest& shot : options.screenshots) names += (names.empty() ? "" : ", ") + name(shot.file);
    put(
        names,
        [&] {
          if (screenshots.Finish(end_ns, error)) return true;
          for (std::size_t at = 0; at < error.size();) {
            const std::size_t nl = std::min(error.find('\n', at), error.size());
            report(error.substr(at, nl - at));
            at = nl + 1;
          }
          return false;
        },
        [&] { screenshots.Discard(); });
  }
  if (options.frame_log) {
    put(
        name(*options.frame_log), [&] { return fails(frame_log.Finish(error)); }, [&] { frame_log.Discard(); });
  }
  struct Log {
    const std::optional<std::filesystem::path>& path;
    OutputFile& file;
    const std::string& text;
  };
  for (const Log& log :
       {Log{options.read_log, read_log_file, read_log}, Log{options.scene_log, scene_log_file, scene_log}}) {
    if (!log.file.is_open()) continue;
    put(
        name(*log.path),
        [&] {
          std::fwrite(log.text.data(), 1, log.text.size(), log.file.file());
          return fails(log.file.Commit(error));
        },
        [&] { log.file.Discard(); });
  }
  if (Interrupted()) {
    std::fprintf(stderr, "\nkelvoran: interrupted while the outputs were put in place; written: %s; not written: %s\n",
                 written.empty() ? "none" : written.c_str(), dropped.empty() ? "none" : dropped.c_str());
    return kExitInterrupted;
  }
  return failed ? kExitOutput : code;
}

}  // namespace host
