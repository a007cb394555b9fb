// Command-line parsing for the launcher.
#include "host/run/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <span>
#include <system_error>
#include <utility>

#include "host/outputs/text.h"
#include "host/run/exit_codes.h"
#include "host/run/numbers.h"
#include "host/run/recording.h"
#include "pc/dos.h"
#include "pc/emu8000/emu8000.h"
#include "pc/keyboard.h"
#include "scenes/scene_table.h"

#ifndef KV_BUILD_DATA_DIR
// Used when the build defines no directory. Being relative, it is looked up from the current
// directory at run time.
#define KV_BUILD_DATA_DIR "data"
#endif
#ifndef KV_INSTALL_DATA_DIR
#define KV_INSTALL_DATA_DIR "/usr/local/share/kelvoran"
#endif

namespace host {

namespace {

// True when `name` is longer than `ext` and ends in it, in any case (`ext` in small letters).
bool EndsWith(std::string name, std::string_view ext) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
}

}  // namespace

std::optional<ScreenshotRequest> ParseScreenshot(std::string_view arg, std::string& error) {
  const auto colon = arg.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == arg.size()) {
    error = "--screenshot wants SECONDS:FILE.png, got " + Quoted(std::string(arg));
    return std::nullopt;
  }
  const std::string seconds(arg.substr(0, colon));
  // Below 1e6 seconds the time is under 1e15 nanoseconds, well inside what llround can return.
  const std::optional<double> s = ParseDecimalSeconds(seconds, 1e6);
  if (!s) {
    error = "--screenshot: " + Quoted(seconds) + " is not a time in seconds";
    return std::nullopt;
  }
  std::string file(arg.substr(colon + 1));
  if (!EndsWith(file, ".png")) {
    error = "--screenshot: " + Quoted(file) + " must end in .png";
    return std::nullopt;
  }
  // Rounding, not truncating, keeps a decimal fraction that has no exact double on its intended
  // nanosecond: 0.1 gives 100000000.
  return ScreenshotRequest{static_cast<pc::Nanos>(std::llround(*s * 1e9)), std::move(file)};
}

