// Counting the flashes of a sequence of frames, per scene, by the common rule for photosensitive
// viewers: a flash is a pair of opposing changes in relative luminance of at least a tenth of
// full brightness, each over at least a quarter of the screen at once; more than three flashes in
// any one second is a hazard.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "pc/vga/frame.h"

namespace flashes {

// The smallest change that counts, in relative luminance (0-1), and the share of the screen it
// must cover.
inline constexpr double kMinChange = 0.1;
inline constexpr double kMinArea = 0.25;
// More than this many flashes in one second is hazardous.
inline constexpr int kMostPerSecond = 3;

struct SceneFlashes {
  std::string name;        // the scene's procedure name
  pc::Nanos start = 0;     // when it starts
  int flashes = 0;         // pairs of opposing screen-wide changes in the scene
  int most_in_second = 0;  // the most flashes in any one second of it
  bool hazardous() const { return most_in_second > kMostPerSecond; }
};

// Follows the frames shown and notes the moments the screen changed by the rule.
class FlashCounter {
 public:
  // Every frame shown, in order.
  void OnFrame(const pc::vga::Frame& frame);
  // The moments of the screen-wide changes, each against the one before.
  const std::vector<pc::Nanos>& changes() const { return changes_; }

 private:
  // The picture is sampled on a grid of this many cells, at 4:3 whatever the frame's size.
  static constexpr int kGridW = 80, kGridH = 60;
  struct Cell {
    float low = 0, high = 0;  // the range seen since the last change counted
    int last = 0;             // the direction of that change: +1 up, -1 down, 0 none yet
  };
  std::vector<Cell> cells_;
  int screen_last_ = 0;  // the direction of the last screen-wide change
  std::vector<pc::Nanos> changes_;
};

// The changes divided among the scenes that start at the given times (in order; each lasts until
// the next, the last to the end of `changes`).
std::vector<SceneFlashes> PerScene(const std::vector<pc::Nanos>& changes,
                                   const std::vector<std::pair<std::string, pc::Nanos>>& starts);

// Plays the whole show with music (the prompt answered 2 at once), headless and unpaced, from the
// data file in `data_dir`, and counts its flashes per scene. Empty with a reason in `error` when
// the run fails.
std::vector<SceneFlashes> MeasureShow(const std::string& data_dir, std::string& error);

// The flashes of the show as a Markdown table, one row per scene (the closing screen left out).
std::string Table(const std::vector<SceneFlashes>& scenes);

}  // namespace flashes
