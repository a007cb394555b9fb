// The browser front end: the page's script drives the same run as the launcher (options, the PC,
// RunProgram) and gets frames, sound, scene starts and pacing through a handful of imports.
// Pacing suspends the run (the page's import is a WebAssembly.Suspending function) so that the
// browser keeps drawing, playing and taking keys while the show waits for its time.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/check.h"
#include "host/outputs/frame_log.h"
#include "host/outputs/logs.h"
#include "host/outputs/screenshot.h"
#include "host/run/frontend.h"
#include "host/run/options.h"
#include "host/run/run.h"
#include "pc/emu8000/emu8000.h"
#include "pc/keyboard.h"
#include "scenes/scene_table.h"

// Implemented by the page (library.js).
extern "C" {
// A frame to show: RGBA bytes, its emulated time in seconds, its hash and mode.
void kv_js_frame(const std::uint8_t* rgba, int width, int height, double seconds, std::uint32_t hash_hi,
                 std::uint32_t hash_lo, const char* mode);
// Interleaved stereo 16-bit sound at 44.1 kHz starting at sound frame `first`.
void kv_js_audio(const std::int16_t* stereo, int frames, double first);
// A scene started at `seconds` of emulated time.
void kv_js_scene(const char* name, double seconds);
// Waits until the page lets the show go on (its time has come, or the page has drawn); `live`:
// the page shows the run (not running ahead to a scene or a moment). Nonzero ends the run.
// Suspends the run while it waits.
int kv_js_pace(double seconds, int live);
}

namespace {

constexpr pc::Nanos kNs = pc::kNanosPerSecond;

double Seconds(pc::Nanos ns) { return static_cast<double>(ns) / static_cast<double>(kNs); }

const std::filesystem::path kDataDir = "/data";

// What the page asks of a run.
struct Mode {
  // Realtime: yield to the page every few ms of emulated time; it holds the show to its clock.
  bool realtime = true;
  // Unpaced to a moment: only the frame on screen then is shown, and the run ends right after.
  std::optional<pc::Nanos> until;
  // Shown from a moment on: until then the run goes ahead unpaced and unheard, and the page gets
  // the frame on screen at that moment and the sound from its sample on.
  std::optional<pc::Nanos> from;
  // Collect the frame log (one line per frame, as --frame-log writes it).
  bool frame_log = false;
};

class WebFrontEnd : public host::FrontEnd {
 public:
  explicit WebFrontEnd(const Mode& mode) : mode_(mode) {}

  // Each part of the show is a new PC with its own card; its sound is mixed once the page listens.
  void AttachChip(pc::emu8000::Emu8000* chip) override {
    chip_ = chip;
    listening_ = false;
  }

  void Attach(pc::Keyboard* keyboard) override {
    keyboard_ = keyboard;
    if (!keyboard) {
      live_ = false;
      return;
    }
    if (mode_.from) return;  // a run to a moment goes live when it comes (Reach)
    live_ = true;
    Listen();
  }

  void OnScene(std::string_view name, pc::Nanos now) override {
    const std::string n(name);
    kv_js_scene(n.c_str(), Seconds(now));
    scenes_ += host::SceneLogLine(name, now);
  }

  void OnFrame(const pc::vga::Frame& frame) override {
    if (mode_.from && !live_) {
      if (frame.time_ns <= *mode_.from) {
        Hold(frame, *mode_.from);
        return;
      }
      Reach();
    }
    if (!live_) return;
    if (mode_.until) {
      if (frame.time_ns > *mode_.until) {
        // The next frame after the moment: the one before it is the moment's.
        if (have_held_) Show(held_);
        reached_ = true;
        return;
      }
      Hold(frame, *mode_.until);
      return;
    }
    Show(frame);
  }

  // The chip mixes only what the page plays: RunProgram leaves it without a sink, and Listen
  // gives it one when the run goes live (or, for a moment, the effects' tail before it).
  bool WantsAudio() const override { return false; }

