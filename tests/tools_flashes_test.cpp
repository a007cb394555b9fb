// The flash count: screen-wide opposing changes of a tenth of full luminance over a quarter of
// the screen, counted in pairs, per scene; and the README's table is what the show measures.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "flashes.h"

namespace {

// A 320x200 frame at time t (in ms): the left `share` of the columns grey level `level`, the
// rest black.
pc::vga::Frame Frame(int ms, double share, std::uint32_t level) {
  pc::vga::Frame f;
  f.width = 320;
  f.height = 200;
  f.time_ns = static_cast<pc::Nanos>(ms) * 1'000'000;
  f.pixels.assign(320 * 200, 0);
  const int edge = static_cast<int>(share * 320);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < edge; ++x) f.pixels[static_cast<std::size_t>(y) * 320 + x] = level * 0x010101;
  }
  return f;
}

// `frames` of the picture per second of emulated time at 70 Hz, each given by `picture`(i).
template <typename Picture>
std::vector<pc::Nanos> Changes(int frames, Picture picture) {
  flashes::FlashCounter counter;
  for (int i = 0; i < frames; ++i) counter.OnFrame(picture(i));
  return counter.changes();
}

TEST(Flashes, CountsOpposingScreenWideChangesByTheRule) {
  struct Case {
    const char* what;
    double share;             // of the screen that changes
    std::uint32_t low, high;  // the grey levels it alternates between
    int period;               // frames of each level
    int most;                 // flashes in the busiest second
  };
  // Grey 90 is just over 0.1 in linear luminance, 84 under it.
  const Case cases[] = {
      {"black and white, 5 a second", 1.0, 0, 255, 7, 5}, {"black and white, 2 a second", 1.0, 0, 255, 18, 2},
      {"a third of the screen", 0.34, 0, 255, 7, 5},      {"a fifth of the screen", 0.2, 0, 255, 7, 0},
      {"a tenth of full luminance", 1.0, 0, 90, 7, 5},    {"just under a tenth", 1.0, 0, 84, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto changes =
        Changes(140, [&](int i) { return Frame(i * 1000 / 70, c.share, (i / c.period) % 2 ? c.high : c.low); });
    const auto scenes = flashes::PerScene(changes, {{"One", 0}});
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_EQ(scenes[0].most_in_second, c.most);
    EXPECT_EQ(scenes[0].hazardous(), c.most > 3);
  }
}

TEST(Flashes, AFadeIsOneChangeAndANegativeIsOne) {
  // A slow fade from black to white and back, a step a frame, is two changes: one flash.
  auto fade = Changes(140, [](int i) {
    const int level = i < 70 ? i * 255 / 69 : (139 - i) * 255 / 69;
    return Frame(i * 1000 / 70, 1.0, static_cast<std::uint32_t>(level));
  });
  EXPECT_EQ(fade.size(), 2u);
  // Half black, half white, swapped 8 times: each swap one change both ways at once.
  auto negative = Changes(9, [](int i) {
    pc::vga::Frame f = Frame(i * 20, 0.5, 255);
    if (i % 2) {
      for (auto& p : f.pixels) p ^= 0xFFFFFF;
    }
    return f;
  });
  EXPECT_EQ(negative.size(), 8u);
  // Changes fall to the scene they happen in: 20, 40 and 60 ms to the first, the rest (five) to
  // the second.
  const auto scenes = flashes::PerScene(negative, {{"A", 0}, {"B", 70'000'000}});
  EXPECT_EQ(scenes[0].flashes, 1);
  EXPECT_EQ(scenes[1].flashes, 2);
}

// The README's table is the one the show measures (deterministic: an unpaced run).
TEST(Flashes, TheReadmeTableIsTheShowsCount) {
  std::string error;
  const auto scenes = flashes::MeasureShow(KV_TEST_DATA_DIR, error);
  ASSERT_FALSE(scenes.empty()) << error;
  EXPECT_EQ(scenes.size(), 22u);  // 21 scenes and the closing screen
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  const std::string text = readme.str();
  const std::string begin = "<!-- flashes: scripts/flashes.sh -->\n", end = "<!-- end of flashes -->";
  const std::size_t from = text.find(begin), to = text.find(end);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(text.substr(from + begin.size(), to - from - begin.size()), flashes::Table(scenes))
      << "run scripts/flashes.sh";
}

}  // namespace
