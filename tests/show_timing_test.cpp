// The show's period timing, read from the frames of the unpaced show on the default machine: the
// effects paced by the retrace show the number of frames they were made with (a caption woven on
// row by row, a fade a level per frame, the closing pulse two retraces a pass, the grey flashes),
// and no timer tick is lost while the data file is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/run/frontend.h"
#include "host/run/options.h"
#include "host/run/run.h"
#include "logs.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/pit.h"
#include "pc/vga/frame.h"
#include "rtl/rtl.h"

namespace {

// Rows 160-191 of a 320x200 picture: where the space age weaves its captions.
constexpr int kWeaveTop = 160;
constexpr int kWeaveRows = 32;

struct Shown {
  pc::Nanos time_ns;
  int width;
  std::uint64_t hash;
  std::array<std::uint64_t, kWeaveRows> rows;  // hashes of rows 160-191 (mode 13h only)
};

std::uint64_t RowHash(const pc::vga::Frame& f, int y) {
  std::uint64_t h = 14695981039346656037ull;
  for (int x = 0; x < f.width; ++x) h = (h ^ f.pixels[static_cast<std::size_t>(y * f.width + x)]) * 1099511628211ull;
  return h;
}

class Recorder : public host::FrontEnd {
 public:
  void OnFrame(const pc::vga::Frame& frame) override {
    Shown s{frame.time_ns, frame.width, frame.hash, {}};
    if (frame.width == 320 && frame.height == 200) {
      for (int r = 0; r < kWeaveRows; ++r) s.rows[r] = RowHash(frame, kWeaveTop + r);
    }
    frames.push_back(s);
  }
  std::vector<Shown> frames;
};

struct Show {
  std::vector<Shown> frames;
  std::map<std::string, std::pair<pc::Nanos, pc::Nanos>> scenes;  // name: start, next start
  std::uint64_t ticks_raised = 0, ticks_taken = 0;
};

Show Play(const std::string& keys, const std::string& profile = "authentic") {
  host::Options options;
  options.profile = profile;
  options.headless = true;
  options.pacing = host::Pacing::kUnpaced;
  options.data_dir = KV_TEST_DATA_DIR;
  std::string error;
  options.keys = *host::ParseKeys(keys, error);
  std::string log;
  rig::LogOutput scenes(nullptr, &log);
  host::Output* outputs[] = {&scenes};
  Recorder recorder;
  Show show;
  {
    host::Pc pc(options);
    pc::Machine& m = pc.machine();
    const std::uint64_t raised = m.pit().ticks();
    const std::uint32_t taken = m.memory().Read32(pc::bda::kTimerCount);
    EXPECT_EQ(host::RunProgram(pc, options, recorder, outputs), 0);
    show.ticks_raised = m.pit().ticks() - raised;
    show.ticks_taken = m.memory().Read32(pc::bda::kTimerCount) - taken;
  }
  show.frames = std::move(recorder.frames);
  std::istringstream in(log);
  std::string previous;
  for (double seconds; in >> seconds;) {
    std::string name;
    in >> name;
    const auto t = static_cast<pc::Nanos>(seconds * 1e9);
    if (!previous.empty()) show.scenes[previous].second = t;
    show.scenes[name] = {t, show.frames.back().time_ns + 1};
    previous = name;
  }
  return show;
}

// The frames of one scene, in order.
std::vector<Shown> FramesOf(const Show& show, const std::string& scene) {
  std::vector<Shown> out;
  const auto [start, end] = show.scenes.at(scene);
  for (const Shown& f : show.frames) {
    if (f.time_ns >= start && f.time_ns < end) out.push_back(f);
  }
  return out;
}

// Indices of the first frame of every stretch of at least `length` identical frames.
std::vector<std::size_t> Holds(const std::vector<Shown>& f, std::size_t length) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0, j = 0; i < f.size(); i = j) {
    for (j = i; j < f.size() && f[j].hash == f[i].hash;) ++j;
    if (j - i >= length) at.push_back(i);
  }
  return at;
}

// Closing screen: the frames from the switch to 8-dot cells (640 pixels wide) to the exit
// report's text mode (720 wide).
std::vector<int> ClosingScreenFrames(const Show& show) {
  const std::vector<Shown> f = FramesOf(show, "Shutdown");
  std::size_t first = 0;
  while (first < f.size() && f[first].width != 640) ++first;
  std::size_t last = first;
  while (last < f.size() && f[last].width == 640) ++last;
  return {static_cast<int>(last - first)};
}

// Space age: before each one-second hold on a captioned picture, the frames in which more rows of
// the caption area reached their held look than in the frame before (new rows woven on).
std::vector<int> FramesPerReveal(const Show& show) {
  const std::vector<Shown> f = FramesOf(show, "SpaceAge");
  std::vector<int> out;
  for (std::size_t h : Holds(f, 60)) {
    const auto done = [&](std::size_t i) {
      int n = 0;
      for (int r = 0; r < kWeaveRows; ++r) n += f[i].rows[r] == f[h].rows[r];
      return n;
    };
    int steps = 0;
    for (std::size_t i = h > 60 ? h - 60 : 1; i < h; ++i) steps += done(i) > done(i - 1);
    out.push_back(steps);
  }
  return out;
}

