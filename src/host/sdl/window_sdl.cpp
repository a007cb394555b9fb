// The SDL2 window front end.
#include "host/sdl/window_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/outputs/contact_sheet.h"
#include "host/outputs/output_file.h"
#include "host/outputs/screenshot.h"
#include "host/outputs/text.h"
#include "host/sdl/audio_sdl.h"
#include "pc/keyboard.h"
#include "pc/vga/rom_font.h"
#include "scenes/scene_table.h"

// Last: with SDL's X11 driver this brings Xlib, whose macros (None, Bool, Status) would clash
// with the names above.
// clang-format off
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#endif
// clang-format on

namespace host {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kPresentInterval = std::chrono::milliseconds(5);
constexpr auto kPausedWait = std::chrono::milliseconds(15);
// Paced by the sound: how far inside its lead a held run goes on, and the shortest and longest
// waits between looks at the sound heard.
constexpr pc::Nanos kRunRoom = 10'000'000;
constexpr pc::Nanos kMinWaitNs = 200'000;
constexpr pc::Nanos kPollNs = 10'000'000;
// How much longer than the lead the frames still waiting at the end of a run may take to go up.
constexpr auto kPlayOutSpare = std::chrono::milliseconds(500);
constexpr auto kPointerLinger = std::chrono::seconds(2);
constexpr auto kHelpShown = std::chrono::seconds(6);
constexpr int kVolumeStep = 10;

// What F1 shows.
constexpr const char* kHelpLines[] = {
    "Keys of the window (the show never sees them)",
    "",
    "F1              these keys",
    "F2              sound off and on",
    "F3 / F4         quieter / louder",
    "F11, Alt+Enter  fullscreen",
    "F12             save the picture (PNG)",
    "Pause, Alt+P    halt the PC, and go on",
    "PgDn / PgUp     next / previous scene",
    "Home            this scene again",
    "",
    "The show's own: 2 for music or Enter for none at",
    "its first question; Esc between scenes ends it.",
};

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Whether OpenGL here is drawn by the graphics hardware. A software rasteriser (Mesa's
// llvmpipe, softpipe, swrast) makes SDL's "accelerated" renderers, and SDL's own window
// framebuffer built on them, cost several times what plain software drawing does.
bool HardwareOpenGl() {
  SDL_Window* probe = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 32, 32,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!probe) return false;
  bool hardware = false;
  if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = get_string ? reinterpret_cast<const char*>(get_string(kGlRenderer)) : nullptr;
    if (name) {
      std::string lower(name);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      hardware = lower.find("llvmpipe") == std::string::npos && lower.find("softpipe") == std::string::npos &&
                 lower.find("swrast") == std::string::npos && lower.find("software") == std::string::npos;
    }
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(probe);
  return hardware;
}

// Whether a window manager looks after the window, to grant it fullscreen. On X it says so on the
// root window (_NET_SUPPORTING_WM_CHECK); elsewhere the display system always does.
bool WindowManaged(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) {
    ::Display* d = info.info.x11.display;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                                      &after, &data);
    const bool managed = rc == Success && type == XA_WINDOW && items == 1;
    if (data) XFree(data);
    return managed;
  }
#endif
  return true;
}

// Tells the window manager the picture is 4:3, so that resizing keeps that shape (the picture
// stays 4:3 in any shape all the same).
void HintAspect(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) {
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    long given = 0;
    XGetWMNormalHints(info.info.x11.display, info.info.x11.window, hints, &given);
    hints->flags |= PAspect;
    hints->min_aspect.x = hints->max_aspect.x = 4;
    hints->min_aspect.y = hints->max_aspect.y = 3;
    XSetWMNormalHints(info.info.x11.display, info.info.x11.window, hints);
    XFree(hints);
  }
#endif
}

}  // namespace

