// The SDL2 window front end.
#include "host/window_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pc/keyboard.h"

namespace host {

namespace {

// Pace can be called far more often than this; between polls it costs only a clock read.
constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr auto kPresentInterval = std::chrono::milliseconds(5);

// A variable that is set but empty counts as not set.
bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

// The result holds the scan code in the high byte and the character in the low byte. Letters and
// digits take their scan code from pc::KeyByName; the keypad, Enter and punctuation carry complete
// codes here.
std::optional<std::uint16_t> BiosKeyFor(std::int32_t key, std::uint16_t mod) {
  const bool shift = mod & KMOD_SHIFT, ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT;
  if (key >= SDLK_a && key <= SDLK_z) {
    const char letter = static_cast<char>('a' + (key - SDLK_a));
    auto ax = pc::KeyByName(std::string(1, letter));
    if (!ax) return std::nullopt;
    const std::uint16_t scan = *ax & 0xFF00;
    // Alt is tested before Ctrl, so it wins when both are held, and the zero low byte marks a key
    // without a character. Ctrl gives the letter's place in the alphabet: Ctrl+C is 'c' - 'a' + 1
    // = 3.
    if (alt) return scan;
    if (ctrl) return static_cast<std::uint16_t>(scan | (letter - 'a' + 1));
    // Shift and Caps Lock cancel each other, so either one alone gives a capital and both together
    // a small letter.
    const bool upper = shift != static_cast<bool>(mod & KMOD_CAPS);
    return static_cast<std::uint16_t>(scan | (upper ? letter - 'a' + 'A' : letter));
  }
  if (key >= SDLK_0 && key <= SDLK_9) {
    const char digit = static_cast<char>('0' + (key - SDLK_0));
    auto ax = pc::KeyByName(std::string(1, digit));
    if (!ax) return std::nullopt;
    if (shift) {
      // Indexed by the digit itself, US layout: 0 gives ')', 1 gives '!', 9 gives '('.
      static constexpr char kShifted[] = ")!@#$%^&*(";
      return static_cast<std::uint16_t>((*ax & 0xFF00) | kShifted[digit - '0']);
    }
    return ax;
  }
  // SDL numbers the keypad 1 to 9 and then 0, so the table starts at 1 and ends with 0. With Num
  // Lock off these keys match nothing further down and yield nullopt.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_0 && (mod & KMOD_NUM)) {
    static constexpr std::uint16_t kPad[10] = {0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35,
                                               0x4D36, 0x4737, 0x4838, 0x4939, 0x5230};
    return kPad[key - SDLK_KP_1];
  }
  struct Named {
    std::int32_t key;
    const char* name;
  };
  // Modifiers make no difference to these keys. F11 is absent because PumpEvents keeps it for
  // fullscreen.
  static constexpr Named kNamed[] = {
      {SDLK_ESCAPE, "esc"},  {SDLK_SPACE, "space"},    {SDLK_TAB, "tab"},
      {SDLK_BACKSPACE, "backspace"}, {SDLK_UP, "up"},  {SDLK_DOWN, "down"},
      {SDLK_LEFT, "left"},   {SDLK_RIGHT, "right"},    {SDLK_HOME, "home"},
      {SDLK_END, "end"},     {SDLK_PAGEUP, "pgup"},    {SDLK_PAGEDOWN, "pgdn"},
      {SDLK_INSERT, "ins"},  {SDLK_DELETE, "del"},     {SDLK_F1, "f1"},
      {SDLK_F2, "f2"},       {SDLK_F3, "f3"},          {SDLK_F4, "f4"},
      {SDLK_F5, "f5"},       {SDLK_F6, "f6"},          {SDLK_F7, "f7"},
      {SDLK_F8, "f8"},       {SDLK_F9, "f9"},          {SDLK_F10, "f10"},
      {SDLK_F12, "f12"},
  };
  // Ctrl+Enter keeps the scan code 1Ch but delivers a line feed (0Ah) in place of the carriage
  // return (0Dh).
  if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
    return static_cast<std::uint16_t>(ctrl ? 0x1C0A : 0x1C0D);
  }
  for (const Named& n : kNamed) {
    if (n.key == key) return pc::KeyByName(n.name);
  }
  struct Punct {
    std::int32_t key;
    std::uint16_t plain, shifted;
  };
  static constexpr Punct kPunct[] = {
      {SDLK_MINUS, 0x0C2D, 0x0C5F},     {SDLK_EQUALS, 0x0D3D, 0x0D2B},
      {SDLK_LEFTBRACKET, 0x1A5B, 0x1A7B}, {SDLK_RIGHTBRACKET, 0x1B5D, 0x1B7D},
      {SDLK_SEMICOLON, 0x273B, 0x273A}, {SDLK_QUOTE, 0x2827, 0x2822},
      {SDLK_BACKQUOTE, 0x2960, 0x297E}, {SDLK_BACKSLASH, 0x2B5C, 0x2B7C},
      {SDLK_COMMA, 0x332C, 0x333C},     {SDLK_PERIOD, 0x342E, 0x343E},
      {SDLK_SLASH, 0x352F, 0x353F},
  };
  for (const Punct& p : kPunct) {
    if (p.key == key && !alt && !ctrl) return shift ? p.shifted : p.plain;
  }
  return std::nullopt;
}

