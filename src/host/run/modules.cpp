// Finding and loading the window and video modules.
#include "host/run/modules.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace host {

namespace {

// Holds what Provide handed over or what a first successful load found. A part that is set here is
// used as it is, so the search and the version check run at most until one load succeeds.
Modules g_provided;

// Loads the module `file` and returns its entry, or nullptr with the reason in `error`. A
// loaded module stays loaded for the life of the process.
const KvModuleEntry* Load(const char* file, const char* entry_name, std::string& error) {
  std::vector<std::filesystem::path> dirs;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The launcher's own directory goes first, so a module beside it wins over an installed one. If
  // the link cannot be read, KV_MODULE_DIR alone is searched.
  if (!ec) dirs.push_back(self.parent_path());
  dirs.emplace_back(KV_MODULE_DIR);
  std::string tried;
  for (const auto& dir : dirs) {
    const auto path = dir / file;
    // A missing file moves the search on to the next directory. A file that exists but does not
    // load, or has another version, ends the search with its own error.
    if (!std::filesystem::exists(path, ec)) {
      tried += (tried.empty() ? "" : ", ") + dir.string();
      continue;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      // dlerror clears its message as it returns it, so it is called once and the result kept.
      const char* why = dlerror();
      error = "cannot load " + path.string() + " (" + (why ? why : "unknown error") + ")";
      return nullptr;
    }
    auto entry_fn = reinterpret_cast<const KvModuleEntry* (*)()>(dlsym(handle, entry_name));
    const KvModuleEntry* entry = entry_fn ? entry_fn() : nullptr;
    // The version is compared before the callers touch the function pointers, whose layout is
    // agreed on only between equal versions.
    if (!entry || entry->version != kModuleVersion) {
      error = path.string() + " is not a module of this build of kelvoran";
      return nullptr;
    }
    return entry;
  }
  error = std::string("cannot find ") + file + " (looked in " + tried + ")";
  return nullptr;
}

}  // namespace

void Provide(const Modules& modules) {
  if (modules.open_window) g_provided.open_window = modules.open_window;
  if (modules.new_recording) g_provided.new_recording = modules.new_recording;
}

std::unique_ptr<Window> OpenWindow(const WindowSettings& settings, std::string& error) {
  if (!g_provided.open_window) {
    const KvModuleEntry* entry = Load("kelvoran-window.so", "kelvoran_window_module", error);
    if (!entry || !entry->modules.open_window) {
      error = "no window: " + error + "; run with --headless";
      return nullptr;
    }
    g_provided.open_window = entry->modules.open_window;
  }
  return g_provided.open_window(settings, error);
}

std::unique_ptr<Recording> NewRecording(std::string& error) {
  if (!g_provided.new_recording) {
    const KvModuleEntry* entry = Load("kelvoran-video.so", "kelvoran_video_module", error);
    if (!entry || !entry->modules.new_recording) {
      error = "no video encoder: " + error;
      return nullptr;
    }
    g_provided.new_recording = entry->modules.new_recording;
  }
  return g_provided.new_recording();
}

}  // namespace host