std::optional<std::uint16_t> BiosKeyFor(std::int32_t key, std::uint16_t mod) {
  const bool shift = mod & KMOD_SHIFT, ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT;
  if (key >= SDLK_a && key <= SDLK_z) {
    const char letter = static_cast<char>('a' + (key - SDLK_a));
    auto ax = pc::KeyByName(std::string(1, letter));
    if (!ax) return std::nullopt;
    const std::uint16_t scan = *ax & 0xFF00;
    if (alt) return scan;
    if (ctrl) return static_cast<std::uint16_t>(scan | (letter - 'a' + 1));
    const bool upper = shift != static_cast<bool>(mod & KMOD_CAPS);
    return static_cast<std::uint16_t>(scan | (upper ? letter - 'a' + 'A' : letter));
  }
  if (key >= SDLK_0 && key <= SDLK_9) {
    const char digit = static_cast<char>('0' + (key - SDLK_0));
    auto ax = pc::KeyByName(std::string(1, digit));
    if (!ax) return std::nullopt;
    if (shift) {
      static constexpr char kShifted[] = ")!@#$%^&*(";
      return static_cast<std::uint16_t>((*ax & 0xFF00) | kShifted[digit - '0']);
    }
    return ax;
  }
  if (key >= SDLK_KP_1 && key <= SDLK_KP_0) {
    // Digits with Num Lock, else the cursor keys printed on them (the centre key gives none).
    static constexpr std::uint16_t kPad[10] = {0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35,
                                               0x4D36, 0x4737, 0x4838, 0x4939, 0x5230};
    const std::uint16_t ax = kPad[key - SDLK_KP_1];
    if (mod & KMOD_NUM) return ax;
    if (key == SDLK_KP_5) return std::nullopt;
    return static_cast<std::uint16_t>(ax & 0xFF00);
  }
  if (key == SDLK_KP_PERIOD) return static_cast<std::uint16_t>((mod & KMOD_NUM) ? 0x532E : 0x5300);
  if (key == SDLK_KP_PLUS) return std::uint16_t{0x4E2B};
  if (key == SDLK_KP_MINUS) return std::uint16_t{0x4A2D};
  if (key == SDLK_KP_MULTIPLY) return std::uint16_t{0x372A};
  if (key == SDLK_KP_DIVIDE) return std::uint16_t{0xE02F};
  struct Named {
    std::int32_t key;
    const char* name;
  };
  static constexpr Named kNamed[] = {
      {SDLK_ESCAPE, "esc"}, {SDLK_SPACE, "space"}, {SDLK_TAB, "tab"},     {SDLK_BACKSPACE, "backspace"},
      {SDLK_UP, "up"},      {SDLK_DOWN, "down"},   {SDLK_LEFT, "left"},   {SDLK_RIGHT, "right"},
      {SDLK_HOME, "home"},  {SDLK_END, "end"},     {SDLK_PAGEUP, "pgup"}, {SDLK_PAGEDOWN, "pgdn"},
      {SDLK_INSERT, "ins"}, {SDLK_DELETE, "del"},  {SDLK_F1, "f1"},       {SDLK_F2, "f2"},
      {SDLK_F3, "f3"},      {SDLK_F4, "f4"},       {SDLK_F5, "f5"},       {SDLK_F6, "f6"},
      {SDLK_F7, "f7"},      {SDLK_F8, "f8"},       {SDLK_F9, "f9"},       {SDLK_F10, "f10"},
  };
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
      {SDLK_MINUS, 0x0C2D, 0x0C5F},        {SDLK_EQUALS, 0x0D3D, 0x0D2B},    {SDLK_LEFTBRACKET, 0x1A5B, 0x1A7B},
      {SDLK_RIGHTBRACKET, 0x1B5D, 0x1B7D}, {SDLK_SEMICOLON, 0x273B, 0x273A}, {SDLK_QUOTE, 0x2827, 0x2822},
      {SDLK_BACKQUOTE, 0x2960, 0x297E},    {SDLK_BACKSLASH, 0x2B5C, 0x2B7C}, {SDLK_COMMA, 0x332C, 0x333C},
      {SDLK_PERIOD, 0x342E, 0x343E},       {SDLK_SLASH, 0x352F, 0x353F},
  };
  for (const Punct& p : kPunct) {
    if (p.key == key && !alt && !ctrl) return shift ? p.shifted : p.plain;
  }
  return std::nullopt;
}

void ApplyVolume(const std::int16_t* in, std::size_t samples, int percent, std::int16_t* out) {
  const int p = std::clamp(percent, 0, 100);
  for (std::size_t i = 0; i < samples; ++i) out[i] = static_cast<std::int16_t>(in[i] * p / 100);
}

Overlay KeyHelp(int scale) {
  scale = std::max(scale, 1);
  constexpr int kMargin = 8;  // font pixels around the text
  std::size_t columns = 0;
  for (const char* line : kHelpLines) columns = std::max(columns, std::strlen(line));
  const int rows = static_cast<int>(std::size(kHelpLines));
  Overlay o;
  o.w = (static_cast<int>(columns) * 8 + 2 * kMargin) * scale;
  o.h = (rows * 16 + 2 * kMargin) * scale;
  o.px.assign(static_cast<std::size_t>(o.w) * o.h, kHelpBackground);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; kHelpLines[r][c]; ++c) {
      const auto code = static_cast<unsigned char>(kHelpLines[r][c]);
      for (int line = 0; line < 16; ++line) {
        const std::uint8_t bits = pc::vga::kRomFont8x16[code * 16 + line];
        for (int bit = 0; bit < 8; ++bit) {
          if (!((bits >> (7 - bit)) & 1)) continue;
          const int x0 = (kMargin + c * 8 + bit) * scale, y0 = (kMargin + r * 16 + line) * scale;
          for (int dy = 0; dy < scale; ++dy) {
            std::fill_n(&o.px[static_cast<std::size_t>(y0 + dy) * o.w + x0], scale, 0x00FFFFFF);
          }
        }
      }
    }
  }
  return o;
}

