// The window: SDL keys into BIOS key codes, the keys it keeps, where the picture goes, how it is
// scaled in software and where screenshots are saved.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/sdl/window_sdl.h"

namespace {

// Each code holds the scan code in its high byte and the character in its low byte. Enter is
// 0x1C0D, and Ctrl+M is 0x320D: the same character 0x0D from another key. Keys without a character
// have 0 there, as F1 (0x3B00) does. The keypad depends on Num Lock: its full stop is 0x532E with
// KMOD_NUM and 0x5300 without, and its 5 gives nothing unless Num Lock is on.
TEST(Window, KeysAsTheBiosGivesThem) {
  struct Case {
    SDL_Keycode key;
    std::uint16_t mod;
    int ax;  // -1: not delivered
  };
  const Case cases[] = {
      {SDLK_RETURN, 0, 0x1C0D},
      {SDLK_KP_ENTER, 0, 0x1C0D},
      {SDLK_ESCAPE, 0, 0x011B},
      {SDLK_0, 0, 0x0B30},
      {SDLK_2, 0, 0x0332},
      {SDLK_2, KMOD_LSHIFT, 0x0340},
      {SDLK_a, 0, 0x1E61},
      {SDLK_a, KMOD_LSHIFT, 0x1E41},
      {SDLK_a, KMOD_CAPS, 0x1E41},
      {SDLK_m, KMOD_LCTRL, 0x320D},
      {SDLK_b, KMOD_LALT, 0x3000},
      {SDLK_F1, 0, 0x3B00},
      {SDLK_F10, 0, 0x4400},
      {SDLK_F12, 0, -1},
      {SDLK_UP, 0, 0x4800},
      {SDLK_PAGEDOWN, 0, 0x5100},
      {SDLK_KP_5, KMOD_NUM, 0x4C35},
      {SDLK_KP_8, 0, 0x4800},
      {SDLK_KP_3, 0, 0x5100},
      {SDLK_KP_5, 0, -1},
      {SDLK_KP_PERIOD, 0, 0x5300},
      {SDLK_KP_PERIOD, KMOD_NUM, 0x532E},
      {SDLK_KP_DIVIDE, 0, 0xE02F},
      {SDLK_F11, 0, -1},
      {SDLK_LSHIFT, KMOD_LSHIFT, -1},
      {SDLK_PAUSE, 0, -1},
  };
  for (const Case& k : cases) {
    const auto ax = host::BiosKeyFor(k.key, k.mod);
    if (k.ax < 0) {
      EXPECT_FALSE(ax) << SDL_GetKeyName(k.key);
    } else {
      // ASSERT rather than EXPECT: a missing code ends the test here, so the next line never
      // dereferences an empty result.
      ASSERT_TRUE(ax) << SDL_GetKeyName(k.key);
      EXPECT_EQ(*ax, k.ax) << SDL_GetKeyName(k.key);
    }
  }
}

// The modifier can decide: Enter is the program's, but Alt+Enter switches fullscreen; P is the
// program's, alone or with Ctrl, but Alt+P pauses. Shift does not turn F4 into another key.
TEST(Window, KeepsOnlyKeysTheProgramNeverReads) {
  using host::WindowKey;
  struct Case {
    SDL_Keycode key;
    std::uint16_t mod;
    WindowKey is;
  };
  const Case cases[] = {
      {SDLK_F11, 0, WindowKey::kFullscreen},
      {SDLK_RETURN, KMOD_LALT, WindowKey::kFullscreen},
      {SDLK_KP_ENTER, KMOD_RALT, WindowKey::kFullscreen},
      {SDLK_F12, 0, WindowKey::kScreenshot},
      {SDLK_PAUSE, 0, WindowKey::kPause},
      {SDLK_RETURN, 0, WindowKey::kNone},
      {SDLK_ESCAPE, 0, WindowKey::kNone},
      {SDLK_3, 0, WindowKey::kNone},
      {SDLK_F10, 0, WindowKey::kNone},
      {SDLK_p, 0, WindowKey::kNone},
      {SDLK_p, KMOD_LALT, WindowKey::kPause},
      {SDLK_p, KMOD_LCTRL, WindowKey::kNone},
      {SDLK_F1, 0, WindowKey::kHelp},
      {SDLK_F2, 0, WindowKey::kMute},
      {SDLK_F3, 0, WindowKey::kQuieter},
      {SDLK_F4, KMOD_LSHIFT, WindowKey::kLouder},
      {SDLK_F5, 0, WindowKey::kNone},
      {SDLK_PAGEDOWN, 0, WindowKey::kNextScene},
      {SDLK_PAGEUP, 0, WindowKey::kPreviousScene},
      {SDLK_HOME, 0, WindowKey::kSceneAgain},
      {SDLK_END, 0, WindowKey::kNone},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(host::WindowKeyFor(k.key, k.mod), k.is) << SDL_GetKeyName(k.key);
    // What the window keeps never reaches the BIOS, and what it passes on always does.
    if (k.is == WindowKey::kNone) {
      // This holds the two functions together: a key that WindowKeyFor turns down must have a BIOS
      // code, or pressing it would do nothing at all. The reverse is not asked, since F1 is kHelp
      // here and still 0x3B00 in the table above.
      EXPECT_TRUE(host::BiosKeyFor(k.key, k.mod)) << SDL_GetKeyName(k.key);
    }
  }
}

// Scenes count from 1 to 21. Next at 21 leads nowhere, while Previous at 1 gives 1 again. From 0,
// before any scene, each of the three scene keys leads to 1.
TEST(Window, MovingThroughTheShowStaysWithinIt) {
  using host::WindowKey;
  struct Case {
    WindowKey key;
    int current;
    int to;  // 0: nowhere
  };
  const Case cases[] = {
      {WindowKey::kNextScene, 0, 1},     {WindowKey::kNextScene, 5, 6},     {WindowKey::kNextScene, 21, 0},
      {WindowKey::kPreviousScene, 5, 4}, {WindowKey::kPreviousScene, 1, 1}, {WindowKey::kPreviousScene, 0, 1},
      {WindowKey::kSceneAgain, 7, 7},    {WindowKey::kSceneAgain, 0, 1},    {WindowKey::kPause, 7, 0},
  };
  for (const Case& c : cases) {
    const std::optional<int> to = host::SceneFor(c.key, c.current, 21);
    // An empty result is read as 0, the table's mark for nowhere, so one comparison serves both
    // kinds of row.
    EXPECT_EQ(to.value_or(0), c.to) << static_cast<int>(c.key) << " from " << c.current;
  }
}

// Halves are cut towards zero: at 50 percent, -999 becomes -499 and 1 becomes 0. Above 100 the
// percentage itself is limited, not just the loudest samples: at 150 the sample 1000 stays 1000
// instead of becoming 1500.
TEST(Window, VolumeScalesTheSoundHeardOnly) {
  const std::int16_t in[] = {32767, -32768, 1000, -999, 1, 0};
  struct Case {
    int percent;
    std::array<std::int16_t, 6> out;
  };
  const Case cases[] = {
      {100, {32767, -32768, 1000, -999, 1, 0}},
      {50, {16383, -16384, 500, -499, 0, 0}},
      {0, {0, 0, 0, 0, 0, 0}},
      {150, {32767, -32768, 1000, -999, 1, 0}},  // never louder than the card
  };
  for (const Case& c : cases) {
    std::array<std::int16_t, 6> out{};
    host::ApplyVolume(in, 6, c.percent, out.data());
    EXPECT_EQ(out, c.out) << c.percent;
  }
}

TEST(Window, KeyHelpIsLettersOnItsBox) {
  const host::Overlay one = host::KeyHelp(1), two = host::KeyHelp(2);
  ASSERT_GT(one.w, 300);
  ASSERT_GT(one.h, 150);
  EXPECT_EQ(two.w, 2 * one.w);
  EXPECT_EQ(two.h, 2 * one.h);
  // The pixels lie row after row without padding, which the index y * w + x below relies on.
  ASSERT_EQ(one.px.size(), static_cast<std::size_t>(one.w) * one.h);
  const auto white = std::count(one.px.begin(), one.px.end(), 0x00FFFFFFu);
  const auto box = std::count(one.px.begin(), one.px.end(), host::kHelpBackground);
  // The two counts add up to the whole picture, so there is no third colour: the letters have no
  // blended edges.
  EXPECT_EQ(white + box, static_cast<std::ptrdiff_t>(one.px.size()));
  EXPECT_GT(white, 1000);
  EXPECT_GT(box, white);
  // The margin is the box's.
  for (int x = 0; x < one.w; ++x) EXPECT_EQ(one.px[static_cast<std::size_t>(x)], host::kHelpBackground);
  // Scaled, each pixel is a 2x2 block.
  for (int y = 0; y < one.h; y += 7) {
    for (int x = 0; x < one.w; x += 5) {
      const std::uint32_t p = one.px[static_cast<std::size_t>(y) * one.w + x];
      // The pixel looked at is the lower right one of the block for (x, y). A picture enlarged
      // with blending, or shifted by one pixel, would show another colour there.
      EXPECT_EQ(two.px[static_cast<std::size_t>(2 * y + 1) * two.w + 2 * x + 1], p);
    }
  }
}

// Without `integer` the 4:3 size is cut down: 500 lines give 666.67, so 666 wide, with (1000 -
// 666) / 2 = 167 on the left. With it, 1080 / 400 allows 2 repeats, so 800 lines, and the width is
// rounded: 1066.67 becomes 1067. An odd remainder leaves the smaller half on the left, 853 / 2 =
// 426. An output side of 0 gives an empty rectangle.
TEST(Window, PictureIsFourByThreeAndCentred) {
  struct Case {
    int out_w, out_h, frame_w, frame_h;
    bool integer;
    host::Rect want;
  };
  const Case cases[] = {
      {960, 720, 320, 200, false, {0, 0, 960, 720}},
      {1920, 1080, 320, 200, false, {240, 0, 1440, 1080}},
      {1000, 500, 720, 400, false, {167, 0, 666, 500}},
      {800, 1000, 640, 400, false, {0, 200, 800, 600}},
      // Integer: the largest whole repeat of the lines, width at 4:3.
      {1920, 1080, 320, 200, true, {293, 40, 1333, 1000}},
      {1920, 1080, 720, 400, true, {426, 140, 1067, 800}},
      {960, 720, 640, 400, true, {213, 160, 533, 400}},
      // A window smaller than the frame falls back to the smooth fit.
      {400, 300, 640, 400, true, {0, 0, 400, 300}},
      {0, 300, 640, 400, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const host::Rect r = host::PictureRect(c.out_w, c.out_h, c.frame_w, c.frame_h, c.integer);
    EXPECT_EQ(r.x, c.want.x) << c.out_w << "x" << c.out_h << " " << c.frame_w;
    EXPECT_EQ(r.y, c.want.y) << c.out_w << "x" << c.out_h << " " << c.frame_w;
    EXPECT_EQ(r.w, c.want.w) << c.out_w << "x" << c.out_h << " " << c.frame_w;
    EXPECT_EQ(r.h, c.want.h) << c.out_w << "x" << c.out_h << " " << c.frame_w;
  }
}

// A frame_w x frame_h picture of distinct colours.
std::vector<std::uint32_t> Pattern(int w, int h, std::uint32_t seed) {
  std::vector<std::uint32_t> p(static_cast<std::size_t>(w) * h);
  // The multiplier is odd, so the low 24 bits repeat only after 2^24 pixels, far more than the
  // frames here have: no two pixels share a colour, and a misplaced one shows. The mask keeps the
  // top byte 0, as the scaling tests expect of the output.
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint32_t>(i * 2654435761u + seed) & 0xFFFFFF;
  return p;
}

std::uint32_t Channel(std::uint32_t c, int shift) { return (c >> shift) & 0xFF; }

TEST(Window, SharpScalingRepeatsWholePixelsAndBlendsOnlyBetweenNeighbours) {
  struct Case {
    int frame_w, frame_h, out_w, out_h;
  };
  const Case cases[] = {{320, 200, 960, 600}, {320, 200, 320, 200},   {320, 200, 960, 720}, {720, 400, 960, 720},
                        {640, 400, 533, 400}, {320, 200, 1440, 1080}, {320, 200, 200, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame_w) + "x" + std::to_string(c.frame_h) + " to " + std::to_string(c.out_w) + "x" +
                 std::to_string(c.out_h));
    const auto in = Pattern(c.frame_w, c.frame_h, 7);
    // Rows are three pixels longer than the picture, to tell the pitch from the width. The fill
    // value has a non-zero top byte, which no source pixel has, so an output pixel left unwritten
    // is noticed as well.
    std::vector<std::uint32_t> out(static_cast<std::size_t>(c.out_w + 3) * c.out_h, 0xDEADBEEF);
    host::SharpScaler scaler;
    // The pitch, the last argument, counts pixels and not bytes. The area returned is half-open:
    // `last` and `right` are one past the final row and column drawn.
    const auto drawn = scaler.Scale(in.data(), c.frame_w, c.frame_h, c.out_w, c.out_h, out.data(), c.out_w + 3);
    EXPECT_EQ(drawn.first, 0);
    EXPECT_EQ(drawn.last, c.out_h);
    EXPECT_EQ(drawn.left, 0);
    EXPECT_EQ(drawn.right, c.out_w);
    // True for 960x600 (3x both ways) and 320x200 (1x). At 960x720 the width is an exact 3x but
    // the height is 3.6x, so rows may blend and only the range check applies.
    const bool exact = c.out_w % c.frame_w == 0 && c.out_h % c.frame_h == 0 && c.out_w >= c.frame_w;
    for (int y = 0; y < c.out_h; ++y) {
      // The padding past each row is left alone.
      for (int x = c.out_w; x < c.out_w + 3; ++x) {
        ASSERT_EQ(out[static_cast<std::size_t>(y) * (c.out_w + 3) + x], 0xDEADBEEFu);
      }
      const int sy = y * c.frame_h / c.out_h;  // nearest source row, roughly
      for (int x = 0; x < c.out_w; x += exact ? 1 : 3) {
        const std::uint32_t got = out[static_cast<std::size_t>(y) * (c.out_w + 3) + x];
        const int sx = x * c.frame_w / c.out_w;
        if (exact) {
          ASSERT_EQ(got, in[static_cast<std::size_t>(sy) * c.frame_w + sx]) << x << "," << y;
          continue;
        }
        // Every channel lies within the 3x3 source neighbourhood's range.
        for (int shift : {0, 8, 16}) {
          // A blend of neighbouring pixels cannot leave the range of their values. As sx and sy
          // are rounded down, the other pixel of a blend may lie on either side, hence one step in
          // each direction, held within the frame at its borders.
          std::uint32_t lo = 255, hi = 0;
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              const int yy = std::clamp(sy + dy, 0, c.frame_h - 1);
              const int xx = std::clamp(sx + dx, 0, c.frame_w - 1);
              const std::uint32_t v = Channel(in[static_cast<std::size_t>(yy) * c.frame_w + xx], shift);
              lo = std::min(lo, v);
              hi = std::max(hi, v);
            }
          }
          ASSERT_GE(Channel(got, shift), lo) << x << "," << y;
          ASSERT_LE(Channel(got, shift), hi) << x << "," << y;
        }
        ASSERT_EQ(got >> 24, 0u);
      }
    }
  }
}

