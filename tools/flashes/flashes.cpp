/*
 * Turns a run of shown frames into flash counts for each scene. FlashCounter reduces each frame to
 * a grid of luminance samples and records a time whenever enough cells turn the same way in one
 * frame, opposite to the last recorded turn. MeasureShow feeds it from a headless run, reads the
 * scene starts back from that run's scene log, and PerScene splits the recorded times by those
 * starts and halves them into flashes. Frames must arrive in time order, because PerScene
 * binary-searches the times.
 */
#include "flashes.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "host/outputs/contact_sheet.h"
#include "host/run/frontend.h"
#include "host/run/options.h"
#include "host/run/run.h"

namespace flashes {

namespace {

// The relative luminance of an sRGB channel value, linearised.
const std::array<float, 256>& Linear() {
  // Built on the first call and kept, so that the power function runs 256 times in all and not
  // three times per sample.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[static_cast<std::size_t>(i)] =
          static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

float Luminance(std::uint32_t rgb) {
  const auto& lin = Linear();
  return 0.2126f * lin[(rgb >> 16) & 0xFF] + 0.7152f * lin[(rgb >> 8) & 0xFF] + 0.0722f * lin[rgb & 0xFF];
}

}  // namespace

void FlashCounter::OnFrame(const pc::vga::Frame& frame) {
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() != static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height)) {
    return;
  }
  // The first usable frame only sets each cell's baseline; with no earlier picture to compare, it
  // cannot count as a change.
  const bool first = cells_.empty();
  cells_.resize(kGridW * kGridH);
  int up = 0, down = 0;
  for (int gy = 0; gy < kGridH; ++gy) {
    // Samples the middle of each cell: for a height of 200, rows 0 and 59 read y = 1 and y = 198,
    // so the index stays inside the frame.
    const int y = (2 * gy + 1) * frame.height / (2 * kGridH);
    for (int gx = 0; gx < kGridW; ++gx) {
      const int x = (2 * gx + 1) * frame.width / (2 * kGridW);
      const float v = Luminance(frame.pixels[static_cast<std::size_t>(y) * frame.width + x]);
      Cell& c = cells_[static_cast<std::size_t>(gy) * kGridW + gx];
      if (first) {
        c.low = c.high = v;
        continue;
      }
      // A change counts when the cell moved a tenth away from the far end of what it showed
      // since its last change, against that change's direction.
      if (c.last <= 0 && v - c.low >= kMinChange) {
        ++up;
        c.last = 1;
        c.low = c.high = v;
      } else if (c.last >= 0 && c.high - v >= kMinChange) {
        ++down;
        c.last = -1;
        c.low = c.high = v;
      } else {
        // The range keeps following a cell that moves on in its last direction. After a rise
        // counted at 0.5 that climbs on to 0.8, a fall counts from about 0.7 down.
        c.low = std::min(c.low, v);
        c.high = std::max(c.high, v);
      }
    }
  }
  // A quarter of the 4800 cells, so 1200 must turn in the same frame.
  const int need = static_cast<int>(std::ceil(kMinArea * kGridW * kGridH));
  const bool ups = up >= need, downs = down >= need;
  // A picture turned to its negative changes both ways at once: one change, against the last.
  const int direction = ups && downs ? (screen_last_ >= 0 ? -1 : 1) : ups ? 1 : downs ? -1 : 0;
  // The same way again is no new change.
  if (direction != 0 && direction != screen_last_) {
    screen_last_ = direction;
    changes_.push_back(frame.time_ns);
  }
}

std::vector<SceneFlashes> PerScene(const std::vector<pc::Nanos>& changes,
                                   const std::vector<std::pair<std::string, pc::Nanos>>& starts) {
  std::vector<SceneFlashes> scenes;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    SceneFlashes scene;
    scene.name = starts[i].first;
    scene.start = starts[i].second;
    const pc::Nanos end = i + 1 < starts.size() ? starts[i + 1].second : pc::kNever;
    // Both searches take the first change at or after the bound, so one exactly at a scene's start
    // belongs to that scene and not to the one before.
    const auto from = std::lower_bound(changes.begin(), changes.end(), scene.start);
    const auto to = std::lower_bound(from, changes.end(), end);
    // Two changes make a flash and an odd one is dropped: 5 changes give 2.
    scene.flashes = static_cast<int>((to - from) / 2);
    // The most changes in any second of the scene: a window starting at each change.
    auto last = from;
    // `last` never moves back, so the scan is linear. A change exactly one second after `first`
    // falls outside its window; 7 changes inside give 3 flashes, 8 give 4.
    std::ptrdiff_t most = 0;
    for (auto first = from; first != to; ++first) {
      while (last != to && *last < *first + pc::kNanosPerSecond) ++last;
      most = std::max(most, last - first);
    }
    scene.most_in_second = static_cast<int>(most / 2);
    scenes.push_back(std::move(scene));
  }
  return scenes;
}

std::vector<SceneFlashes> MeasureShow(const std::string& data_dir, std::string& error) {
  // The process id keeps runs going on at the same time from sharing a log.
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("kelvoran-flashes-" + std::to_string(getpid()) + ".scenes");
  const std::string log_name = log.string();
  const char* argv[] = {"kelvoran",   "--headless",     "--keys",      "2",
                        "--data-dir", data_dir.c_str(), "--scene-log", log_name.c_str()};
  std::optional<host::Options> options = host::ParseOptions(static_cast<int>(std::size(argv)), argv, error);
  if (!options) return {};
  struct Watch final : host::FrontEnd {
    FlashCounter counter;
    void OnFrame(const pc::vga::Frame& frame) override { counter.OnFrame(frame); }
    bool WantsAudio() const override { return false; }
  } watch;
  const int code = host::Run(*options, watch);
  std::vector<std::pair<std::string, pc::Nanos>> starts;
  std::ifstream in(log);
  double at = 0;
  std::string name;
  while (in >> at >> name) starts.emplace_back(name, static_cast<pc::Nanos>(std::llround(at * 1e9)));
  in.close();
  std::error_code ec;
  // The error-code overload keeps a failed removal from throwing and losing the result.
  std::filesystem::remove(log, ec);
  if (code != 0 || starts.empty()) {
    error = "the show did not run to its end (exit code " + std::to_string(code) + ")";
    return {};
  }
  return PerScene(watch.counter.changes(), starts);
}

std::string Table(const std::vector<SceneFlashes>& scenes) {
  std::string out = "| scene | flashes | most in one second | more than three a second |\n|---|---|---|---|\n";
  int number = 0;
  for (const SceneFlashes& s : scenes) {
    // Skipped before `number` goes up, so the rows stay numbered without a gap.
    if (s.name == "Shutdown") continue;
    char row[160];
    std::snprintf(row, sizeof row, "| %d %s | %d | %d | %s |\n", ++number, host::SceneTitle(s.name).c_str(), s.flashes,
                  s.most_in_second, s.hazardous() ? "**yes**" : "no");
    out += row;
  }
  return out;
}

}  // namespace flashes