std::optional<int> SceneFor(WindowKey key, int current, int last) {
  switch (key) {
    case WindowKey::kNextScene:
      if (current >= last) return std::nullopt;
      return current + 1;
    case WindowKey::kPreviousScene:
      return std::max(current - 1, 1);
    case WindowKey::kSceneAgain:
      return std::max(current, 1);
    default:
      return std::nullopt;
  }
}

WindowKey WindowKeyFor(std::int32_t key, std::uint16_t mod) {
  if (key == SDLK_PAGEDOWN) return WindowKey::kNextScene;
  if (key == SDLK_PAGEUP) return WindowKey::kPreviousScene;
  if (key == SDLK_HOME) return WindowKey::kSceneAgain;
  if (key == SDLK_F1) return WindowKey::kHelp;
  if (key == SDLK_F2) return WindowKey::kMute;
  if (key == SDLK_F3) return WindowKey::kQuieter;
  if (key == SDLK_F4) return WindowKey::kLouder;
  if (key == SDLK_F11 || ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (mod & KMOD_ALT))) {
    return WindowKey::kFullscreen;
  }
  if (key == SDLK_F12) return WindowKey::kScreenshot;
  // Alt+P for keyboards without a Pause key.
  if (key == SDLK_PAUSE || (key == SDLK_p && (mod & KMOD_ALT))) return WindowKey::kPause;
  return WindowKey::kNone;
}

std::filesystem::path ScreenshotPath(const std::filesystem::path& dir, pc::Nanos t) {
  char stem[64];
  std::snprintf(stem, sizeof stem, "kelvoran-%04" PRId64 ".%03" PRId64, t / 1'000'000'000, (t / 1'000'000) % 1000);
  std::error_code ec;
  std::filesystem::path path = dir / (std::string(stem) + ".png");
  for (int n = 2; std::filesystem::exists(path, ec) && n < 10000; ++n) {
    path = dir / (std::string(stem) + "-" + std::to_string(n) + ".png");
  }
  return path;
}

std::unique_ptr<SdlWindow> SdlWindow::Open(const Settings& settings, std::string& error) {
  // Without a display SDL quietly falls back to an invisible driver; say so instead.
  const bool driver_chosen = EnvSet("SDL_VIDEODRIVER");
  if (!driver_chosen && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) {
    error =
        "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
        "run with --headless (add --record FILE.mp4 for a video)";
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot open a window (") + SDL_GetError() + "); run with --headless";
    return nullptr;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver_chosen && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    error = "no display to open a window on; run with --headless (add --record FILE.mp4 for a video)";
    return nullptr;
  }
  // A renderer or framebuffer mode named in the environment is the user's choice; otherwise
  // without graphics hardware draw in software straight into the window's own framebuffer.
  const bool software = !EnvSet("SDL_RENDER_DRIVER") && !HardwareOpenGl();
  if (software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  std::unique_ptr<SdlWindow> w(new SdlWindow());
  w->settings_ = settings;
  w->volume_ = std::clamp(settings.volume, 0, 100);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  w->window_ =
      SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720, flags);
  if (!w->window_) {
    error = std::string("cannot open a window (") + SDL_GetError() + "); run with --headless";
    return nullptr;
  }
  SDL_SetWindowMinimumSize(w->window_, 320, 240);
  if (!settings.icon.empty() && settings.icon_width > 0 &&
      settings.icon.size() % static_cast<std::size_t>(settings.icon_width) == 0) {
    // SDL copies the pixels.
    const int h = static_cast<int>(settings.icon.size() / static_cast<std::size_t>(settings.icon_width));
    if (SDL_Surface* icon =
            SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(settings.icon.data()), settings.icon_width, h,
                                               32, settings.icon_width * 4, SDL_PIXELFORMAT_ARGB8888)) {
      SDL_SetWindowIcon(w->window_, icon);
      SDL_FreeSurface(icon);
    }
  }
  HintAspect(w->window_);
  if (settings.fullscreen) w->ToggleFullscreen();
  if (software) {
    // Without graphics hardware the picture is scaled straight into the window's own
    // framebuffer and only its changed rows are sent on: no renderer, no texture copies.
    SDL_Surface* surface = SDL_GetWindowSurface(w->window_);
    if (surface && surface->format->format == SDL_PIXELFORMAT_RGB888) {
      w->software_ = true;
      w->direct_ = true;
      SDL_FillRect(surface, nullptr, 0);
      SDL_UpdateWindowSurface(w->window_);
      return w;
    }
  }
  if (!software) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_ACCELERATED);
  if (!w->renderer_) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
  if (!w->renderer_) {
    error = std::string("cannot draw into the window (") + SDL_GetError() + "); run with --headless";
    return nullptr;
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(w->renderer_, &info) == 0) {
    w->targets_ = info.flags & SDL_RENDERER_TARGETTEXTURE;
    w->software_ = info.flags & SDL_RENDERER_SOFTWARE;
  }
  SDL_SetRenderDrawColor(w->renderer_, 0, 0, 0, 255);
  SDL_RenderClear(w->renderer_);
  SDL_RenderPresent(w->renderer_);
  return w;
}