namespace {

using Parse = bool (*)(Options& o, const std::string& value, std::string& error);
using Shown = std::string (*)(const Options& defaults);

// One option: its name (and a short alias), the value it takes (nullptr for a flag), the help
// text, what the default is (read from a default Options, so that the defaults live in Options
// alone) and how its value is parsed into the options.
struct OptionRow {
  const char* name;
  const char* alias;
  // ParseOptions decides from this alone whether to take a value: with nullptr an inline value is
  // an error and parse receives an empty string.
  const char* value;
  const char* help;
  // nullptr leaves the default out of the help text.
  Shown shown_default;
  // Returns false with a message in `error` to refuse the value. ParseOptions then gives up the
  // whole command line, so a parser may already have written to `o`.
  Parse parse;
  std::string (*range)() = nullptr;  // appended to the help in parentheses
};

// Returns false in every case, so that a parser can set its message and refuse the value in one
// return statement.
bool Fail(std::string& error, const std::string& text) {
  error = text;
  return false;
}

// A whole number in [min, max] into `out`, else a message naming the option and what it wants.
template <typename T>
bool Number(const std::string& v, const char* option, const char* what, std::uint64_t min, std::uint64_t max, T& out,
            std::string& error) {
  // The range is checked on the 64-bit value, before the cast to T below. The caller's `max` must
  // therefore fit T, or a number that passed the check would be changed by the cast.
  const std::optional<std::uint64_t> n = ParseDecimal(v, min, max);
  if (!n) {
    return Fail(error, std::string(option) + ": want " + what + " from " + std::to_string(min) + " to " +
                           std::to_string(max) + ", got " + Quoted(v));
  }
  out = static_cast<T>(*n);
  return true;
}

// Checks that there is a name at all, which catches "--wav=" and an empty argument. Whether the
// file or directory can be used is not looked at here.
bool FileName(const std::string& v, const char* option, const char* what, std::string& error) {
  if (!v.empty()) return true;
  return Fail(error, std::string(option) + " needs a " + what);
}

// Reads the first and last rows, so the scene table must not be empty, and must be in order of
// number for the text to be true.
std::string SceneRange() {
  const std::span<const Scene> scenes = SceneTable();
  return std::to_string(scenes.front().number) + " to " + std::to_string(scenes.back().number);
}

// The single list behind both ParseOptions and Usage: a row added here is accepted and documented
// at once, and the help keeps this order. Flags that store true return the assignment itself,
// which doubles as the success result. An option that is idle in some combination also needs a
// rule in AnyWithoutEffect, and one that shares a setting with another needs a case in Setting.
const OptionRow kOptions[] = {
    {"--help", "-h", nullptr, "show this text and exit", nullptr,
     [](Options& o, const std::string&, std::string&) { return o.help = true; }},
    {"--data-dir", nullptr, "DIR",
     "directory mounted as the program's current directory (default: the current directory if it holds "
     "kelvoran.dat, else the build's data directory, else the installed one)",
     nullptr,
     [](Options& o, const std::string& v, std::string& e) {
       o.data_dir = v;
       return FileName(v, "--data-dir", "directory", e);
     }},
    {"--headless", nullptr, nullptr, "no window; run without display", nullptr,
     [](Options& o, const std::string&, std::string&) { return o.headless = true; }},
    {"--realtime", nullptr, nullptr, "pace to the wall clock (the default in the window)", nullptr,
     [](Options& o, const std::string&, std::string&) {
       o.pacing = Pacing::kRealtime;
       return true;
     }},
    {"--unpaced", nullptr, nullptr, "run as fast as possible (the default headless)", nullptr,
     [](Options& o, const std::string&, std::string&) {
       o.pacing = Pacing::kUnpaced;
       return true;
     }},
    {"--profile", nullptr, "NAME", "cost profile of the emulated PC: authentic or fast",
     [](const Options& d) { return d.profile; },
     [](Options& o, const std::string& v, std::string& e) {
       // The name is looked up while parsing so that a wrong one is reported with the known names.
       // MachineConfigFor looks it up again to get the profile itself.
       if (pc::FindProfile(v)) {
         o.profile = v;
         return true;
       }
       std::string known;
       for (const pc::CostProfile& p : pc::Profiles()) known += " " + std::string(p.name);
       return Fail(e, "--profile: unknown profile " + Quoted(v) + " (known:" + known + ")");
     }},
    {"--keys", nullptr, "LIST",
     "scripted keys: comma-separated KEY or KEY@SECONDS of emulated time; names: enter esc space tab "
     "backspace 0-9 a-z f1-f12 up down left right home end pgup pgdn ins del",
     nullptr,
     [](Options& o, const std::string& v, std::string& e) {
       auto keys = ParseKeys(v, e);
       if (!keys) return false;
       // Appends, so several --keys options add up in the order given. A list with one bad item
       // adds none of its keys, since ParseKeys returns nothing then.
       o.keys.insert(o.keys.end(), keys->begin(), keys->end());
       return true;
     }},
    {"--conventional-free", nullptr, "BYTES", "free conventional heap",
     [](const Options& d) { return std::to_string(d.conventional_free); },
     [](Options& o, const std::string& v, std::string& e) {
       return Number(v, "--conventional-free", "a number of bytes", 0, pc::Dos::kMaxConventionalFree,
                     o.conventional_free, e);
     }},
    {"--xms-kb", nullptr, "KB", "free extended memory", [](const Options& d) { return std::to_string(d.xms_kb); },
     [](Options& o, const std::string& v, std::string& e) {
       return Number(v, "--xms-kb", "a number of KB", 0, 65535, o.xms_kb, e);
     }},
    {"--xms-largest-kb", nullptr, "KB", "largest free extended-memory block, at most --xms-kb",
     [](const Options&) { return std::string("all of it"); },
     [](Options& o, const std::string& v, std::string& e) {
       // Parsed into a local because the field is optional: left unset it means the whole of
       // --xms-kb. The comparison with --xms-kb waits until the end of ParseOptions, as that
       // option may still follow.
       std::uint16_t kb = 0;
       if (!Number(v, "--xms-largest-kb", "a number of KB", 0, 65535, kb, e)) return false;
       o.xms_largest_kb = kb;
       return true;
     }},
    {"--no-xms", nullptr, nullptr, "no XMS driver installed", nullptr,
     [](Options& o, const std::string&, std::string&) {
       // Assignment and result are separate here: returning the assigned false would read as a
       // refused value.
       o.xms = false;
       return true;
     }},
    {"--awe-port", nullptr, "PORT", "the sound card's base port, 200-290 (hex), or none for a PC without it",
     [](const Options& d) {
       char hex[8];
       // Printed in hexadecimal without a prefix, the form the option itself accepts. The 0 put in
       // for a missing port never shows, since the next line returns "none" then.
       std::snprintf(hex, sizeof hex, "%X", d.awe_port.value_or(0));
       return d.awe_port ? std::string(hex) : std::string("none");
     },
     [](Options& o, const std::string& v, std::string& e) {
       if (v == "none") {
         o.awe_port.reset();
         return true;
       }
       // The program reaches the card at 600h + 10h x digit: base ports 200h-290h.
       if (v.size() != 3 || v[0] != '2' || v[1] < '0' || v[1] > '9' || v[2] != '0') {
         return Fail(e, "--awe-port: want 200, 210, ... 290 or none, got " + Quoted(v));
       }
       // The middle digit picks the port, the other two being fixed by the check above: "260"
       // gives 200h + 10h x 6 = 260h.
       o.awe_port = static_cast<std::uint16_t>(0x200 + 0x10 * (v[1] - '0'));
       return true;
     }},
    {"--awe-dram-kb", nullptr, "KB", "the card's sample memory, 0-28672",
     [](const Options& d) { return std::to_string(d.awe_dram_kb); },
     [](Options& o, const std::string& v, std::string& e) {
       return Number(v, "--awe-dram-kb", "a number of KB", 0, pc::emu8000::kMaxDramKb, o.awe_dram_kb, e);
     }},
    {"--wav", nullptr, "FILE", "write the show's sound as a WAV file", nullptr,
     [](Options& o, const std::string& v, std::string& e) {
       o.wav = v;
       return FileName(v, "--wav", "file name", e);
     }},
    {"--record", nullptr, "FILE.mp4",
     "record the show with its sound as a video (.mp4, .mkv or .mov; H.264 and AAC at the VGA's "
     "70.086 frames a second); beside the window, or headless and unpaced with --headless",
     nullptr,
     [](Options& o, const std::string& v, std::string& e) {
       if (!FileName(v, "--record", "file name", e)) return false;
       // The container follows from the file name, so a name without a known one is refused now
       // and not when the recording starts.
       if (!RecordContainer(v)) return Fail(e, "--record: want a .mp4, .mkv or .mov file name, got " + Quoted(v));
       o.record = v;
       return true;
     }},
    {"--record-height", nullptr, "H", "the video's height, 540-2160 (width 4/3 of it)",
     [](const Options&) { return std::string("1080, or 720 to share"); },
     [](Options& o, const std::string& v, std::string& e) {
       // Goes through a local so that the option stays unset unless given; an unset height leaves
       // the choice to the recording's quality, as the default text says.
       int h = 0;
       if (!Number(v, "--record-height", "a height", 540, 2160, h, e)) return false;
       o.record_height = h;
       return true;
     }},
    {"--record-quality", nullptr, "Q",
     "archive (lossless RGB H.264, large), default (clean: about 860 MB for the show) or share (720 "
     "lines at a bounded rate: about 125 MB for the show)",
     [](const Options&) { return std::string("default"); },
     [](Options& o, const std::string& v, std::string& e) {
       // The comma operator drops the assigned value and returns true, so success does not depend
       // on which quality was stored.
       if (v == "archive") return o.record_quality = RecordQuality::kArchive, true;
       if (v == "default") return o.record_quality = RecordQuality::kDefault, true;
       if (v == "share") return o.record_quality = RecordQuality::kShare, true;
       return Fail(e, "--record-quality: want archive, default or share, got " + Quoted(v));
     }},
    {"--record-lossless", nullptr, nullptr, "the same as --record-quality archive", nullptr,
     [](Options& o, const std::string&, std::string&) {
       o.record_quality = RecordQuality::kArchive;
       return true;
     }},
    {"--contact-sheet", nullptr, "FILE.png", "one frame of every scene, labelled, on one picture", nullptr,
     [](Options& o, const std::string& v, std::string& e) {
       if (!FileName(v, "--contact-sheet", "file name", e)) return false;
       if (!EndsWith(v, ".png")) return Fail(e, "--contact-sheet: " + Quoted(v) + " must end in .png");
       o.contact_sheet = v;
       return true;
     }},
    {"--expect-seconds", nullptr, "S",
     "the run's expected emulated length, for the recording's estimate of the time left", nullptr,
     [](Options& o, const std::string& v, std::string& e) {
       // An unset result means the text was no number of seconds. Zero is accepted here, unlike
       // for --max-seconds.
       o.expect_seconds = ParseDecimalSeconds(v, 1e7);
       if (o.expect_seconds) return true;
       return Fail(e, "--expect-seconds: want a number of seconds, got " + Quoted(v));
     }},
    {"--screenshot", nullptr, "S:FILE.png",
     "write the frame shown at S seconds of emulated time as a 4:3 PNG (repeatable)", nullptr,
     [](Options& o, const std::string& v, std::string& e) {
       auto shot = ParseScreenshot(v, e);
       if (!shot) return false;
       o.screenshots.push_back(std::move(*shot));
       return true;
     }},
    {"--frame-log", nullptr, "FILE", "write one line per displayed frame: seconds, mode, hash", nullptr,
     [](Options& o, const std::string& v, std::string& e) {
       o.frame_log = v;
       return FileName(v, "--frame-log", "file name", e);
     }},
    {"--dos-screen", nullptr, "TEXT", "the DOS screen before the show starts, '|' between lines",
     [](const Options&) { return std::string("the prompt that started it"); },
     [](Options& o, const std::string& v, std::string&) {
       o.dos_screen = v;
       // A line break is awkward to type in a shell, so "A|B" stands for two lines. A '|' itself
       // can therefore not be shown, and an empty text is accepted.
       std::replace(o.dos_screen.begin(), o.dos_screen.end(), '|', '\n');
       return true;
     }},
    {"--from-scene", nullptr, "N",
     "run ahead unpaced and silent, answering the prompt as a headless run does, and show and play from "
     "scene N",
     nullptr,
     [](Options& o, const std::string& v, std::string& e) {
       // The bound of 1000 keeps the number within int for the cast; whether such a scene exists
       // is for FindScene to say.
       const std::optional<std::uint64_t> n = ParseDecimal(v, 0, 1000);
       if (!n || !FindScene(static_cast<int>(*n))) {
         return Fail(e, "--from-scene: want a scene number from " + SceneRange() + ", got " + Quoted(v));
       }
       o.from_scene = static_cast<int>(*n);
       return true;
     },
     [] { return "scenes " + SceneRange(); }},
    {"--volume", nullptr, "PERCENT",
     "the window's sound level, 0-100 (F3 and F4 change it, F2 turns it off; a WAV or recording keeps the "
     "card's own)",
     [](const Options& d) { return std::to_string(d.volume); },
     [](Options& o, const std::string& v, std::string& e) {
       return Number(v, "--volume", "a percentage", 0, 100, o.volume, e);
     }},
    {"--fullscreen", nullptr, nullptr, "start the window in fullscreen", nullptr,
     [](Options& o, const std::string&, std::string&) { return o.fullscreen = true; }},
    {"--scale", nullptr, "sharp|integer",
     "window scaling: whole-pixel upscale and a smooth fit to 4:3, or whole multiples only",
     [](const Options& d) { return std::string(d.scaling == Scaling::kSharp ? "sharp" : "integer"); },
     [](Options& o, const std::string& v, std::string& e) {
       if (v == "sharp" || v == "integer") {
         o.scaling = v == "sharp" ? Scaling::kSharp : Scaling::kInteger;
         return true;
       }
       return Fail(e, "--scale: want sharp or integer, got " + Quoted(v));
     }},
    {"--screenshot-dir", nullptr, "DIR", "where the window's screenshot key saves",
     [](const Options&) { return std::string("the current directory"); },
     [](Options& o, const std::string& v, std::string& e) {
       o.screenshot_dir = v;
       return FileName(v, "--screenshot-dir", "directory", e);
     }},
    {"--max-seconds", nullptr, "S", "stop after S seconds of emulated time", nullptr,
     [](Options& o, const std::string& v, std::string& e) {
       o.max_seconds = ParseDecimalSeconds(v, 1e7);
       // The parser accepts "0" and "0.0", which would be no run at all, so zero is refused
       // separately.
       if (o.max_seconds && *o.max_seconds > 0) return true;
       return Fail(e, "--max-seconds: want a positive number of seconds, got " + Quoted(v));
     }},
    {"--read-log", nullptr, "FILE", "write every data-file read as \"offset size\"", nullptr,
     [](Options& o, const std::string& v, std::string& e) {
       o.read_log = v;
       return FileName(v, "--read-log", "file name", e);
     }},
    {"--scene-log", nullptr, "FILE", "write every scene start and the shutdown as \"seconds name\"", nullptr,
     [](Options& o, const std::string& v, std::string& e) {
       o.scene_log = v;
       return FileName(v, "--scene-log", "file name", e);
     }},
    {"--mark-log", nullptr, "FILE",
     "write every mark the program sets (a loop's count, the step an effect begins at) as \"seconds name value\"",
     nullptr,
     [](Options& o, const std::string& v, std::string& e) {
       o.mark_log = v;
       return FileName(v, "--mark-log", "file name", e);
     }},
};

// Appends `text` word-wrapped to lines of at most `width` columns, the first after `lead`, the
// rest indented to `indent`.
void Wrapped(std::string& out, const std::string& lead, const std::string& text, std::size_t indent,
             std::size_t width) {
  std::string line = lead;
  // A lead that reaches the indent gets a line to itself, so the help text starts in the same
  // column everywhere. With an indent of 26, "  --conventional-free BYTES" has 27 columns and
  // stands alone, while "  --awe-dram-kb KB" has 18 and shares its line.
  if (line.size() >= indent) {
    out += line + "\n";
    line.clear();
  }
  // Pads a short lead with spaces up to the indent, or makes a blank indent after a lead that was
  // put out above.
  line.resize(indent, ' ');
  bool first_word = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // Steps over the space. After the last word this is one past the end, which ends the loop.
    at = end + 1;
    // The 1 is the space before the word. The first word on a line is placed without this test, so
    // a word wider than the line runs over `width` and is not split, and no blank lines come out
    // before it.
    if (!first_word && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.assign(indent, ' ');
      first_word = true;
    }
    line += (first_word ? "" : " ") + word;
    first_word = false;
  }
  out += line + "\n";
}

}  // namespace

