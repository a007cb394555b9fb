// Command-line parsing for the launcher.
#include "host/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "pc/dos.h"
#include "pc/emu8000/emu8000.h"
#include "pc/keyboard.h"

#ifndef KV_BUILD_DATA_DIR
// Used when the build does not define a directory. Being relative, it is looked up from the
// current directory.
#define KV_BUILD_DATA_DIR "data"
#endif
#ifndef KV_INSTALL_DATA_DIR
#define KV_INSTALL_DATA_DIR "/usr/local/share/kelvoran"
#endif

namespace host {

namespace {

// Accepts decimal digits only: from_chars takes no sign for an unsigned type, no leading space and
// no plus, and the whole string has to be used up. The limit is checked on the wide value before
// the cast, so 65536 for a 16-bit target is refused rather than wrapped to 0. On failure `out`
// keeps its old value.
template <typename T>
bool ParseUnsigned(const std::string& s, T max, T& out) {
  unsigned long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty() || v > max) return false;
  out = static_cast<T>(v);
  return true;
}

// Reads a time of 0 or more seconds, with fractions and exponents as stod allows ("1e3" is 1000).
// The upper bound keeps the later conversion to nanoseconds in range: 1e7 s is 1e16 ns, well
// inside 64 bits. Unlike ParseUnsigned, it may already have written `out` when it returns false,
// so callers must not use the value then.
bool ParseSeconds(const std::string& s, double& out) {
  if (s.empty()) return false;
  std::size_t used = 0;
  // stod throws when there is no number or it does not fit a double; both count as bad input.
  try {
    out = std::stod(s, &used);
  } catch (...) {
    return false;
  }
  // Comparing the used length refuses trailing text such as "5s", and isfinite refuses the "inf"
  // and "nan" that stod accepts.
  return used == s.size() && std::isfinite(out) && out >= 0 && out < 1e7;
}

}  // namespace

// The defaults and ranges here are plain text, not taken from the constants ParseOptions checks
// against, so a changed limit or option has to be edited in both places.
std::string Usage() {
  return "usage: kelvoran [options]\n"
         "Plays the show on its emulated PC. Options configure the PC and the front end.\n"
         "  --help                  show this text and exit\n"
         "  --data-dir DIR          directory mounted as the program's current directory\n"
         "                          (default: the current directory if it holds kelvoran.dat,\n"
         "                          else the build's data directory, else the installed one)\n"
         "  --headless              no window; run without display\n"
         "  --realtime, --unpaced   pace to the wall clock, or run as fast as possible\n"
         "                          (headless runs default to --unpaced)\n"
         "  --profile NAME          cost profile of the emulated PC: authentic (default), fast\n"
         "  --keys LIST             scripted keys: comma-separated KEY or KEY@SECONDS of emulated\n"
         "                          time; names: enter esc space tab backspace 0-9 a-z f1-f12\n"
         "                          up down left right home end pgup pgdn ins del\n"
         "  --conventional-free BYTES  free conventional heap (default 550000)\n"
         "  --xms-kb KB             free extended memory (default 15360)\n"
         "  --xms-largest-kb KB     largest free extended-memory block (default: all of it)\n"
         "  --no-xms                no XMS driver installed\n"
         "  --awe-port PORT         the sound card's base port, 200-290 (hex; default 220),\n"
         "                          or none for a PC without it\n"
         "  --awe-dram-kb KB        the card's sample memory, 0-28672 (default 2048)\n"
         "  --wav FILE              write the show's sound as a WAV file\n"
         "  --record FILE.mp4       record the show with its sound as a video (H.264 and AAC at\n"
         "                          the VGA's 70.086 frames a second); beside\n"
         "                          the window, or headless and unpaced with --headless\n"
         "  --record-height H       the video's height, 540-2160 (default 1080, 720 to share;\n"
         "                          width 4/3 of it)\n"
         "  --record-quality Q      archive (lossless RGB H.264, large), default (clean, about\n"
         "                          850 MB for the show) or share (about 130 MB for the show)\n"
         "  --record-lossless       the same as --record-quality archive\n"
         "  --contact-sheet FILE.png  one frame of every scene, labelled, on one picture\n"
         "  --expect-seconds S      the run's expected emulated length, for the recording's\n"
         "                          estimate of the time left\n"
         "  --screenshot S:FILE.png write the frame shown at S seconds of emulated time as a\n"
         "                          4:3 PNG (repeatable)\n"
         "  --frame-log FILE        write one line per displayed frame: seconds, mode, hash\n"
         "  --dos-screen TEXT       the DOS screen before the show starts, '|' between lines\n"
         "                          (default: the prompt that started it)\n"
         "  --from-scene N          run ahead unpaced and silent, answering the prompt as a\n"
         "                          headless run does, and show and play from scene N (1-21)\n"
         "  --fullscreen            start the window in fullscreen\n"
         "  --scale sharp|integer   window scaling: whole-pixel upscale and a smooth fit to 4:3\n"
         "                          (default), or whole multiples only\n"
         "  --screenshot-dir DIR    where the window's screenshot key saves (default: current\n"
         "                          directory)\n"
         "  --max-seconds S         stop after S seconds of emulated time\n"
         "  --read-log FILE         write every data-file read as \"offset size\"\n"
         "  --scene-log FILE        write every scene start and the shutdown as \"seconds name\"\n"
         "In the window every key goes to the program except F11 or Alt+Enter (fullscreen),\n"
         "F12 (screenshot) and Pause or Alt+P (halt and go on).\n";
}

