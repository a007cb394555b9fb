// The window: SDL keys into BIOS key codes, the keys it keeps, where the picture goes and where
// screenshots are saved.
#include "host/window_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(Window, KeysAsTheBiosGivesThem) {
  struct Case {
    SDL_Keycode key;
    std::uint16_t mod;
    int ax;  // -1: not delivered
  };
  const Case cases[] = {
      {SDLK_RETURN, 0, 0x1C0D},     {SDLK_KP_ENTER, 0, 0x1C0D}, {SDLK_ESCAPE, 0, 0x011B},
      {SDLK_0, 0, 0x0B30},          {SDLK_2, 0, 0x0332},        {SDLK_2, KMOD_LSHIFT, 0x0340},
      {SDLK_a, 0, 0x1E61},          {SDLK_a, KMOD_LSHIFT, 0x1E41}, {SDLK_a, KMOD_CAPS, 0x1E41},
      {SDLK_m, KMOD_LCTRL, 0x320D}, {SDLK_b, KMOD_LALT, 0x3000}, {SDLK_F1, 0, 0x3B00},
      {SDLK_F10, 0, 0x4400},        {SDLK_F12, 0, -1},      {SDLK_UP, 0, 0x4800},
      {SDLK_PAGEDOWN, 0, 0x5100},   {SDLK_KP_5, KMOD_NUM, 0x4C35},
      {SDLK_KP_8, 0, 0x4800},       {SDLK_KP_3, 0, 0x5100},     {SDLK_KP_5, 0, -1},
      {SDLK_KP_PERIOD, 0, 0x5300},  {SDLK_KP_PERIOD, KMOD_NUM, 0x532E}, {SDLK_KP_DIVIDE, 0, 0xE02F}, {SDLK_F11, 0, -1},
      {SDLK_LSHIFT, KMOD_LSHIFT, -1}, {SDLK_PAUSE, 0, -1},
  };
  for (const Case& k : cases) {
    const auto ax = host::BiosKeyFor(k.key, k.mod);
    if (k.ax < 0) {
      EXPECT_FALSE(ax) << SDL_GetKeyName(k.key);
    } else {
      ASSERT_TRUE(ax) << SDL_GetKeyName(k.key);
      EXPECT_EQ(*ax, k.ax) << SDL_GetKeyName(k.key);
    }
  }
}

TEST(Window, KeepsOnlyKeysTheProgramNeverReads) {
  using host::WindowKey;
  struct Case {
    SDL_Keycode key;
    std::uint16_t mod;
    WindowKey is;
  };
  const Case cases[] = {
      {SDLK_F11, 0, WindowKey::kFullscreen},       {SDLK_RETURN, KMOD_LALT, WindowKey::kFullscreen},
      {SDLK_KP_ENTER, KMOD_RALT, WindowKey::kFullscreen}, {SDLK_F12, 0, WindowKey::kScreenshot},
      {SDLK_PAUSE, 0, WindowKey::kPause},          {SDLK_RETURN, 0, WindowKey::kNone},
      {SDLK_ESCAPE, 0, WindowKey::kNone},          {SDLK_3, 0, WindowKey::kNone},
      {SDLK_F10, 0, WindowKey::kNone},             {SDLK_p, 0, WindowKey::kNone},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(host::WindowKeyFor(k.key, k.mod), k.is) << SDL_GetKeyName(k.key);
    // What the window keeps never reaches the BIOS, and what it passes on always does.
    if (k.is == WindowKey::kNone) {
      EXPECT_TRUE(host::BiosKeyFor(k.key, k.mod)) << SDL_GetKeyName(k.key);
    }
  }
}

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

TEST(Window, ScreenshotNamesByEmulatedTimeAndNeverOverwrite) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kv_window_shots_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  EXPECT_EQ(host::ScreenshotPath(dir, 12'345'678'901), dir / "kelvoran-0012.345.png");
  EXPECT_EQ(host::ScreenshotPath(dir, 0), dir / "kelvoran-0000.000.png");
  std::ofstream(dir / "kelvoran-0012.345.png") << "x";
  EXPECT_EQ(host::ScreenshotPath(dir, 12'345'000'000), dir / "kelvoran-0012.345-2.png");
  std::ofstream(dir / "kelvoran-0012.345-2.png") << "x";
  EXPECT_EQ(host::ScreenshotPath(dir, 12'345'000'000), dir / "kelvoran-0012.345-3.png");
  fs::remove_all(dir);
}

}  // namespace