std::string Usage() {
  std::string text =
      "usage: kelvoran [options]\n"
      "Plays the show on its emulated PC. Options configure the PC and the front end.\n";
  // A fresh Options supplies the defaults shown, so the help cannot drift from what a run without
  // options uses.
  const Options defaults;
  for (const OptionRow& row : kOptions) {
    std::string lead = "  " + std::string(row.name);
    if (row.alias) lead += ", " + std::string(row.alias);
    if (row.value) lead += " " + std::string(row.value);
    std::string help = row.help;
    // The range is added before the default, and both before wrapping, so they break across lines
    // with the rest of the help.
    if (row.range) help += " (" + row.range() + ")";
    if (row.shown_default) help += " (default: " + row.shown_default(defaults) + ")";
    Wrapped(text, lead, help, 26, 92);
  }
  text +=
      "In the window every key goes to the program except F1 (these keys, over the picture),\n"
      "F2 (sound off and on), F3 and F4 (quieter, louder), F11 or Alt+Enter (fullscreen),\n"
      "F12 (screenshot), Pause or Alt+P (halt and go on), and Page Down, Page Up and Home (the\n"
      "next scene, the one before, this one again, as --from-scene plays them): keys the\n"
      "program never needs.\n"
      "Exit codes:\n"
      "  0, N                    the program's own: 0, or the number N of its runtime error\n"
      "                          (2 for a missing data file, 100 for one that cannot be read);\n"
      "                          0 too when the window is closed, as Esc ends the show\n";
  const std::pair<int, const char*> codes[] = {
      {kExitUsage, "a bad command line"},
      {kExitNoKey, "the program waits for a key that cannot come"},
      {kExitSetup, "no display, or no encoder for the recording asked for"},
      {kExitOutput, "an output cannot be written (this wins over 124)"},
      {kExitTimeLimit, "--max-seconds reached"},
      {kExitInterrupted,
       "interrupted by Ctrl+C, TERM or HUP: no output is written (while the outputs are put in place at the end: "
       "those in place stay, and are named)"},
  };
  // The same indent and width as the options above, so that both lists line up.
  for (const auto& [code, meaning] : codes) Wrapped(text, "  " + std::to_string(code), meaning, 26, 92);
  return text;
}