TEST(Window, SharpScalingSharpEdgesAndFlatAreas) {
  // Two columns black and white, 320 wide, to 960x720: horizontally an exact 3x, so no pixel
  // of the output is grey; a flat frame stays flat to the borders.
  std::vector<std::uint32_t> in(320 * 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) in[y * 320 + x] = x < 160 ? 0x000000 : 0xFFFFFF;
  }
  std::vector<std::uint32_t> out(960 * 720);
  host::SharpScaler scaler;
  scaler.Scale(in.data(), 320, 200, 960, 720, out.data(), 960);
  for (int y = 0; y < 720; ++y) {
    // The edge at column 160 lands on 160 * 3 = 480 exactly. Rows do blend at 3.6x, but between
    // equal colours, so white must come out as full 0xFFFFFF: weights adding up to less than one
    // would show as grey.
    for (int x = 0; x < 960; ++x) ASSERT_EQ(out[y * 960 + x], x < 480 ? 0u : 0xFFFFFFu) << x << "," << y;
  }
  // Rows: black above white (the seam at output row 363.6) blends only on the seam.
  for (int y = 0; y < 200; ++y) {
    // The edge lies below row 100 because 101 * 3.6 = 363.6 falls inside an output row. After 100
    // rows it would fall on 360, between two output rows, with nothing to blend.
    for (int x = 0; x < 320; ++x) in[y * 320 + x] = y < 101 ? 0x000000 : 0xFFFFFF;
  }
  // The same scaler and buffer are used again. Without a list of changed rows the whole picture is
  // drawn, so nothing of the first one may remain.
  scaler.Scale(in.data(), 320, 200, 960, 720, out.data(), 960);
  int grey = 0;
  for (int y = 0; y < 720; ++y) {
    const std::uint32_t v = out[y * 960 + 5];
    if (v != 0 && v != 0xFFFFFF) ++grey;
    if (y > 0) {
      // Going down, the brightness may only rise: a filter that overshoots at the edge would dip
      // here.
      ASSERT_GE(v & 0xFF, out[(y - 1) * 960 + 5] & 0xFF) << y;
    }
    for (int x = 0; x < 960; ++x) ASSERT_EQ(out[y * 960 + x], v);
  }
  EXPECT_GE(grey, 1);
  EXPECT_LE(grey, 2);
}

