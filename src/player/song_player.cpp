// The song player: the program's loader and sequencer on a PC of their own.
#include "player/song_player.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/datastream.h"
#include "core/timer.h"
#include "formats/module.h"
#include "gfx/gfx.h"
#include "music/music.h"
#include "pc/emu8000/emu8000.h"
#include "pc/machine.h"
#include "rtl/rtl.h"

namespace player {
namespace fm = formats::module;
namespace {

constexpr std::uint16_t kCardPort = 0x220;
constexpr std::uint16_t kChipPort = 0x620;

// A directory made for this process, removed with everything in it when the holder goes,
// however that is (a failed write of its contents included).
class TemporaryDir {
 public:
  TemporaryDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvoran-song-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
  }
  ~TemporaryDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TemporaryDir(const TemporaryDir&) = delete;
  TemporaryDir& operator=(const TemporaryDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A directory of its own holding the module as the program's data file, removed when done.
class DataDir {
 public:
  explicit DataDir(const std::vector<std::uint8_t>& module) {
    const std::filesystem::path file = dir_.path() / std::string(kDataFileName);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    out.close();  // what the stream still holds may fail to go out too
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TemporaryDir dir_;
};

// Binds the program to a machine for as long as it lives.
struct Bound {
  explicit Bound(pc::Machine& m) { rtl::Bind(&m); }
  ~Bound() { rtl::Bind(nullptr); }
};

}  // namespace

std::vector<std::int16_t> RenderSong(const std::vector<std::uint8_t>& module, int first_position, int positions,
                                     double tail_seconds) {
  if (module.size() < fm::kHeaderSize) throw std::invalid_argument("module shorter than its header");
  DataDir dir(module);
  pc::MachineConfig config;
  config.data_dir = dir.path();
  pc::Machine machine(config);
  pc::emu8000::Emu8000 chip(machine, kCardPort);
  std::vector<std::int16_t> pcm;
  chip.SetAudioSink([&](const std::int16_t* s, std::size_t n) { pcm.insert(pcm.end(), s, s + 2 * n); });
  Bound bound(machine);
  ResetMusicState();
  ResetTimerState();
  try {
    OpenDataFile();
    InitVirtualScreens();
    if (AweDetect(kChipPort) == 0 || AweInit() == 0) throw std::logic_error("the card model did not come up");
    AweSetShowEffects();
    LoadModule();
  } catch (const rtl::ProgramExit& e) {
    // The loader ends the program cleanly on a wrong signature, with a runtime error on a read
    // past the end.
    throw std::invalid_argument(e.code == 0 ? "no M.K. signature" : "module shorter than its contents");
  }

  // The music from its first tick on: the sample counter's start is the first frame kept.
  chip.Flush(machine.clock().Now());
  const std::size_t start = pcm.size();
  StartMusicTimer();
  const int length = std::max<int>(SongLength, 1);
  if (positions <= 0) {
    first_position = 1;
    positions = length;
  }
  if (first_position != 1) SequencerJumpTo(std::clamp(first_position, 1, fm::kOrderCount));
  // The first row sounds on the sixth tick; each row takes Speed ticks.
  const std::uint32_t ticks = static_cast<std::uint32_t>(positions) * fm::kRows * Speed;
  while (TickCount.value < ticks) rtl::Idle();
  StopMusic();
  const pc::Nanos end = machine.clock().Now() + static_cast<pc::Nanos>(tail_seconds * pc::kNanosPerSecond);
  machine.clock().AdvanceTo(end);
  chip.Flush(end);
  pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(start));
  return pcm;
}

}  // namespace player