// Reads the list item by item and returns all keys in the order written, or nothing with a message
// about the first bad item. The times are not sorted or compared with one another.
std::optional<std::vector<pc::ScriptedKey>> ParseKeys(const std::string& list, std::string& error) {
  std::vector<pc::ScriptedKey> keys;
  std::size_t start = 0;
  // With <= and not <, the empty item after a trailing comma is still seen: for "a," the second
  // pass starts at 2, the size, finds an empty item and refuses it. An empty list is refused the
  // same way.
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // After the last item the start goes one past the size, which is what ends the loop.
    start = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (item.empty()) {
      error = "--keys: empty key name in " + Quoted(list);
      return std::nullopt;
    }
    std::string name = item;
    // A key without a time keeps 0.
    pc::Nanos at = 0;
    std::size_t atsign = item.find('@');
    if (atsign != std::string::npos) {
      name = item.substr(0, atsign);
      const std::optional<double> s = ParseDecimalSeconds(item.substr(atsign + 1), 1e7);
      if (!s) {
        error = "--keys: bad time in " + Quoted(item) + " (want KEY@SECONDS)";
        return std::nullopt;
      }
      at = static_cast<pc::Nanos>(std::llround(*s * 1e9));
    }
    std::optional<std::uint16_t> ax = pc::KeyByName(name);
    if (!ax) {
      error = "--keys: unknown key " + Quoted(name);
      return std::nullopt;
    }
    keys.push_back(pc::ScriptedKey{pc::BiosKey{*ax}, at});
  }
  return keys;
}

