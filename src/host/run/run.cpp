// Running the program with the outputs the options ask for (logs, screenshots, sound, video).
#include "host/run/run.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/datastream.h"
#include "host/outputs/contact_sheet.h"
#include "host/outputs/frame_log.h"
#include "host/outputs/logs.h"
#include "host/outputs/output_file.h"
#include "host/outputs/screenshot.h"
#include "host/outputs/text.h"
#include "host/outputs/wav_writer.h"
#include "host/run/measure.h"
#include "host/run/modules.h"
#include "host/run/recording.h"
#include "pc/dos.h"
#include "scenes/scene_table.h"

namespace host {

namespace {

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
  add("--mark-log", options.mark_log);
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

// The recording as an output: the encoder from the video module, and, when nothing else says how
// long the run is, the measuring run that tells it.
class RecordingOutput final : public Output {
 public:
  // Opens the recording; false with a reason and the exit code it makes.
  bool Open(const Options& options, std::string& error, int& code) {
    // Whether the file can be written is known before the encoders are asked for. A FIFO stays
    // open and the recording writes to it: opened again, its reader would see the end of it.
    if (!probe_.Open(*options.record, error)) {
      code = kExitOutput;
      return false;
    }
    file_ = *options.record;
    RecordSettings rs;
    if (probe_.fifo()) {
      rs.fd = ::fileno(probe_.file());
    } else {
      probe_.Discard();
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
    wait_for_start_ = rs.wait_for_start;
    // Unpaced, the run can be measured as well: then the recording learns its length, and says
    // it (to the frame). Started before the encoders, whose threads the copy need not share.
    if (!rs.expected_seconds && !options.Realtime()) measurement_.emplace(options);
    recorder_ = NewRecording(error);
    if (!recorder_ || !recorder_->Start(rs, error)) {
      recorder_.reset();
      code = kExitSetup;
      return false;
    }
    return true;
  }

  bool WantsFrames() const override { return true; }
  bool WantsAudio() const override { return true; }
  void OnFrame(const pc::vga::Frame& frame) override { recorder_->OnFrame(frame); }
  void OnAudio(const std::int16_t* s, std::size_t n) override { recorder_->OnAudio(s, n); }
  void OnShowStart(pc::Nanos now) override {
    if (wait_for_start_) recorder_->StartAt(now);
  }
  // Each scene is a chapter of the recording (the closing screen belongs to the last).
  void OnScene(std::string_view name, pc::Nanos now) override {
    const auto scenes = SceneTable();
    if (std::any_of(scenes.begin(), scenes.end(), [name](const Scene& s) { return s.name == name; })) {
      recorder_->Chapter(SceneTitle(name), now);
    }
  }
  void Progress(pc::Nanos now) override {
    Learn(false);
    recorder_->Progress(now);
  }
  bool Finish(pc::Nanos end, std::string& error) override {
    Learn(true);
    if (!recorder_->Finish(end, error)) {
      error += "; no recording written";
      return false;
    }
    const std::int64_t frames = recorder_->video_frames();
    const double seconds = static_cast<double>(frames) * kVideoRateDen / kVideoRateNum;
    std::fprintf(stderr, "kelvoran: recorded %s (%d:%04.1f, %lld frames)\n", Shown(file_.string()).c_str(),
                 static_cast<int>(seconds) / 60, seconds - 60 * (static_cast<int>(seconds) / 60),
                 static_cast<long long>(frames));
    return true;
  }
  void Discard() override { recorder_->Abort(); }
  std::string Files() const override { return Shown(file_.string()); }

 private:
  // Hands the recording its length once the measuring run has it.
  void Learn(bool wait) {
    if (!measurement_) return;
    const std::optional<RunSpan> span = measurement_->Poll(wait);
    if (span) {
      const std::int64_t frames = VideoSlotsFor(span->end) - VideoSlotAt(span->start);
      recorder_->Expect(static_cast<double>(span->end) / pc::kNanosPerSecond, frames);
    }
    if (span || measurement_->Failed()) measurement_.reset();
  }

  std::filesystem::path file_;
  OutputFile probe_;  // a FIFO, kept open for the recording to write to
  std::unique_ptr<Recording> recorder_;
  std::optional<Measurement> measurement_;
  bool wait_for_start_ = false;
};

// Every output the options ask for, opened in this order and put in place in the reverse one (the
// recording, whose encoders start last, first). 0, or the exit code with the reason on stderr.
int OpenOutputs(const Options& options, std::vector<std::unique_ptr<Output>>& outputs) {
  std::string error;
  int code = kExitOutput;
  auto add = [&](auto output, bool opened) {
    if (opened) outputs.push_back(std::move(output));
    return opened;
  };
  auto file = [&](auto output, const std::optional<std::filesystem::path>& path) {
    if (!path) return true;
    const bool opened = output->Open(*path, error);
    return add(std::move(output), opened);
  };
  auto shots = [&] {
    auto output = std::make_unique<Screenshots>(options.screenshots);
    const bool opened = output->Open(error);
    return add(std::move(output), opened);
  };
  auto record = [&] {
    auto output = std::make_unique<RecordingOutput>();
    const bool opened = output->Open(options, error, code);
    return add(std::move(output), opened);
  };
  const bool ok = file(std::make_unique<EventLog>(EventLog::Kind::kReads), options.read_log) &&
                  file(std::make_unique<EventLog>(EventLog::Kind::kScenes), options.scene_log) &&
                  file(std::make_unique<EventLog>(EventLog::Kind::kMarks), options.mark_log) &&
                  file(std::make_unique<ContactSheet>(), options.contact_sheet) &&
                  file(std::make_unique<FrameLog>(), options.frame_log) && (options.screenshots.empty() || shots()) &&
                  file(std::make_unique<WavWriter>(), options.wav) && (!options.record || record());
  if (ok) return 0;
  // An interrupt while an output waited (a FIFO for its reader) ends the run as any other.
  if (!Interrupted()) std::fprintf(stderr, "kelvoran: %s\n", error.c_str());
  return code;
}

// What an interrupt that comes while the outputs are put in place leaves: the `done` outputs are
// in place already and stay; the rest are left as they were.
int InterruptedWhilePuttingInPlace(std::span<std::unique_ptr<Output>> done, std::span<std::unique_ptr<Output>> rest) {
  for (auto& output : rest) output->Discard();
  // With the files each side holds.
  auto files = [](std::span<std::unique_ptr<Output>> outputs) {
    std::string list;
    for (const auto& output : outputs) {
      const std::string f = output->Files();
      if (!f.empty()) list += (list.empty() ? "" : ", ") + f;
    }
    return list.empty() ? list : " (" + list + ")";
  };
  std::fprintf(stderr, "\nkelvoran: interrupted; %zu output(s) already in place%s, %zu not written%s\n", done.size(),
               files(done).c_str(), rest.size(), files(rest).c_str());
  return kExitInterrupted;
}
}  // namespace

int EndRun(int code, pc::Nanos end, std::vector<std::unique_ptr<Output>>& outputs) {
  std::reverse(outputs.begin(), outputs.end());
  if (code == kExitInterrupted || Interrupted()) {
    for (auto& output : outputs) output->Discard();
    std::fprintf(stderr, "\nkelvoran: interrupted; no output written\n");
    return kExitInterrupted;
  }
  bool failed = false;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (Interrupted()) {
      return InterruptedWhilePuttingInPlace(std::span(outputs).first(i), std::span(outputs).subspan(i));
    }
    std::string error;
    if (outputs[i]->Finish(end, error)) continue;
    failed = true;
    for (std::size_t at = 0; at < error.size();) {
      const std::size_t nl = std::min(error.find('\n', at), error.size());
      std::fprintf(stderr, "kelvoran: %s\n", error.substr(at, nl - at).c_str());
      at = nl + 1;
    }
  }
  if (Interrupted()) return InterruptedWhilePuttingInPlace(outputs, {});
  return failed ? kExitOutput : code;
}

int Run(const Options& options, FrontEnd& frontend) {
  CatchInterrupts();
  std::string error;
  if (!OutputsApart(options, error)) {
    std::fprintf(stderr, "kelvoran: %s\n", error.c_str());
    return kExitUsage;
  }
  std::vector<std::unique_ptr<Output>> outputs;
  int code = OpenOutputs(options, outputs);
  if (code != 0 && !Interrupted()) {
    for (auto& output : outputs) output->Discard();
    return code;
  }
  pc::Nanos end = 0;
  if (code == 0) {
    std::vector<Output*> list;
    for (auto& output : outputs) list.push_back(output.get());
    // Outputs that one run must fill take no moves through the show; the logs take each part.
    const bool movable = !options.wav && !options.record && !options.contact_sheet && options.screenshots.empty();
    code = RunShow(options, frontend, list, movable, end);
  }
  code = EndRun(code, end, outputs);
  if (code == kExitInterrupted) ClearInterrupt();
  return code;
}

}  // namespace host
