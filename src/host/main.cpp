// kelvoran: plays the show on its emulated PC.
#include <cstdio>
#include <memory>
#include <string>

#include "host/outputs/output_file.h"
#include "host/run/frontend.h"
#include "host/run/modules.h"
#include "host/run/options.h"
#include "host/run/run.h"

int main(int argc, char** argv) {
  // From the first moment an interrupt ends the run cleanly (with 130, leaving no output).
  host::CatchInterrupts();
  std::string error;
  std::optional<host::Options> options = host::ParseOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "kelvoran: %s\nsee kelvoran --help\n", error.c_str());
    return host::kExitUsage;
  }
  if (options->help) {
    std::fputs(host::Usage().c_str(), stdout);
    return 0;
  }
  if (options->headless) {
    host::NoFrontEnd headless;
    return host::Run(*options, headless);
  }
  host::WindowSettings settings;
  settings.fullscreen = options->fullscreen;
  settings.integer_scaling = options->scaling == host::Scaling::kInteger;
  if (options->screenshot_dir) settings.screenshot_dir = *options->screenshot_dir;
  std::unique_ptr<host::Window> window = host::OpenWindow(settings, error);
  if (!window && options->record) {
    // A recording needs no window: make it headless rather than fail.
    const std::string reason = error.substr(0, error.find("; run with"));
    std::fprintf(stderr, "kelvoran: %s; recording headless\n", reason.c_str());
    options->headless = true;
    host::NoFrontEnd headless;
    return host::Run(*options, headless);
  }
  if (!window) {
    std::fprintf(stderr, "kelvoran: %s\n", error.c_str());
    return host::kExitSetup;
  }
  const int code = host::Run(*options, *window);
  // The program's own ending leaves its message on the DOS screen: keep it up to be read.
  if (code != host::kExitTimeLimit && code != host::kExitInterrupted) window->Linger();
  return code;
}