namespace {

// What an option sets, and to what, for telling a repeat from a contradiction: the pacing flags
// set one thing, --record-lossless is --record-quality archive; the rest set their own.
std::pair<std::string, std::string> Setting(const OptionRow& row, const std::string& value) {
  const std::string name = row.name;
  if (name == "--realtime" || name == "--unpaced") return {"pacing", name};
  if (name == "--record-lossless") return {"--record-quality", "archive"};
  return {name, value};
}

// For the contradiction message: a flag has an empty value and is shown by its name alone.
std::string AsGiven(const std::string& option, const std::string& value) {
  return value.empty() ? option : option + " " + Quoted(value);
}

// An option that changes nothing with the others given is a mistake to point out.
bool AnyWithoutEffect(const Options& o, const std::map<std::string, std::string>& given, std::string& error) {
  const bool record = o.record.has_value();
  const struct {
    const char* option;
    // True when the options as a whole leave this one nothing to act on; the rule then applies
    // only if the option was actually given.
    bool idle;
    const char* why;
  } rules[] = {
      {"--record-height", !record, "without --record"},    {"--record-quality", !record, "without --record"},
      {"--record-lossless", !record, "without --record"},  {"--expect-seconds", !record, "without --record"},
      {"--fullscreen", o.headless, "with --headless"},     {"--scale", o.headless, "with --headless"},
      {"--screenshot-dir", o.headless, "with --headless"}, {"--xms-kb", !o.xms, "with --no-xms"},
      {"--xms-largest-kb", !o.xms, "with --no-xms"},       {"--awe-dram-kb", !o.awe_port, "with --awe-port none"},
  };
  for (const auto& rule : rules) {
    if (rule.idle && given.count(rule.option)) {
      error = std::string(rule.option) + " has no effect " + rule.why;
      return true;
    }
  }
  return false;
}

}  // namespace

