// The launcher's command line. Options configure the emulated PC and the front end; the DOS
// program itself takes no arguments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/outputs/screenshot.h"
#include "host/run/recording.h"
#include "pc/machine.h"
#include "pc/vga/vga.h"

namespace host {

enum class Pacing { kDefault, kRealtime, kUnpaced };
// How the window fits the 4:3 picture: whole-pixel upscale then a smooth fit, or whole
// multiples only.
enum class Scaling { kSharp, kInteger };

struct Options {
  bool help = false;
  std::optional<std::filesystem::path> data_dir;
  bool headless = false;
  Pacing pacing = Pacing::kDefault;
  std::string profile = "authentic";
  std::vector<pc::ScriptedKey> keys;
  std::uint32_t conventional_free = 550'000;
  bool xms = true;
  std::uint16_t xms_kb = 15 * 1024;
  std::optional<std::uint16_t> xms_largest_kb;
  std::optional<double> max_seconds;
  std::optional<std::filesystem::path> read_log;
  std::optional<std::filesystem::path> scene_log;
  std::optional<std::filesystem::path> mark_log;
  // The sound card's base port (220h by default); nullopt: no card fitted.
  std::optional<std::uint16_t> awe_port = 0x220;
  std::uint32_t awe_dram_kb = 2048;
  // Headless WAV of the show's sound.
  std::optional<std::filesystem::path> wav;
  // The video recording and the contact sheet.
  std::optional<std::filesystem::path> record;
  std::optional<int> record_height;  // default: 1080, or 720 to share
  RecordQuality record_quality = RecordQuality::kDefault;
  std::optional<std::filesystem::path> contact_sheet;
  std::optional<double> expect_seconds;

  // The screen the emulated PC shows before the program starts ('\n' between lines).
  std::string dos_screen = pc::vga::kDefaultDosScreen;
  std::vector<ScreenshotRequest> screenshots;
  std::optional<std::filesystem::path> frame_log;
  // Show number of the scene the front end starts at (the run goes there unpaced and silent).
  std::optional<int> from_scene;
  // The window.
  bool fullscreen = false;
  int volume = 100;  // percent of the card's level the window plays it at
  Scaling scaling = Scaling::kSharp;
  // Where the window's screenshot key writes (default: the current directory).
  std::optional<std::filesystem::path> screenshot_dir;

  // Realtime unless unpaced was asked for or the run is headless.
  bool Realtime() const { return pacing == Pacing::kRealtime || (pacing == Pacing::kDefault && !headless); }
};

// Parses argv[1..]. On a bad command line returns nullopt with a one-line reason in `error`.
std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error);
// Parses "SECONDS:FILE.png". nullopt with a one-line reason in `error` when malformed.
std::optional<ScreenshotRequest> ParseScreenshot(std::string_view arg, std::string& error);
// Parses a key script: comma-separated KEY or KEY@SECONDS.
std::optional<std::vector<pc::ScriptedKey>> ParseKeys(const std::string& list, std::string& error);
std::string Usage();

// The data directory: the option, else the current directory if it holds kelvoran.dat, else
// the data directory of the build if it holds one, else the installed data directory.
std::filesystem::path ResolveDataDir(const Options& options);

// The machine configuration the options describe.
pc::MachineConfig MachineConfigFor(const Options& options);

}  // namespace host