std::unique_ptr<SdlWindow> SdlWindow::Open(const Settings& settings, std::string& error) {
  // Without a display SDL quietly falls back to an invisible driver; say so instead.
  const bool driver_chosen = EnvSet("SDL_VIDEODRIVER");
  // An explicit SDL_VIDEODRIVER skips this test and the driver test below, so an invisible driver
  // can still be chosen on purpose.
  if (!driver_chosen && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) {
    error = "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
            "run with --headless";
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot open a window (") + SDL_GetError() + "); run with --headless";
    return nullptr;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver_chosen && driver &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    // No SdlWindow exists yet to undo the initialisation in its destructor, so it is undone by
    // hand.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    error = "no display to open a window on; run with --headless";
    return nullptr;
  }
  // From here on an early return destroys w, whose destructor releases whatever was created so far
  // and shuts the video subsystem down.
  std::unique_ptr<SdlWindow> w(new SdlWindow());
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  w->window_ = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                SDL_WINDOWPOS_CENTERED, 960, 720, flags);
  if (!w->window_) {
    error = std::string("cannot open a window (") + SDL_GetError() + "); run with --headless";
    return nullptr;
  }
  SDL_SetWindowMinimumSize(w->window_, 320, 240);
  w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_ACCELERATED);
  if (!w->renderer_) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
  if (!w->renderer_) {
    error = std::string("cannot draw into the window (") + SDL_GetError() + "); run with --headless";
    return nullptr;
  }
  // Zeroed so that targets_ stays false if the query fails; Present then scales the frame in a
  // single step.
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(w->renderer_, &info) == 0) {
    w->targets_ = info.flags & SDL_RENDERER_TARGETTEXTURE;
  }
  SDL_SetRenderDrawColor(w->renderer_, 0, 0, 0, 255);
  SDL_RenderClear(w->renderer_);
  SDL_RenderPresent(w->renderer_);
  return w;
}