// Works in two stages. The loop finds each argument's row, parses its value into `o` and compares
// it with earlier uses of the same setting; after it come the checks that need all options
// together. The first problem sets `error` and returns nothing, so a caller never gets half-filled
// options.
std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error) {
  Options o;
  // Each setting's first value (the option, what it sets the setting to, its value as given),
  // and every option given.
  struct First {
    std::string option, as, value;
  };
  std::map<std::string, First> settings;
  std::map<std::string, std::string> given;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    const std::size_t eq = arg.find('=');
    // Only arguments beginning with "--" are split, and at the first '=', so a value may contain
    // more of them: "--wav=a=b.wav" names the file "a=b.wav".
    const bool has_inline = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    if (has_inline) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    const OptionRow* row = nullptr;
    for (const OptionRow& r : kOptions) {
      if (arg == r.name || (r.alias && arg == r.alias)) row = &r;
    }
    if (!row) {
      error = "unknown option " + Quoted(arg);
      return std::nullopt;
    }
    // Tests for the '=' and not for a value, so "--headless=" is refused as well.
    if (!row->value && has_inline) {
      error = arg + " takes no value";
      return std::nullopt;
    }
    if (row->value && !has_inline) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return std::nullopt;
      }
      // The next argument is the value whatever it looks like, even if it begins with "--". The
      // increment keeps the loop from reading it again as an option.
      value = argv[++i];
    }
    if (!row->parse(o, value, error)) return std::nullopt;
    // Stored under the long name, also when the alias was typed, because AnyWithoutEffect looks
    // options up by that name.
    given[row->name] = value;
    // Options that add (keys, screenshots) may come again; any other with a second value is a
    // contradiction, not a correction.
    const std::string name = row->name;
    if (name == "--keys" || name == "--screenshot") continue;
    const auto [setting, as] = Setting(*row, value);
    // try_emplace leaves an existing entry alone, so `at` still points to the first use when the
    // setting was already there.
    const auto [at, fresh] = settings.try_emplace(setting, First{name, as, value});
    // A repeat is fine if it sets the same: --record-lossless with "--record-quality archive"
    // passes, --realtime with --unpaced does not. Values are compared as text, so "--volume 50"
    // and "--volume 050" count as different.
    if (fresh || at->second.as == as) continue;
    const First& first = at->second;
    // The same option twice is reported by its two values, two different options for one setting
    // by name: "--realtime and --unpaced contradict each other".
    error = first.option == name
                ? name + " given twice, as " + Quoted(first.value) + " and " + Quoted(value)
                : AsGiven(first.option, first.value) + " and " + AsGiven(name, value) + " contradict each other";
    return std::nullopt;
  }
  if (AnyWithoutEffect(o, given, error)) return std::nullopt;
  // The machine must be one that can exist.
  if (o.xms_largest_kb && *o.xms_largest_kb > o.xms_kb) {
    error = "--xms-largest-kb (" + std::to_string(*o.xms_largest_kb) + ") cannot exceed --xms-kb (" +
            std::to_string(o.xms_kb) + ")";
    return std::nullopt;
  }
  // A largest block of 0 is accepted only when no extended memory is free, which is the one case
  // where it can be true.
  if (o.xms_largest_kb && *o.xms_largest_kb == 0 && o.xms_kb > 0) {
    error = "--xms-largest-kb 0 with " + std::to_string(o.xms_kb) +
            " KB free: free extended memory is at least one block of 1 KB";
    return std::nullopt;
  }
  return o;
}