SdlWindow::~SdlWindow() {
  if (help_texture_) SDL_DestroyTexture(help_texture_);
  if (window_texture_) SDL_DestroyTexture(window_texture_);
  if (scaled_texture_) SDL_DestroyTexture(scaled_texture_);
  if (frame_texture_) SDL_DestroyTexture(frame_texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlWindow::OpenAudio() {
  own_audio_ = std::make_unique<SdlAudio>();
  audio_ = own_audio_.get();
}

std::unique_ptr<Window> OpenSdlWindowWithSound(const WindowSettings& settings, std::string& error) {
  std::unique_ptr<SdlWindow> window = SdlWindow::Open(settings, error);
  if (window) window->OpenAudio();
  return window;
}

void SdlWindow::Attach(pc::Keyboard* keyboard) {
  keyboard_ = keyboard;
  if (!keyboard) PlayOut();
  if (keyboard) UpdateTitle();  // the scene the show goes live in
  if (!keyboard && last_frame_) {
    // The card's frame goes away with the machine; keep the last picture for screenshots.
    kept_frame_ = *last_frame_;
    last_frame_ = &kept_frame_;
  }
}

void SdlWindow::OnShowStart(pc::Nanos now) {
  moving_ = false;
  if (audio_) audio_->StartAt(AudioFramesBefore(now));
}

void SdlWindow::OnFrame(const pc::vga::Frame& frame) {
  if (closed_ || frame.width <= 0 || frame.height <= 0) return;
  last_frame_ = &frame;
  if (by_sound_) {
    if (moving_) return;
    // Waits for its sound, unless it is the picture that is up or waiting last already.
    const pc::vga::Frame* newest = !waiting_.empty() ? &waiting_.back() : have_heard_frame_ ? &heard_frame_ : nullptr;
    if (newest && newest->hash == frame.hash && newest->width == frame.width && newest->height == frame.height) return;
    if (!spare_.empty()) {
      waiting_.push_back(std::move(spare_.back()));
      spare_.pop_back();
      waiting_.back() = frame;
    } else {
      waiting_.push_back(frame);
    }
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (have_frame_ && now - last_present_ < kPresentInterval) return;  // unpaced: skip some
  // The same picture as the one up: nothing to upload or draw (exposure redraws on its own).
  if (have_frame_ && frame.hash == shown_hash_ && frame.width == frame_w_ && frame.height == frame_h_) {
    return;
  }
  if (!Upload(frame)) return;
  have_frame_ = true;
  last_present_ = now;
  Present();
}

bool SdlWindow::Upload(const pc::vga::Frame& frame) {
  if (direct_) {
    frame_w_ = frame.width;
    frame_h_ = frame.height;
  } else if (!frame_texture_ || frame.width != frame_w_ || frame.height != frame_h_) {
    if (frame_texture_) SDL_DestroyTexture(frame_texture_);
    frame_texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
    if (!frame_texture_) return false;
    SDL_SetTextureScaleMode(frame_texture_, SDL_ScaleModeNearest);
    frame_w_ = frame.width;
    frame_h_ = frame.height;
  }
  if (!direct_) {
    SDL_UpdateTexture(frame_texture_, nullptr, frame.pixels.data(),
                      frame.width * static_cast<int>(sizeof(std::uint32_t)));
  }
  if (software_) {
    // Which rows differ from the picture the window holds: only their part is scaled again.
    const auto w = static_cast<std::size_t>(frame.width);
    const auto h = static_cast<std::size_t>(frame.height);
    const bool same_size = shown_pixels_.size() == w * h && changed_rows_.size() == h;
    changed_rows_.resize(h);
    for (std::size_t y = 0; y < h; ++y) {
      RowSpan& span = changed_rows_[y];
      if (!same_size) {
        span = {0, frame.width};
        continue;
      }
      // The first and the last pixel that differ, added to what is still to draw.
      const std::uint32_t* was = &shown_pixels_[y * w];
      const std::uint32_t* now = &frame.pixels[y * w];
      const auto from = static_cast<int>(std::mismatch(was, was + w, now).first - was);
      if (from == frame.width) continue;
      int to = frame.width;
      while (was[to - 1] == now[to - 1]) --to;
      span = span.Join({from, to});
      // The picture kept takes the changed part; the rest of the row is the same already.
      std::memcpy(&shown_pixels_[y * w + static_cast<std::size_t>(from)], now + from,
                  static_cast<std::size_t>(to - from) * sizeof *now);
    }
    if (!same_size) shown_pixels_.assign(frame.pixels.begin(), frame.pixels.end());
  }
  shown_hash_ = frame.hash;
  scaled_stale_ = true;
  return true;
}

void SdlWindow::OnAudio(const std::int16_t* stereo, std::size_t frames) {
  if (!audio_ || !audio_->open() || moving_) return;
  sound_came_ = true;
  const int level = muted_ ? 0 : volume_;
  if (level == 100) {
    audio_->Push(stereo, frames);
    return;
  }
  // Only what is heard is made quieter: the outputs have the card's own level.
  quieter_.resize(2 * frames);
  ApplyVolume(stereo, 2 * frames, level, quieter_.data());
  audio_->Push(quieter_.data(), frames);
}

void SdlWindow::ShowHeard(pc::Nanos heard) {
  if (waiting_.empty() || waiting_.front().time_ns > heard) return;
  while (waiting_.size() > 1 && waiting_[1].time_ns <= heard) {
    spare_.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
  }
  std::swap(heard_frame_, waiting_.front());
  spare_.push_back(std::move(waiting_.front()));
  waiting_.pop_front();
  have_heard_frame_ = true;
  if (Upload(heard_frame_)) {
    have_frame_ = true;
    Present();
  }
}

void SdlWindow::PlayOut() {
  if (!by_sound_) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(audio_->lead()) + kPlayOutSpare;
  while (!waiting_.empty() && !closed_ && !paused_ && std::chrono::steady_clock::now() < until) {
    const pc::Nanos heard = audio_->HeardTime();
    ShowHeard(heard);
    LookAfter();
    const pc::Nanos wait = waiting_.empty() ? 0 : waiting_.front().time_ns - heard;
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::clamp<pc::Nanos>(wait, kMinWaitNs, kPollNs)));
  }
}

const pc::vga::Frame* SdlWindow::OnScreen() const {
  if (by_sound_) return have_heard_frame_ ? &heard_frame_ : nullptr;
  return last_frame_;
}

bool SdlWindow::HoldToClock(pc::Nanos now) {
  if (!sound_came_ || !audio_->open()) return false;
  if (!by_sound_) {
    // From here on frames wait for their sound; the one up now stays until the next is heard.
    by_sound_ = true;
    if (last_frame_) {
      heard_frame_ = *last_frame_;
      have_heard_frame_ = true;
    }
  }
  // Until the device plays, the run fills its queue unpaced.
  if (!audio_->playing()) return true;
  // Held back, the run goes on once it is kRunRoom inside the lead again, so that the process
  // wakes about once a frame rather than at every step of the clock.
  bool held = false;
  for (;;) {
    const pc::Nanos heard = audio_->HeardTime();
    ShowHeard(heard);
    LookAfter();
    // Pace ends the run (closed, or interrupted), or the run moves to another scene.
    if (closed_ || moving_ || Interrupted()) return true;
    const pc::Nanos ahead = now - heard - audio_->lead();
    if (!paused_ && ahead <= (held ? -kRunRoom : 0)) return true;
    held = true;
    // Until the next frame is due, the run may go on, or the events are looked at again.
    pc::Nanos wait = paused_ ? kPollNs : ahead + kRunRoom;
    if (!waiting_.empty()) wait = std::min(wait, waiting_.front().time_ns - heard);
    wait = std::clamp<pc::Nanos>(wait, kMinWaitNs, kPollNs);
    std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
  }
}

void SdlWindow::ChangeVolume(WindowKey key) {
  if (key == WindowKey::kMute) {
    muted_ = !muted_;
  } else {
    muted_ = false;
    volume_ = std::clamp(volume_ + (key == WindowKey::kLouder ? kVolumeStep : -kVolumeStep), 0, 100);
  }
  if (muted_) {
    std::fprintf(stderr, "kelvoran: sound off (F2 to hear it again)\n");
  } else {
    std::fprintf(stderr, "kelvoran: volume %d%%\n", volume_);
  }
}

Rect SdlWindow::HelpRect(int out_w, int out_h) const {
  const Rect picture = PictureRect(out_w, out_h, std::max(frame_w_, 1), std::max(frame_h_, 1), false);
  const int margin = 16;
  return {picture.x + margin, picture.y + margin, std::min(help_.w, std::max(out_w - picture.x - margin, 0)),
          std::min(help_.h, std::max(out_h - picture.y - margin, 0))};
}

void SdlWindow::ShowHelp() {
  int out_h = 0;
  SDL_GetWindowSize(window_, nullptr, &out_h);
  const int scale = out_h >= 900 ? 2 : 1;
  if (help_.w != KeyHelp(1).w * scale) {
    help_ = KeyHelp(scale);
    if (help_texture_) SDL_DestroyTexture(help_texture_);
    help_texture_ = nullptr;
  }
  help_shown_ = true;
  help_until_ = std::chrono::steady_clock::now() + kHelpShown;
  std::fprintf(stderr, "kelvoran: the window's keys are shown over the picture\n");
  Present();
}

void SdlWindow::ExpireHelp() {
  if (!help_shown_ || std::chrono::steady_clock::now() < help_until_) return;
  help_shown_ = false;
  direct_surface_ = nullptr;  // the picture is drawn again where the keys were
  Present();
}

void SdlWindow::PresentDirect() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || surface->format->format != SDL_PIXELFORMAT_RGB888) return;
  const Rect r = PictureRect(surface->w, surface->h, frame_w_, frame_h_, settings_.integer_scaling);
  // A new or resized framebuffer, or the picture moved in it: everything is drawn again.
  const bool whole = surface != direct_surface_ || r.x != direct_rect_.x || r.y != direct_rect_.y ||
                     r.w != direct_rect_.w || r.h != direct_rect_.h ||
                     changed_rows_.size() != static_cast<std::size_t>(frame_h_);
  direct_surface_ = surface;
  direct_rect_ = r;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  if (whole) SDL_FillRect(surface, nullptr, 0);
  SharpScaler::Written drawn;
  if (have_frame_ && r.w > 0 && r.h > 0 && shown_pixels_.size() == static_cast<std::size_t>(frame_w_) * frame_h_) {
    const int pitch = surface->pitch / static_cast<int>(sizeof(std::uint32_t));
    auto* out = static_cast<std::uint32_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(r.y) * pitch + r.x;
    drawn = scaler_.Scale(shown_pixels_.data(), frame_w_, frame_h_, r.w, r.h, out, pitch,
                          whole ? nullptr : changed_rows_.data());
    std::fill(changed_rows_.begin(), changed_rows_.end(), RowSpan{});
  }
  Rect help;
  if (help_shown_) {
    // The keys over the picture, drawn again after every change beneath them.
    help = HelpRect(surface->w, surface->h);
    const int pitch = surface->pitch / static_cast<int>(sizeof(std::uint32_t));
    for (int y = 0; y < help.h; ++y) {
      std::copy_n(
          &help_.px[static_cast<std::size_t>(y) * help_.w], help.w,
          static_cast<std::uint32_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(help.y + y) * pitch + help.x);
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  scaled_stale_ = false;
  if (whole) {
    SDL_UpdateWindowSurface(window_);
    return;
  }
  SDL_Rect parts[2];
  int n = 0;
  if (drawn.last > drawn.first) {
    parts[n++] = {r.x + drawn.left, r.y + drawn.first, drawn.right - drawn.left, drawn.last - drawn.first};
  }
  if (help.w > 0 && help.h > 0) parts[n++] = {help.x, help.y, help.w, help.h};
  if (n > 0) SDL_UpdateWindowSurfaceRects(window_, parts, n);
}

void SdlWindow::Present() {
  if (direct_) {
    PresentDirect();
    return;
  }
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const Rect r = PictureRect(out_w, out_h, frame_w_, frame_h_, settings_.integer_scaling);
  // Black bars around the picture; nothing to clear when the picture fills the window.
  if (!have_frame_ || r.x > 0 || r.y > 0 || r.w < out_w || r.h < out_h) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  if (have_frame_ && r.w > 0 && r.h > 0) {
    const SDL_Rect dest{r.x, r.y, r.w, r.h};
    SDL_Texture* source = frame_texture_;
    if (software_ && shown_pixels_.size() == static_cast<std::size_t>(frame_w_) * frame_h_) {
      // Scaled here once per picture, only the rows that changed, then copied to the window as
      // it is.
      bool whole = false;
      if (!window_texture_ || window_w_ != r.w || window_h_ != r.h) {
        if (window_texture_) SDL_DestroyTexture(window_texture_);
        window_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, r.w, r.h);
        window_w_ = r.w;
        window_h_ = r.h;
        window_pixels_.resize(static_cast<std::size_t>(r.w) * r.h);
        whole = true;
      }
      if (window_texture_ && (scaled_stale_ || whole)) {
        const bool rows_known = !whole && changed_rows_.size() == static_cast<std::size_t>(frame_h_);
        const SharpScaler::Written drawn =
            scaler_.Scale(shown_pixels_.data(), frame_w_, frame_h_, r.w, r.h, window_pixels_.data(), r.w,
                          rows_known ? changed_rows_.data() : nullptr);
        std::fill(changed_rows_.begin(), changed_rows_.end(), RowSpan{});
        if (drawn.last > drawn.first) {
          const SDL_Rect part{drawn.left, drawn.first, drawn.right - drawn.left, drawn.last - drawn.first};
          SDL_UpdateTexture(window_texture_, &part,
                            &window_pixels_[static_cast<std::size_t>(drawn.first) * r.w + drawn.left],
                            r.w * static_cast<int>(sizeof(std::uint32_t)));
        }
        scaled_stale_ = false;
      }
      if (window_texture_ && !scaled_stale_) source = window_texture_;
    } else if (targets_) {
      // Whole-pixel upscale first, so only the final fit blends neighbouring pixels (and with
      // integer scaling the lines not at all).
      const int sx = std::clamp((r.w + frame_w_ - 1) / frame_w_, 1, 8);
      const int sy = std::clamp((r.h + frame_h_ - 1) / frame_h_, 1, 8);
      if (!scaled_texture_ || scaled_w_ != frame_w_ * sx || scaled_h_ != frame_h_ * sy) {
        if (scaled_texture_) SDL_DestroyTexture(scaled_texture_);
        scaled_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, frame_w_ * sx,
                                            frame_h_ * sy);
        scaled_w_ = frame_w_ * sx;
        scaled_h_ = frame_h_ * sy;
        scaled_stale_ = true;
        if (scaled_texture_) SDL_SetTextureScaleMode(scaled_texture_, SDL_ScaleModeLinear);
      }
      if (scaled_texture_ && scaled_stale_ && SDL_SetRenderTarget(renderer_, scaled_texture_) == 0) {
        SDL_RenderCopy(renderer_, frame_texture_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        scaled_stale_ = false;
      }
      if (scaled_texture_ && !scaled_stale_) source = scaled_texture_;
    }
    SDL_RenderCopy(renderer_, source, nullptr, &dest);
  }
  if (help_shown_) {
    if (!help_texture_) {
      help_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STATIC, help_.w, help_.h);
      if (help_texture_) SDL_UpdateTexture(help_texture_, nullptr, help_.px.data(), help_.w * 4);
    }
    const Rect h = HelpRect(out_w, out_h);
    const SDL_Rect part{0, 0, h.w, h.h}, at{h.x, h.y, h.w, h.h};
    if (help_texture_) SDL_RenderCopy(renderer_, help_texture_, &part, &at);
  }
  SDL_RenderPresent(renderer_);
}