  bool Pace(pc::Nanos now) override {
    if (reached_) return false;
    if (mode_.from && !live_) {
      // Mixed from the effects' tail before the moment on, the sound there is a whole run's.
      constexpr pc::Nanos kTail =
          static_cast<pc::Nanos>(pc::emu8000::kEffectTailFrames) * kNs / pc::emu8000::kSampleRate;
      if (now + kTail >= *mode_.from) Listen();
      if (now >= *mode_.from) Reach();
    }
    if (mode_.realtime && live_) {
      if (now < next_yield_) return true;
      next_yield_ = now + 16'000'000;
    } else {
      // Unpaced (or running ahead): let the page draw and take input about twenty times a
      // second. The page's clock is read only every 10 ms of emulated time: a call out to it at
      // every step costs more than the rest of the pacing.
      if (now < next_wall_check_) return true;
      next_wall_check_ = now + 10'000'000;
      const double wall = emscripten_get_now();
      if (wall < next_wall_) return true;
      next_wall_ = wall + 50.0;
    }
    return kv_js_pace(Seconds(now), live_ ? 1 : 0) == 0;
  }

  // Ends the run with the last frame on screen when the show ended before the moment asked for.
  // Called while the card that latched the last frame still exists.
  void Finish() {
    const bool short_of_moment = mode_.until ? !reached_ : mode_.from && !reached_from_;
    if (!short_of_moment) return;
    if (last_ && last_->hash == last_hash_) {
      Show(*last_);
    } else if (have_held_) {
      Show(held_);
    }
  }

  void PushKey(std::string_view name) {
    if (!keyboard_ || !live_) return;
    if (auto ax = pc::KeyByName(name)) keyboard_->Push(*ax);
  }

  const std::string& scenes() const { return scenes_; }

 private:
  // The run goes live at the moment asked for, with the frame on screen then.
  void Reach() {
    live_ = true;
    reached_from_ = true;
    Listen();
    if (have_held_) Show(held_);
    next_wall_ = 0;
  }

  // The chip's sound goes to the page from now on, counted from the run's start so that the page
  // places every sample at its emulated time; sound before the moment shown stays unheard.
  void Listen() {
    if (!chip_ || listening_ || !mode_.realtime) return;
    listening_ = true;
    chip_->SetAudioSink([this](const std::int16_t* s, std::size_t n) { OnSound(s, n); });
    audio_frames_ = chip_->NextSinkFrame();
  }

  void OnSound(const std::int16_t* stereo, std::size_t frames) {
    std::uint64_t first = audio_frames_;
    audio_frames_ += frames;
    if (!live_) return;
    const std::uint64_t heard_from = mode_.from ? host::AudioFramesBefore(*mode_.from) : 0;
    if (first < heard_from) {
      const std::uint64_t skip = std::min<std::uint64_t>(heard_from - first, frames);
      stereo += 2 * skip;
      frames -= skip;
      first += skip;
    }
    if (frames == 0) return;
    kv_js_audio(stereo, static_cast<int>(frames), static_cast<double>(first));
  }

  // Keeps a frame that may be the one on screen at `moment`. Only the frames near it are copied
  // (a copy of every one costs a good part of the emulation); the last one latched stays in the
  // card until the next latch.
  void Hold(const pc::vga::Frame& frame, pc::Nanos moment) {
    if (frame.time_ns + kNs / 2 >= moment) {
      held_ = frame;
      have_held_ = true;
    }
    last_ = &frame;
    last_hash_ = frame.hash;
  }

  void Show(const pc::vga::Frame& frame) {
    // A picture the same as the one before needs nothing new on the page (nearly half of them).
    if (have_shown_ && frame.hash == shown_hash_ && frame.width == shown_width_ && frame.height == shown_height_) {
      return;
    }
    have_shown_ = true;
    shown_hash_ = frame.hash;
    shown_width_ = frame.width;
    shown_height_ = frame.height;
    // 0x00RRGGBB to the bytes R, G, B, 255 (a little-endian word 0xFFBBGGRR), a word at a time.
    const std::size_t n = frame.pixels.size();
    if (rgba_.size() != n) rgba_.resize(n);
    const std::uint32_t* in = frame.pixels.data();
    std::uint32_t* out = rgba_.data();
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t p = in[i];
      out[i] = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
    }
    kv_js_frame(reinterpret_cast<const std::uint8_t*>(rgba_.data()), frame.width, frame.height, Seconds(frame.time_ns),
                static_cast<std::uint32_t>(frame.hash >> 32), static_cast<std::uint32_t>(frame.hash),
                frame.mode.c_str());
  }