// Takes the first that applies: the directory given, the current one if it holds kelvoran.dat, the
// build's, the installed one. A directory given by option is returned without looking for the file
// in it.
std::filesystem::path ResolveDataDir(const Options& options) {
  if (options.data_dir) return *options.data_dir;
  std::error_code ec;
  if (std::filesystem::exists("kelvoran.dat", ec)) return std::filesystem::current_path(ec);
  const std::filesystem::path build = KV_BUILD_DATA_DIR, installed = KV_INSTALL_DATA_DIR;
  // The installed directory is chosen only if it has the file and the build's has not. When
  // neither has it, the build's is returned, so a result does not mean that the file exists.
  if (!std::filesystem::exists(build / "kelvoran.dat", ec) && std::filesystem::exists(installed / "kelvoran.dat", ec)) {
    return installed;
  }
  return build;
}

// Translates options that have passed ParseOptions into the machine's configuration; the limits
// are not checked again here.
pc::MachineConfig MachineConfigFor(const Options& options) {
  pc::MachineConfig c;
  c.profile = pc::FindProfile(options.profile);
  c.conventional_free = options.conventional_free;
  c.xms_present = options.xms;
  c.xms_free_kb = options.xms_kb;
  // Without --xms-largest-kb the free memory is one block: 8192 KB free gives a largest block of
  // 8192 KB.
  c.xms_largest_kb = options.xms_largest_kb.value_or(options.xms_kb);
  c.data_dir = ResolveDataDir(options);
  c.keys = options.keys;
  return c;
}

}  // namespace host
