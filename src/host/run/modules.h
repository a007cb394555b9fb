// The window (SDL) and the video encoder (FFmpeg's libraries) are modules, shared objects the
// launcher loads only when a run needs them: a headless run, or --help, loads neither library
// and starts in a few milliseconds. The launcher looks for them beside its own executable, then
// in the installed module directory. Programs that link the modules' code themselves (the tests,
// the benchmarks) hand it over with Provide instead, and nothing is loaded.
#pragma once

#include <memory>
#include <string>

#include "host/run/recording.h"
#include "host/run/window.h"

namespace host {

// What a module gives: a window that is open (nullptr with a one-line reason in `error`), or
// a recording not yet started.
struct Modules {
  std::unique_ptr<Window> (*open_window)(const WindowSettings& settings, std::string& error) = nullptr;
  std::unique_ptr<Recording> (*new_recording)() = nullptr;
};

// The window, from the window module. nullptr with a one-line reason when the module cannot be
// loaded or no window can be opened.
std::unique_ptr<Window> OpenWindow(const WindowSettings& settings, std::string& error);
// A recording, from the video module; nullptr with a one-line reason when it cannot be loaded.
std::unique_ptr<Recording> NewRecording(std::string& error);

// Uses these in place of the modules (the parts left null are still loaded when needed).
void Provide(const Modules& modules);

// The version both sides of a module were built with; a module of another build is refused.
inline constexpr int kModuleVersion = 1;

}  // namespace host

// Each module exports one of these entry points.
extern "C" {
struct KvModuleEntry {
  int version;
  host::Modules modules;
};
const KvModuleEntry* kelvoran_window_module();
const KvModuleEntry* kelvoran_video_module();
}
