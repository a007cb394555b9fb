// The window's translation of SDL keys into BIOS key codes.
#include "host/window_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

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
      {SDLK_F10, 0, 0x4400},        {SDLK_F12, 0, 0x8600},      {SDLK_UP, 0, 0x4800},
      {SDLK_PAGEDOWN, 0, 0x5100},   {SDLK_KP_5, KMOD_NUM, 0x4C35}, {SDLK_F11, 0, -1},
      {SDLK_LSHIFT, KMOD_LSHIFT, -1},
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

}  // namespace