std::optional<std::vector<pc::ScriptedKey>> ParseKeys(const std::string& list, std::string& error) {
  std::vector<pc::ScriptedKey> keys;
  std::size_t start = 0;
  // The test is <= so that an empty list, or the empty item after a trailing comma, still gets one
  // pass and is reported as an empty name. After the last item `start` is set to size + 1, which
  // ends the loop.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (item.empty()) {
      error = "--keys: empty key name in \"" + list + "\"";
      return std::nullopt;
    }
    std::string name = item;
    pc::Nanos at = 0;
    std::size_t atsign = item.find('@');
    // The split is at the first '@' and the rest must be a number, so "a@1@2" is refused.
    if (atsign != std::string::npos) {
      name = item.substr(0, atsign);
      double s = 0;
      if (!ParseSeconds(item.substr(atsign + 1), s)) {
        error = "--keys: bad time in \"" + item + "\" (want KEY@SECONDS)";
        return std::nullopt;
      }
      // Rounds to the nearest nanosecond, since a decimal fraction is seldom exact in a double and
      // plain truncation could lose one.
      at = static_cast<pc::Nanos>(std::llround(s * 1e9));
    }
    std::optional<std::uint16_t> ax = pc::KeyByName(name);
    if (!ax) {
      error = "--keys: unknown key \"" + name + "\"";
      return std::nullopt;
    }
    keys.push_back(pc::ScriptedKey{pc::BiosKey{*ax}, at});
  }
  return keys;
}