TEST(Window, SharpScalingOfChangedPartsMatchesAWholeScale) {
  for (const auto [fw, fh, ow, oh] :
       {std::array{320, 200, 960, 720}, std::array{720, 400, 960, 720}, std::array{320, 200, 1333, 1000}}) {
    SCOPED_TRACE(std::to_string(fw) + " to " + std::to_string(ow) + "x" + std::to_string(oh));
    auto before = Pattern(fw, fh, 1);
    auto after = before;
    // One span per frame row, from `from` up to but not including `to`. A default span is empty
    // and marks its row as unchanged.
    std::vector<host::RowSpan> changed(static_cast<std::size_t>(fh));
    // Whole rows at the edges and side by side, and parts of rows: one pixel at either edge,
    // a run in the middle.
    for (int y : {0, 57, 58, fh - 1}) changed[static_cast<std::size_t>(y)] = {0, fw};
    changed[90] = {0, 1};
    changed[120] = {fw - 1, fw};
    changed[150] = {fw / 3, fw / 2};
    for (int y = 0; y < fh; ++y) {
      const host::RowSpan& s = changed[static_cast<std::size_t>(y)];
      // XOR with a non-zero constant alters every pixel within the spans and none outside, so the
      // list tells exactly how the two frames differ. The top byte stays 0.
      for (int x = s.from; x < s.to; ++x) after[static_cast<std::size_t>(y) * fw + x] ^= 0x5A5A5A;
    }
    host::SharpScaler scaler;
    std::vector<std::uint32_t> window(static_cast<std::size_t>(ow) * oh);
    scaler.Scale(before.data(), fw, fh, ow, oh, window.data(), ow);
    // The buffer must still hold the whole scale of `before`, at the same size: only the output
    // near the changed spans is drawn anew and the rest is kept. The first and last frame rows are
    // among the changed, so the rows drawn reach from 0 to oh.
    const auto drawn = scaler.Scale(after.data(), fw, fh, ow, oh, window.data(), ow, changed.data());
    EXPECT_EQ(drawn.first, 0);
    EXPECT_EQ(drawn.last, oh);
    std::vector<std::uint32_t> whole(window.size());
    // A scaler with no earlier call gives the reference, so nothing remembered from `before` can
    // be in it. Equality then shows that blended pixels beside a changed span were redrawn too.
    host::SharpScaler fresh;
    fresh.Scale(after.data(), fw, fh, ow, oh, whole.data(), ow);
    EXPECT_EQ(window, whole);
    // Nothing changed: nothing written.
    std::fill(changed.begin(), changed.end(), host::RowSpan{});
    const auto none = scaler.Scale(after.data(), fw, fh, ow, oh, window.data(), ow, changed.data());
    EXPECT_EQ(none.first, none.last);
    // One pixel in the middle: only the output pixels around it.
    changed[100] = {fw / 2, fw / 2 + 1};
    // The picture is the same as in the call before; the span alone asks for the drawing. For
    // 320x200 to 960x720 the area must cover rows 360 to 363 and columns 480 to 483, and be at
    // most 3 + 3 = 6 pixels each way, which leaves room for blended neighbours.
    const auto some = scaler.Scale(after.data(), fw, fh, ow, oh, window.data(), ow, changed.data());
    EXPECT_LE(some.first, 100 * oh / fh);
    EXPECT_GE(some.last, 101 * oh / fh);
    EXPECT_LE(some.last - some.first, oh / fh + 3);
    EXPECT_LE(some.left, fw / 2 * ow / fw);
    EXPECT_GE(some.right, (fw / 2 + 1) * ow / fw);
    EXPECT_LE(some.right - some.left, ow / fw + 3);
  }
}

TEST(Window, ScreenshotNamesByEmulatedTimeAndNeverOverwrite) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kv_window_shots_" + std::to_string(::getpid()));
  // A screenshot left in the directory would push the names expected below on to the next number.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The time is in nanoseconds and is cut to the millisecond, not rounded: 12.345678901 s gives
  // 0012.345, not 0012.346.
  EXPECT_EQ(host::ScreenshotPath(dir, 12'345'678'901), dir / "kelvoran-0012.345.png");
  EXPECT_EQ(host::ScreenshotPath(dir, 0), dir / "kelvoran-0000.000.png");
  std::ofstream(dir / "kelvoran-0012.345.png") << "x";
  // Another time within the same millisecond leads to the same name, which is taken by now, so the
  // number 2 is added. With that file there too, the next is 3.
  EXPECT_EQ(host::ScreenshotPath(dir, 12'345'000'000), dir / "kelvoran-0012.345-2.png");
  std::ofstream(dir / "kelvoran-0012.345-2.png") << "x";
  EXPECT_EQ(host::ScreenshotPath(dir, 12'345'000'000), dir / "kelvoran-0012.345-3.png");
  fs::remove_all(dir);
}

}  // namespace
