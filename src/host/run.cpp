// Running the program with the outputs the options ask for (logs, screenshots, sound, video).
#include "host/run.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "host/contact_sheet.h"
#include "host/frame_log.h"
#include "host/recorder.h"
#include "host/screenshot.h"
#include "host/wav_writer.h"
#include "pc/vga/vga.h"
#include "rtl/rtl.h"

namespace host {

namespace {

// Writes beside the target and renames into place: a failed write leaves no partial file.
bool WriteWhole(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path part = path;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out) {
      std::error_code ec;
      std::filesystem::rename(part, path, ec);
      if (!ec) return true;
    }
  }
  std::error_code ignored;
  std::filesystem::remove(part, ignored);
  return false;
}

}  // namespace
int Run(const Options& options, FrontEnd& frontend) {
  // Refuse to start if a log cannot be written, before anything runs.
  for (const auto* path : {&options.read_log, &options.scene_log}) {
    if (*path) {
      // Probed through the temporary name, so nothing is left at the target itself.
      std::filesystem::path part = **path;
      part += ".part";
      const bool writable = static_cast<bool>(std::ofstream(part, std::ios::binary | std::ios::trunc));
      std::error_code ignored;
      std::filesystem::remove(part, ignored);
      if (!writable) {
        std::fprintf(stderr, "kelvoran: cannot write %s\n", (*path)->string().c_str());
        return kExitSetup;
      }
    }
  }
  FrameLog frame_log;
  if (options.frame_log) {
    std::string error;
    if (!frame_log.Open(*options.frame_log, error)) {
      std::fprintf(stderr, "kelvoran: %s\n", error.c_str());
      return kExitSetup;
    }
  }
  Screenshots screenshots(options.screenshots);
  // With --wav the sound goes to the file as well as to the front end; the file is padded with
  // silence to the emulated time at the end, so its length matches the run also without a card.
  WavWriter wav;
  if (options.wav) {
    std::string error;
    if (!wav.Open(options.wav->string(), error)) {
      std::fprintf(stderr, "kelvoran: %s\n", error.c_str());
      return kExitSetup;
    }
  }
  Recorder recorder;
  if (options.record) {
    RecordSettings rs;
    rs.file = *options.record;
    rs.height = options.record_height;
    rs.lossless = options.record_lossless;
    // A run ahead to a scene is left out: the recording starts where the show does.
    rs.wait_for_start = options.from_scene.has_value();
    rs.expected_seconds = options.expect_seconds ? options.expect_seconds : options.max_seconds;
    if (options.expect_seconds && options.max_seconds) {
      rs.expected_seconds = std::min(*options.expect_seconds, *options.max_seconds);
    }
    std::string error;
    if (!recorder.Start(rs, error)) {
      std::fprintf(stderr, "kelvoran: %s\n", error.c_str());
      return kExitSetup;
    }
    Recorder::CatchInterrupt();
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
      if (recorder) {
        if (Recorder::Interrupted()) throw Quit{};
        recorder->Progress(now);
      }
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
  if (options.record) {
    std::string error;
    if (Recorder::Interrupted()) {
      recorder.Abort();
      std::fprintf(stderr, "\nkelvoran: interrupted; no recording written\n");
      code = kExitInterrupted;
    } else if (!recorder.Finish(end_ns, error)) {
      std::fprintf(stderr, "kelvoran: %s; no recording written\n", error.c_str());
      code = kExitSetup;
    } else {
      const double seconds = static_cast<double>(recorder.video_frames()) * kVideoRateDen / kVideoRateNum;
      std::fprintf(stderr, "kelvoran: recorded %s (%d:%04.1f, %lld frames)\n", options.record->string().c_str(),
                   static_cast<int>(seconds) / 60, seconds - 60 * (static_cast<int>(seconds) / 60),
                   static_cast<long long>(recorder.video_frames()));
    }
  }
  if (options.contact_sheet) {
    std::string error;
    if (!sheet.Write(*options.contact_sheet, end_ns, error)) {
      std::fprintf(stderr, "kelvoran: %s\n", error.c_str());
      if (code == 0) code = kExitSetup;
    }
  }
  if (options.wav && !wav.Finish(end_ns)) {
    std::fprintf(stderr, "kelvoran: writing %s failed\n", options.wav->string().c_str());
    if (code == 0) code = kExitSetup;
  }
  if (!options.screenshots.empty()) {
    std::string error;
    if (!screenshots.Finish(end_ns, error)) {
      for (std::size_t at = 0; at < error.size();) {
        const std::size_t nl = std::min(error.find('\n', at), error.size());
        std::fprintf(stderr, "kelvoran: %s\n", error.substr(at, nl - at).c_str());
        at = nl + 1;
      }
      if (code == 0) code = kExitSetup;
    }
  }
  rtl::SetReadLog(nullptr);
  rtl::SetSceneLog(nullptr);
  for (const auto& [path, text] :
       {std::pair{&options.read_log, &read_log}, std::pair{&options.scene_log, &scene_log}}) {
    if (*path && !WriteWhole(**path, *text)) {
      std::fprintf(stderr, "kelvoran: cannot write %s\n", (*path)->string().c_str());
      if (code == 0) code = kExitSetup;
    }
  }
  return code;
}

}  // namespace host