void SdlWindow::ToggleFullscreen() {
  if (covering_) {
    // Back to the window as it was.
    covering_ = false;
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    return;
  }
  const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (full || WindowManaged(window_)) {
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  // Nobody would grant the request, and SDL would draw for a screen-sized window the window is
  // not: the window itself is made to cover the screen, without a border.
  SDL_Rect screen;
  if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &screen) != 0) return;
  SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
  SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
  covering_ = true;
  SDL_SetWindowBordered(window_, SDL_FALSE);
  SDL_SetWindowPosition(window_, screen.x, screen.y);
  SDL_SetWindowSize(window_, screen.w, screen.h);
}

void SdlWindow::UpdateTitle() {
  std::string title = settings_.title;
  if (!scene_title_.empty()) title += ": " + scene_title_;
  if (paused_) title += " (paused: Pause or Alt+P to go on)";
  SDL_SetWindowTitle(window_, title.c_str());
}

void SdlWindow::OnScene(std::string_view name, pc::Nanos) {
  // The closing screen ("Shutdown") keeps the number of the last scene to move from.
  scene_title_.clear();
  for (const Scene& s : SceneTable()) {
    if (s.name == name) {
      scene_ = s.number;
      scene_title_ = std::to_string(s.number) + " " + SceneTitle(name);
    }
  }
  // While the run goes ahead to a scene the title waits for it.
  if (keyboard_) UpdateTitle();
}