SdlWindow::~SdlWindow() {
  // Textures belong to the renderer and the renderer to the window, so they go in that order:
  // destroying the renderer first would free the textures under their pointers.
  if (scaled_texture_) SDL_DestroyTexture(scaled_texture_);
  if (frame_texture_) SDL_DestroyTexture(frame_texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlWindow::OnFrame(const pc::vga::Frame& frame) {
  if (closed_ || frame.width <= 0 || frame.height <= 0) return;
  const auto now = std::chrono::steady_clock::now();
  // The first frame is always let through. A skipped frame is not uploaded, so a later repaint
  // shows the last one that was.
  if (have_frame_ && now - last_present_ < kPresentInterval) return;  // unpaced: skip some
  // A texture's size is fixed at creation, so a change of frame size needs a new one.
  if (!frame_texture_ || frame.width != frame_w_ || frame.height != frame_h_) {
    if (frame_texture_) SDL_DestroyTexture(frame_texture_);
    frame_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                       SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
    if (!frame_texture_) return;
    SDL_SetTextureScaleMode(frame_texture_, SDL_ScaleModeNearest);
    frame_w_ = frame.width;
    frame_h_ = frame.height;
  }
  // The pitch is in bytes: a frame 320 pixels wide has rows of 1280.
  SDL_UpdateTexture(frame_texture_, nullptr, frame.pixels.data(),
                    frame.width * static_cast<int>(sizeof(std::uint32_t)));
  have_frame_ = true;
  last_present_ = now;
  Present();
}

void SdlWindow::Present() {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (have_frame_ && out_w > 0 && out_h > 0) {
    // The largest 4:3 rectangle in the window, centred.
    int w = out_w, h = out_w * 3 / 4;
    // In a 1920x1080 output the full width would need a height of 1440, so the height limits: 1080
    // high, 1440 wide, with black bars of 240 at each side.
    if (h > out_h) {
      h = out_h;
      w = out_h * 4 / 3;
    }
    const SDL_Rect dest{(out_w - w) / 2, (out_h - h) / 2, w, h};
    SDL_Texture* source = frame_texture_;
    if (targets_) {
      // Whole-pixel upscale first, so only the final fit blends neighbouring pixels.
      const int sx = std::clamp((w + frame_w_ - 1) / frame_w_, 1, 8);
      // Both factors round up, so the last step normally shrinks. A 320x200 frame in 1440x1080
      // gets factors 5 and 6, a 1600x1200 texture. The cap of 8 bounds the texture's size.
      const int sy = std::clamp((h + frame_h_ - 1) / frame_h_, 1, 8);
      if (!scaled_texture_ || scaled_w_ != frame_w_ * sx || scaled_h_ != frame_h_ * sy) {
        if (scaled_texture_) SDL_DestroyTexture(scaled_texture_);
        scaled_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                            SDL_TEXTUREACCESS_TARGET, frame_w_ * sx, frame_h_ * sy);
        scaled_w_ = frame_w_ * sx;
        scaled_h_ = frame_h_ * sy;
        if (scaled_texture_) SDL_SetTextureScaleMode(scaled_texture_, SDL_ScaleModeLinear);
      }
      if (scaled_texture_ && SDL_SetRenderTarget(renderer_, scaled_texture_) == 0) {
        SDL_RenderCopy(renderer_, frame_texture_, nullptr, nullptr);
        // Drawing must return to the window before the final copy, which would otherwise land in
        // the texture. If the target could not be set, source remains the unscaled frame.
        SDL_SetRenderTarget(renderer_, nullptr);
        source = scaled_texture_;
      }
    }
    SDL_RenderCopy(renderer_, source, nullptr, &dest);
  }
  SDL_RenderPresent(renderer_);
}

void SdlWindow::ToggleFullscreen() {
  const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

bool SdlWindow::PumpEvents() {
  // Stamped here rather than in Pace, so a direct call also puts off the next poll.
  last_poll_ = std::chrono::steady_clock::now();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        closed_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
        // Redraws from the kept texture, so the picture follows a resize even when no new frame
        // arrives.
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          Present();
        }
        break;
      case SDL_KEYDOWN: {
        const auto key = e.key.keysym.sym;
        const auto mod = e.key.keysym.mod;
        if (key == SDLK_F11 || ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mod & KMOD_ALT))) {
          // Auto-repeat is ignored, or holding the keys would flip the mode back and forth. The
          // break applies to repeats too, which keeps them out of the keyboard buffer.
          if (!e.key.repeat) ToggleFullscreen();
          break;
        }
        if (keyboard_) {
          if (auto ax = BiosKeyFor(key, mod)) keyboard_->Push(*ax);
        }
        break;
      }
      default:
        break;
    }
  }
  return !closed_;
}

void SdlWindow::Pace(pc::Nanos) {
  // Throttled by real time; the emulated time passed in is not used.
  if (std::chrono::steady_clock::now() - last_poll_ >= kPollInterval) PumpEvents();
  // Tested even when no poll was due, so a close noticed by a direct PumpEvents call ends the run
  // at the next Pace.
  if (closed_) throw Quit{};
}

}  // namespace host