  Mode mode_;
  pc::emu8000::Emu8000* chip_ = nullptr;
  pc::Keyboard* keyboard_ = nullptr;
  bool live_ = false;
  bool reached_from_ = false;  // a run from a moment got there (live_ ends with the run)
  bool listening_ = false;
  std::uint64_t audio_frames_ = 0;
  pc::Nanos next_yield_ = 0;
  double next_wall_ = 0;
  pc::Nanos next_wall_check_ = 0;
  pc::vga::Frame held_;
  bool have_held_ = false;
  const pc::vga::Frame* last_ = nullptr;
  std::uint64_t last_hash_ = 0;
  bool reached_ = false;
  bool have_shown_ = false;
  std::uint64_t shown_hash_ = 0;
  int shown_width_ = 0, shown_height_ = 0;
  std::vector<std::uint32_t> rgba_;
  std::string scenes_;
};

// The frame log of the whole run, the run ahead included.
class PageOutput final : public host::Output {
 public:
  explicit PageOutput(const Mode& mode) : mode_(mode) {}
  bool WantsFrames() const override { return mode_.frame_log; }
  bool WantsAudio() const override { return false; }
  void OnFrame(const pc::vga::Frame& frame) override {
    if (!mode_.frame_log) return;
    log_ += host::FrameLogLine(frame);
    log_ += '\n';
  }
  bool Finish(pc::Nanos, std::string&) override { return true; }
  void Discard() override {}
  const std::string& log() const { return log_; }

 private:
  Mode mode_;
  std::string log_;
};

WebFrontEnd* g_frontend = nullptr;
std::string g_text;    // returned strings live here until the next call
std::string g_scenes;  // the scene log of the last run
std::vector<std::uint8_t> g_picture;

std::vector<std::string> Split(const char* text) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The launcher's options for a run: `args`, one a line (as the command line takes them), after
// the page's own. The page sets the pace (its sound clock), or none; a run that goes ahead to a
// moment answers the prompt as a headless run does when the keys do not.
std::vector<std::string> LauncherArgs(const char* args, bool headless) {
  std::vector<std::string> argv = {"kelvoran", "--data-dir", kDataDir.string(), headless ? "--headless" : "--unpaced"};
  for (auto& w : Split(args)) argv.push_back(std::move(w));
  return argv;
}

std::optional<host::Options> Parse(const std::vector<std::string>& words, std::string& error) {
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  return host::ParseOptions(static_cast<int>(argv.size()), argv.data(), error);
}

}  // namespace

extern "C" {

// Checks a data file's bytes and mounts them as the program's data file. Returns "" when it is
// one, else why not.
EMSCRIPTEN_KEEPALIVE const char* kv_load_data(const std::uint8_t* bytes, int size) {
  g_text.clear();
  if (size <= 0) {
    g_text = "the file is empty";
    return g_text.c_str();
  }
  const formats::CheckResult r = formats::CheckDataFile(std::span(bytes, static_cast<std::size_t>(size)));
  if (!r.ok) {
    g_text = r.message;
    return g_text.c_str();
  }
  std::error_code ec;
  std::filesystem::create_directories(kDataDir, ec);
  std::ofstream out(kDataDir / "kelvoran.dat", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), size);
  out.close();
  if (!out) g_text = "the file could not be stored";
  return g_text.c_str();
}

// Why the launcher would refuse these options (one a line), or "" when it takes them.
EMSCRIPTEN_KEEPALIVE const char* kv_check_args(const char* args) {
  g_text.clear();
  Parse(LauncherArgs(args, false), g_text);
  return g_text.c_str();
}