std::optional<int> SdlWindow::SceneWanted() { return std::exchange(wanted_, std::nullopt); }

void SdlWindow::MoveThroughShow(WindowKey key) {
  const auto scenes = SceneTable();
  const int last = scenes.empty() ? 0 : scenes.back().number;
  const std::optional<int> to = SceneFor(key, scene_, last);
  if (!to || !keyboard_) {
    std::fprintf(stderr, to ? "kelvoran: still on the way to a scene\n" : "kelvoran: this is the last scene\n");
    return;
  }
  wanted_ = to;
  if (by_sound_) {
    // What this run still had to show and play is not wanted.
    moving_ = true;
    for (pc::vga::Frame& f : waiting_) spare_.push_back(std::move(f));
    waiting_.clear();
    audio_->Drop();
  }
  paused_ = false;
  std::fprintf(stderr, "kelvoran: to scene %d\n", *to);
}

void SdlWindow::TogglePause() {
  paused_ = !paused_;
  // Paced by the sound, the picture stays with the sound, which stops where it is heard.
  if (by_sound_) audio_->Pause(paused_);
  if (paused_ && !by_sound_ && last_frame_ && last_frame_->hash != shown_hash_ && Upload(*last_frame_)) {
    // Show the very frame the PC stopped on (a skipped one included).
    have_frame_ = true;
    Present();
  }
  std::fprintf(stderr, paused_ ? "kelvoran: paused (Pause or Alt+P to go on)\n" : "kelvoran: going on\n");
  UpdateTitle();
}

