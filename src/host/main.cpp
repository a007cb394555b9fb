// kelvoran: plays the show on its emulated PC.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/datastream.h"
#include "formats/blocks.h"
#include "host/outputs/output_file.h"
#include "host/run/frontend.h"
#include "host/run/modules.h"
#include "host/run/options.h"
#include "host/run/run.h"

namespace {
// The window's icon: the first picture of the data file's logo strip (80x64, ten by four text
// characters of 8x16, one bit a pixel) in the loading screen's colour on a clear square. Nothing
// when the file cannot be read; the show then reports that itself.
void LogoIcon(const host::Options& options, host::WindowSettings& settings) {
  constexpr int kW = 80, kH = 64, kSide = 80;
  std::ifstream in(host::ResolveDataDir(options) / std::string(kDataFileName), std::ios::binary);
  std::vector<char> chars(kW / 8 * kH);
  if (!in.seekg(formats::BlockOffset(formats::kBlockLogo)) || !in.read(chars.data(), static_cast<long>(chars.size()))) {
    return;
  }
  settings.icon.assign(kSide * kSide, 0);
  settings.icon_width = kSide;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const auto byte =
          static_cast<unsigned char>(chars[static_cast<std::size_t>(((y / 16) * 10 + x / 8) * 16 + y % 16)]);
      if ((byte >> (7 - x % 8)) & 1) {
        settings.icon[static_cast<std::size_t>(y + (kSide - kH) / 2) * kSide + x] = 0xFFFF5555;
      }
    }
  }
}

}  // namespace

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
  settings.volume = options->volume;
  settings.integer_scaling = options->scaling == host::Scaling::kInteger;
  if (options->screenshot_dir) settings.screenshot_dir = *options->screenshot_dir;
  LogoIcon(*options, settings);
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
  // What a user meets first: a warning, and the question the show asks before it starts.
  std::fputs(
      "kelvoran: photosensitivity warning: several scenes flash rapidly (more than three times a\n"
      "  second); see \"Photosensitivity warning\" in the README for which\n",
      stderr);
  if (!options->from_scene && options->keys.empty()) {
    if (options->awe_port) {
      std::fprintf(stderr, "kelvoran: the show asks for the sound card's port: press %d for music, Enter for none\n",
                   (*options->awe_port >> 4) & 0xF);
    } else {
      std::fputs("kelvoran: the show asks for the sound card's port: press Enter (no sound card is fitted)\n", stderr);
    }
  }
  const int code = host::Run(*options, *window);
  // The program's own ending leaves its message on the DOS screen: keep it up to be read.
  if (code != host::kExitTimeLimit && code != host::kExitInterrupted) window->Linger();
  return code;
}