// Walks the arguments once, filling a default Options, and stops at the first error with a reason
// in `error`. A repeated option replaces its earlier value, except --keys and --screenshot, which
// add to their lists. --help only sets a flag, so a bad argument after it still fails the parse.
// Limits that involve two options are checked after the loop.
std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    std::size_t eq = arg.find('=');
    // Accepts "--name=value" as well as "--name value". The split is at the first '=', so
    // "--wav=a=b.wav" gives the value "a=b.wav". Arguments without the leading "--" are left
    // whole.
    bool has_inline = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    if (has_inline) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    // Fetches the option's value from the inline part or from the next argument. The second case
    // advances `i`, so a branch must call this only once. The next argument is taken whatever it
    // looks like: "--wav --headless" names a file "--headless". An empty inline value counts as
    // given; name() below is stricter.
    auto need = [&](std::string& out) -> bool {
      if (has_inline) {
        out = value;
        return true;
      }
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    // A value naming a file or directory: given, and not empty.
    auto name = [&](std::string& out, const char* what) -> bool {
      if (!need(out)) return false;
      if (out.empty()) {
        error = arg + " needs a " + what;
        return false;
      }
      return true;
    };
    // Refuses "--headless=no", which would otherwise switch the option on.
    auto flag = [&]() -> bool {
      if (has_inline) {
        error = arg + " takes no value";
        return false;
      }
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      if (!flag()) return std::nullopt;
      o.help = true;
    } else if (arg == "--headless") {
      if (!flag()) return std::nullopt;
      o.headless = true;
    } else if (arg == "--realtime") {
      if (!flag()) return std::nullopt;
      o.pacing = Pacing::kRealtime;
    } else if (arg == "--unpaced") {
      if (!flag()) return std::nullopt;
      o.pacing = Pacing::kUnpaced;
    } else if (arg == "--no-xms") {
      if (!flag()) return std::nullopt;
      o.xms = false;
    } else if (arg == "--data-dir") {
      if (!name(v, "directory")) return std::nullopt;
      o.data_dir = v;
    } else if (arg == "--profile") {
      if (!need(v)) return std::nullopt;
      // Checked here so that a bad name ends in a usage error listing the known ones;
      // MachineConfigFor looks the name up again later.
      if (!pc::FindProfile(v)) {
        error = "--profile: unknown profile \"" + v + "\" (known:";
        for (const pc::CostProfile& p : pc::Profiles()) error += " " + std::string(p.name);
        error += ")";
        return std::nullopt;
      }
      o.profile = v;
    } else if (arg == "--keys") {
      if (!need(v)) return std::nullopt;
      auto keys = ParseKeys(v, error);
      if (!keys) return std::nullopt;
      // Appends, so several --keys options build one script.
      o.keys.insert(o.keys.end(), keys->begin(), keys->end());
    } else if (arg == "--conventional-free") {
      if (!need(v)) return std::nullopt;
      if (!ParseUnsigned<std::uint32_t>(v, pc::Dos::kMaxConventionalFree, o.conventional_free)) {
        error = "--conventional-free: want a number of bytes from 0 to " +
                std::to_string(pc::Dos::kMaxConventionalFree) + ", got \"" + v + "\"";
        return std::nullopt;
      }
    } else if (arg == "--xms-kb" || arg == "--xms-largest-kb") {
      if (!need(v)) return std::nullopt;
      // Both options share this range check and only then differ in the field they set. How they
      // relate to each other is checked after the loop.
      std::uint16_t kb = 0;
      if (!ParseUnsigned<std::uint16_t>(v, 65535, kb)) {
        error = arg + ": want a number of KB from 0 to 65535, got \"" + v + "\"";
        return std::nullopt;
      }
      if (arg == "--xms-kb")
        o.xms_kb = kb;
      else
        o.xms_largest_kb = kb;
    } else if (arg == "--awe-port") {
      if (!need(v)) return std::nullopt;
      if (v == "none") {
        // An empty optional means no card; main also reads it to choose which prompt hint to
        // print.
        o.awe_port.reset();
      } else {
        // The program reaches the card at 600h + 10h x digit: base ports 200h-290h.
        const bool ok = v.size() == 3 && v[0] == '2' && v[1] >= '0' && v[1] <= '9' && v[2] == '0';
        if (!ok) {
          error = "--awe-port: want 200, 210, ... 290 or none, got \"" + v + "\"";
          return std::nullopt;
        }
        // The middle character serves as a hex digit: "250" gives 200h + 10h * 5 = 250h.
        o.awe_port = static_cast<std::uint16_t>(0x200 + 0x10 * (v[1] - '0'));
      }
    } else if (arg == "--awe-dram-kb") {
      if (!need(v)) return std::nullopt;
      if (!ParseUnsigned<std::uint32_t>(v, pc::emu8000::kMaxDramKb, o.awe_dram_kb)) {
        error = "--awe-dram-kb: want a number of KB from 0 to " + std::to_string(pc::emu8000::kMaxDramKb) + ", got \"" +
                v + "\"";
        return std::nullopt;
      }
    } else if (arg == "--wav") {
      if (!name(v, "file name")) return std::nullopt;
      o.wav = v;
    } else if (arg == "--record" || arg == "--contact-sheet") {
      if (!name(v, "file name")) return std::nullopt;
      (arg == "--record" ? o.record : o.contact_sheet) = v;
    } else if (arg == "--record-height") {
      if (!need(v)) return std::nullopt;
      std::uint32_t h = 0;
      // ParseUnsigned checks only the upper limit, so the lower one is tested here, after the
      // parse has succeeded and `h` is set.
      if (!ParseUnsigned<std::uint32_t>(v, 2160, h) || h < 540) {
        error = "--record-height: want a height from 540 to 2160, got \"" + v + "\"";
        return std::nullopt;
      }
      o.record_height = static_cast<int>(h);
    } else if (arg == "--expect-seconds") {
      if (!need(v)) return std::nullopt;
      double sec = 0;
      if (!ParseSeconds(v, sec)) {
        error = "--expect-seconds: want a number of seconds, got \"" + v + "\"";
        return std::nullopt;
      }
      o.expect_seconds = sec;
    } else if (arg == "--record-lossless") {
      if (!flag()) return std::nullopt;
      // Sets the same field as --record-quality, so whichever comes last on the command line wins.
      o.record_quality = RecordQuality::kArchive;
    } else if (arg == "--record-quality") {
      if (!need(v)) return std::nullopt;
      // The name is checked before the field is set, so the final kDefault in the chain stands for
      // "default" alone and never for a misspelling.
      if (v == "archive" || v == "default" || v == "share") {
        o.record_quality = v == "archive" ? RecordQuality::kArchive
                           : v == "share" ? RecordQuality::kShare
                                          : RecordQuality::kDefault;
      } else {
        error = "--record-quality: want archive, default or share, got \"" + v + "\"";
        return std::nullopt;
      }
    } else if (arg == "--screenshot") {
      if (!need(v)) return std::nullopt;
      auto shot = ParseScreenshot(v, error);
      if (!shot) return std::nullopt;
      o.screenshots.push_back(std::move(*shot));
    } else if (arg == "--frame-log" || arg == "--screenshot-dir") {
      if (!name(v, arg == "--frame-log" ? "file name" : "directory")) return std::nullopt;
      (arg == "--frame-log" ? o.frame_log : o.screenshot_dir) = v;
    } else if (arg == "--dos-screen") {
      if (!need(v)) return std::nullopt;
      // A line break is awkward to type in a shell argument, so '|' stands for it; a literal '|'
      // therefore cannot appear on the screen.
      std::replace(v.begin(), v.end(), '|', '\n');
      o.dos_screen = v;
    } else if (arg == "--from-scene") {
      if (!need(v)) return std::nullopt;
      unsigned n = 0;
      // Scenes count from 1, so 0 passes the parser but is refused here. The 21 has to match the
      // number of scenes, as do the message and the usage text.
      if (!ParseUnsigned<unsigned>(v, 21, n) || n < 1) {
        error = "--from-scene: want a scene number from 1 to 21, got \"" + v + "\"";
        return std::nullopt;
      }
      o.from_scene = static_cast<int>(n);
    } else if (arg == "--fullscreen") {
      if (!flag()) return std::nullopt;
      o.fullscreen = true;
    } else if (arg == "--scale") {
      if (!need(v)) return std::nullopt;
      if (v == "sharp") {
        o.scaling = Scaling::kSharp;
      } else if (v == "integer") {
        o.scaling = Scaling::kInteger;
      } else {
        error = "--scale: want sharp or integer, got \"" + v + "\"";
        return std::nullopt;
      }
    } else if (arg == "--max-seconds") {
      if (!need(v)) return std::nullopt;
      double s = 0;
      // ParseSeconds allows 0, but a limit of zero would leave no time to run, so it is refused
      // here.
      if (!ParseSeconds(v, s) || s <= 0) {
        error = "--max-seconds: want a positive number of seconds, got \"" + v + "\"";
        return std::nullopt;
      }
      o.max_seconds = s;
    } else if (arg == "--read-log" || arg == "--scene-log") {
      if (!name(v, "file name")) return std::nullopt;
      (arg == "--read-log" ? o.read_log : o.scene_log) = v;
    } else {
      // Arguments that are not options, such as a bare file name, also end here.
      error = "unknown option \"" + arg + "\"";
      return std::nullopt;
    }
  }
  // Waits until the loop is done because the two options can come in either order. The comparison
  // uses the default total when --xms-kb is absent, and it applies even with --no-xms.
  if (o.xms_largest_kb && *o.xms_largest_kb > o.xms_kb) {
    error = "--xms-largest-kb (" + std::to_string(*o.xms_largest_kb) + ") cannot exceed --xms-kb (" +
            std::to_string(o.xms_kb) + ")";
    return std::nullopt;
  }
  return o;
}