void SdlWindow::SaveScreenshot() {
  const pc::vga::Frame* on_screen = OnScreen();
  if (!on_screen) {
    std::fprintf(stderr, "kelvoran: no picture yet to save\n");
    return;
  }
  const auto path = ScreenshotPath(settings_.screenshot_dir, on_screen->time_ns);
  std::string error;
  if (WritePng(path, ScaleTo4x3(*on_screen), error)) {
    std::error_code ec;
    const auto shown = std::filesystem::absolute(path, ec);
    std::fprintf(stderr, "kelvoran: screenshot saved to %s\n", Shown((ec ? path : shown).string()).c_str());
  } else {
    std::fprintf(stderr, "kelvoran: screenshot not saved: %s\n", error.c_str());
  }
}

bool SdlWindow::PumpEvents() {
  last_poll_ = std::chrono::steady_clock::now();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        closed_ = true;
        break;
      case SDL_MOUSEMOTION:
        last_motion_ = last_poll_;
        if (!pointer_shown_) SDL_ShowCursor(SDL_ENABLE);
        pointer_shown_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) direct_surface_ = nullptr;  // all of it again
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          Present();
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
        scaled_stale_ = true;
        Present();
        break;
      case SDL_RENDER_DEVICE_RESET:
        // Every texture is gone: make them again from the newest picture.
        if (window_texture_) SDL_DestroyTexture(window_texture_);
        if (scaled_texture_) SDL_DestroyTexture(scaled_texture_);
        if (frame_texture_) SDL_DestroyTexture(frame_texture_);
        if (help_texture_) SDL_DestroyTexture(help_texture_);
        window_texture_ = scaled_texture_ = frame_texture_ = help_texture_ = nullptr;
        have_frame_ = OnScreen() && Upload(*OnScreen());
        Present();
        break;
      case SDL_KEYDOWN: {
        const auto key = e.key.keysym.sym;
        const auto mod = e.key.keysym.mod;
        switch (WindowKeyFor(key, mod)) {
          case WindowKey::kFullscreen:
            if (!e.key.repeat) ToggleFullscreen();
            break;
          case WindowKey::kScreenshot:
            if (!e.key.repeat) SaveScreenshot();
            break;
          case WindowKey::kPause:
            if (!e.key.repeat) TogglePause();
            break;
          case WindowKey::kHelp:
            if (!e.key.repeat) ShowHelp();
            break;
          case WindowKey::kMute:
            if (!e.key.repeat) ChangeVolume(WindowKey::kMute);
            break;
          case WindowKey::kQuieter:
          case WindowKey::kLouder:
            ChangeVolume(WindowKeyFor(key, mod));
            break;
          case WindowKey::kNextScene:
          case WindowKey::kPreviousScene:
          case WindowKey::kSceneAgain:
            if (!e.key.repeat) MoveThroughShow(WindowKeyFor(key, mod));
            break;
          case WindowKey::kNone:
            if (lingering_) {
              if (!e.key.repeat) closed_ = true;
            } else if (keyboard_) {
              if (auto ax = BiosKeyFor(key, mod)) keyboard_->Push(*ax);
            }
            break;
        }
        break;
      }
      default:
        break;
    }
  }
  return !closed_;
}