// Runs the show once. `args`: launcher options, one a line (as the command line takes them);
// `until` >= 0 runs unpaced to that emulated time and ends with its frame on screen; `from` >= 0
// shows the run from that emulated time on. Returns the exit code the launcher would.
EMSCRIPTEN_KEEPALIVE int kv_run(const char* args, double until, double from, int frame_log) {
  Mode mode;
  if (until >= 0) mode.until = static_cast<pc::Nanos>(until * 1e9 + 0.5);
  if (from >= 0) mode.from = static_cast<pc::Nanos>(from * 1e9 + 0.5);
  mode.realtime = until < 0;
  mode.frame_log = frame_log != 0;
  std::string error;
  std::optional<host::Options> options = Parse(LauncherArgs(args, until >= 0 || from >= 0), error);
  if (!options) {
    std::fprintf(stderr, "kelvoran: %s\n", error.c_str());
    return host::kExitUsage;
  }
  PageOutput page(mode);
  WebFrontEnd frontend(mode);
  g_frontend = &frontend;
  int code;
  host::Output* outputs[] = {&page};
  if (mode.until || mode.from) {
    // To a moment, or from one: one run, its last frame taken while the card still exists.
    host::Pc pc(*options);
    code = host::RunProgram(pc, *options, frontend, outputs);
    frontend.Finish();
  } else {
    pc::Nanos end = 0;
    code = host::RunShow(*options, frontend, outputs, true, end);
  }
  g_scenes = frontend.scenes();
  g_frontend = nullptr;
  g_text = page.log();
  return code;
}

// kv_run's place in the function table: the page calls it through WebAssembly.promising, which
// needs the function itself (the module's export names are minified).
EMSCRIPTEN_KEEPALIVE std::uintptr_t kv_run_entry() { return reinterpret_cast<std::uintptr_t>(&kv_run); }

// The frame log of the last run (with frame_log set).
EMSCRIPTEN_KEEPALIVE const char* kv_frame_log() { return g_text.c_str(); }

// The scene log of the last run (as --scene-log writes it).
EMSCRIPTEN_KEEPALIVE const char* kv_scene_log() { return g_scenes.c_str(); }

// The show's scenes, one a line: number and name.
EMSCRIPTEN_KEEPALIVE const char* kv_scene_names() {
  g_text.clear();
  for (const Scene& s : SceneTable()) g_text += std::to_string(s.number) + ' ' + std::string(s.name) + '\n';
  return g_text.c_str();
}

// The key-script names a key typed on the page may have, one a line.
EMSCRIPTEN_KEEPALIVE const char* kv_key_names() {
  g_text.clear();
  for (const std::string& name : pc::KeyNames()) g_text += name + '\n';
  return g_text.c_str();
}

// A key typed now, by its key-script name (enter, esc, 0-9, a-z, ...).
EMSCRIPTEN_KEEPALIVE void kv_key(const char* name) {
  if (g_frontend) g_frontend->PushKey(name);
}

// The shown frame at 4:3 as a screenshot holds it (RGBA); its size in *width and *height.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* kv_screenshot(const std::uint8_t* rgba, int width, int height, int* out_width,
                                                       int* out_height) {
  pc::vga::Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    frame.pixels[i] = (std::uint32_t{rgba[4 * i]} << 16) | (std::uint32_t{rgba[4 * i + 1]} << 8) | rgba[4 * i + 2];
  }
  const host::Image image = host::ScaleTo4x3(frame);
  g_picture.resize(image.pixels.size() * 4);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const std::uint32_t p = image.pixels[i];
    g_picture[4 * i] = static_cast<std::uint8_t>(p >> 16);
    g_picture[4 * i + 1] = static_cast<std::uint8_t>(p >> 8);
    g_picture[4 * i + 2] = static_cast<std::uint8_t>(p);
    g_picture[4 * i + 3] = 0xFF;
  }
  *out_width = image.width;
  *out_height = image.height;
  return g_picture.data();
}

}  // extern "C"