// Title cards: after each caption's hold, the distinct frames from the shrink's last frame (the
// caption as held) to black: one per level of the fade-out.
std::vector<int> CaptionFadeLevels(const Show& show) {
  const std::vector<Shown> f = FramesOf(show, "TitleCards");
  const std::uint64_t black = f.back().hash;
  std::vector<int> out;
  for (std::size_t h : Holds(f, 60)) {
    if (f[h].hash == black) continue;
    std::size_t i = h;
    while (i < f.size() && f[i].hash == f[h].hash) ++i;  // the hold
    while (i < f.size() && f[i].hash != f[h].hash) ++i;  // stretched and shrunk back
    int levels = 0;
    for (; i + 1 < f.size() && f[i].hash != black; ++i) levels += f[i + 1].hash != f[i].hash;
    out.push_back(levels);
  }
  return out;
}

// Donuts: in its last five and a half seconds (black behind "just reality"), the stretches of the frame that
// is shown least often there: the grey background.
std::vector<int> GreyFlashes(const Show& show) {
  std::vector<Shown> f = FramesOf(show, "Donuts");
  const pc::Nanos from = f.back().time_ns - 5'500'000'000;
  std::erase_if(f, [from](const Shown& s) { return s.time_ns < from; });
  std::map<std::uint64_t, int> count;
  for (const Shown& s : f) ++count[s.hash];
  std::uint64_t black = 0, grey = 0;
  int most = 0, next = 0;
  for (const auto& [hash, n] : count) {
    if (n > most) {
      grey = black, next = most;
      black = hash, most = n;
    } else if (n > next) {
      grey = hash, next = n;
    }
  }
  int flashes = 0;
  for (std::size_t i = 0; i < f.size(); ++i) flashes += f[i].hash == grey && (i == 0 || f[i - 1].hash != grey);
  return {flashes};
}

// Colour-cycled pictures: after the stripes' hold, the stretches of one frame shown (one per
// picture) and the longest of them.
std::vector<int> PicturesAndTheirFrames(const Show& show) {
  const std::vector<Shown> f = FramesOf(show, "ColourCycledPictures");
  const std::vector<std::size_t> holds = Holds(f, 30);
  if (holds.empty()) return {};
  std::size_t i = holds.front();
  while (i < f.size() && f[i].hash == f[holds.front()].hash) ++i;
  int pictures = 0, longest = 0;
  for (std::size_t j = i; i < f.size(); i = j) {
    for (j = i; j < f.size() && f[j].hash == f[i].hash;) ++j;
    ++pictures;
    longest = std::max(longest, static_cast<int>(j - i));
  }
  return {pictures, longest};
}

TEST(ShowTiming, RetracePacedLooksAndEveryTickWithMusic) {
  const Show show = Play("2");
  struct Look {
    const char* what;
    std::function<std::vector<int>(const Show&)> measure;
    int least, most;  // every value measured lies in [least, most]
  };
  const Look looks[] = {
      {"closing screen: 118 passes of two retraces", ClosingScreenFrames, 234, 238},
      {"space age: each caption woven on over at least 16 frames", FramesPerReveal, 16, 32},
      {"title cards: the caption fade-out shows its 8 levels", CaptionFadeLevels, 8, 8},
      {"donuts: the background flashes grey four times", GreyFlashes, 4, 4},
      {"colour-cycled pictures: 200 pictures (and the black after them)",
       [](const Show& s) { return std::vector<int>{PicturesAndTheirFrames(s).at(0)}; }, 200, 202},
      {"colour-cycled pictures: one frame a picture",
       [](const Show& s) { return std::vector<int>{PicturesAndTheirFrames(s).at(1)}; }, 1, 1},
  };
  for (const Look& look : looks) {
    const std::vector<int> got = look.measure(show);
    EXPECT_FALSE(got.empty()) << look.what;
    for (int v : got) EXPECT_TRUE(v >= look.least && v <= look.most) << look.what << ": " << v;
  }
  EXPECT_GT(show.ticks_raised, 14000u);
  EXPECT_EQ(show.ticks_taken, show.ticks_raised) << "timer ticks merged into others";
}

// The fast machine without music: its reads, the loader's tick and the show's take every tick too.
TEST(ShowTiming, EveryTickIsTakenOnTheFastMachineWithoutMusic) {
  const Show show = Play("enter", "fast");
  EXPECT_GT(show.ticks_raised, 13000u);
  EXPECT_EQ(show.ticks_taken, show.ticks_raised) << "timer ticks merged into others";
}

}  // namespace