void SdlWindow::Linger() {
  if (closed_) return;
  lingering_ = true;
  if (paused_ && by_sound_) audio_->Pause(false);
  paused_ = false;
  if (last_frame_ && (!have_frame_ || last_frame_->hash != shown_hash_) && Upload(*last_frame_)) {
    have_frame_ = true;
  }
  Present();
  const std::string title = settings_.title + " (ended: any key or close the window)";
  SDL_SetWindowTitle(window_, title.c_str());
  std::fprintf(stderr, "kelvoran: the show has ended; press a key in the window or close it\n");
  while (PumpEvents() && !Interrupted()) {
    ExpireHelp();
    SDL_WaitEventTimeout(nullptr, 100);
  }
}

void SdlWindow::LookAfter() {
  if (std::chrono::steady_clock::now() - last_poll_ >= kPollInterval) PumpEvents();
  // The pointer hides over the picture a moment after it last moved.
  if (pointer_shown_ && last_poll_ - last_motion_ > kPointerLinger) {
    SDL_ShowCursor(SDL_DISABLE);
    pointer_shown_ = false;
  }
  ExpireHelp();
}

bool SdlWindow::Pace(pc::Nanos) {
  LookAfter();
  // While paused the emulated PC stands still here; the wall-clock pacer then takes the time
  // it resumes at as its new reference.
  while (paused_ && !closed_ && !wanted_ && !Interrupted()) {
    std::this_thread::sleep_for(kPausedWait);
    PumpEvents();
    ExpireHelp();
  }
  return !closed_;
}

}  // namespace host