// Picks the data directory in a fixed order. A directory given by the user is returned without
// looking for the data file in it, so a wrong one shows up only when the file is opened.
std::filesystem::path ResolveDataDir(const Options& options) {
  if (options.data_dir) return *options.data_dir;
  std::error_code ec;
  // The error_code forms return false instead of throwing, so an unreadable directory just counts
  // as not holding the file.
  if (std::filesystem::exists("kelvoran.dat", ec)) return std::filesystem::current_path(ec);
  const std::filesystem::path build = KV_BUILD_DATA_DIR, installed = KV_INSTALL_DATA_DIR;
  // The installed directory is used only when it has the file and the build directory does not. If
  // neither has it, the build directory is returned.
  if (!std::filesystem::exists(build / "kelvoran.dat", ec) && std::filesystem::exists(installed / "kelvoran.dat", ec)) {
    return installed;
  }
  return build;
}

// Copies the options that describe the emulated PC into its configuration. It expects options that
// ParseOptions has accepted, because the profile lookup and the memory sizes are not checked again
// here.
pc::MachineConfig MachineConfigFor(const Options& options) {
  pc::MachineConfig c;
  c.profile = pc::FindProfile(options.profile);
  c.conventional_free = options.conventional_free;
  c.xms_present = options.xms;
  c.xms_free_kb = options.xms_kb;
  // Without an explicit largest block, all free extended memory is one block: --xms-kb 8192 alone
  // gives 8192 here too.
  c.xms_largest_kb = options.xms_largest_kb.value_or(options.xms_kb);
  c.data_dir = ResolveDataDir(options);
  c.keys = options.keys;
  return c;
}

}  // namespace host
