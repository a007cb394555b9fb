// The SDL2 window: shows latched frames at 4:3, resizable, and types keys into the BIOS keyboard
// buffer. Closing the window ends the run (host::Quit out of Pace).
//
// The window keeps a few keys for itself, all of them keys the program never receives from the
// BIOS (F11 and F12 only come through the enhanced int 16h functions; Pause never reaches the
// buffer on a PC): F11 or Alt+Enter toggles fullscreen, F12 saves a screenshot, Pause halts
// and resumes the emulated PC. Every other key goes to the BIOS as typed. When the program has
// ended, the window stays on its last picture until it is closed or any other key is pressed.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/run/frontend.h"
#include "host/run/window.h"
#include "pc/vga/frame.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace pc {
class Keyboard;
}

namespace host {

class SdlAudio;

// The BIOS key code (int 16h AX, enhanced form) for an SDL key with modifiers, or nullopt for
// keys the BIOS does not deliver or the window keeps for itself.
std::optional<std::uint16_t> BiosKeyFor(std::int32_t sdl_keycode, std::uint16_t sdl_mod);

// What a key does in the window, before it is offered to the BIOS.
enum class WindowKey { kNone, kFullscreen, kScreenshot, kPause };
WindowKey WindowKeyFor(std::int32_t sdl_keycode, std::uint16_t sdl_mod);

// Where the 4:3 picture goes in a window of out_w x out_h pixels for a frame of frame_w x
// frame_h. Sharp: the largest 4:3 rectangle, centred. Integer: the frame's lines repeated a
// whole number of times (the largest that fits, at least once), the width 4/3 of that height.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};
Rect PictureRect(int out_w, int out_h, int frame_w, int frame_h, bool integer);

// The columns [from, to) of a frame row that changed; none when from >= to.
struct RowSpan {
  int from = 0, to = 0;
  bool empty() const { return from >= to; }
  // The span over both, and what lies between them.
  RowSpan Join(RowSpan other) const {
    if (empty()) return other;
    if (other.empty()) return *this;
    return {std::min(from, other.from), std::max(to, other.to)};
  }
};

// Sharp-bilinear scaling on the CPU, as the window draws with a software renderer: the frame
// repeated by whole pixels on each axis (the least count that reaches the output size, at most 8),
// then fitted to the output with linear blending, so only the pixels on the seams blend; across
// first, then down. Each frame row is spread across into a row of its own, small enough to stay
// in the cache, and copied or blended from there into every output row it covers. Keeps its
// tables between calls (no allocation while the sizes stay); a call with `changed` writes only
// what differs from the picture before it.
class SharpScaler {
 public:
  // The output written: rows [first, last), columns [left, right).
  struct Written {
    int first = 0, last = 0, left = 0, right = 0;
  };
  // Writes out_w x out_h pixels to `out`, rows `pitch` pixels apart. With `changed` (one span
  // per frame row) only the output pixels drawn from changed frame pixels are written.
  Written Scale(const std::uint32_t* pixels, int frame_w, int frame_h, int out_w, int out_h, std::uint32_t* out,
                int pitch, const RowSpan* changed = nullptr);

 private:
  struct Tap {
    int a = 0, b = 0;     // the two source pixels
    std::uint32_t f = 0;  // weight of b, 0..256
  };
  // A frame row spread across the output columns `cols`.
  struct Spread {
    int source = -1;
    RowSpan cols;
    std::vector<std::uint32_t> px;
  };
  static void Build(std::vector<Tap>& taps, int in, int out);
  RowSpan OutputColumns(RowSpan frame_columns) const;
  // Frame row r of `pixels` spread across at least the output columns `cols`: the last two rows
  // spread are kept, as a seam's lower row is the next rows' upper one.
  const std::uint32_t* SpreadRow(const std::uint32_t* pixels, int r, RowSpan cols);
  std::vector<Tap> xs_, ys_;
  std::vector<int> seams_;  // the output columns that blend two pixels, in order
  int repeat_ = 0;          // each frame pixel is this many output columns; 0: not so simply
  std::array<Spread, 2> spread_;
  int recent_ = 0;  // the slot used last
  int in_w_ = 0, in_h_ = 0, out_w_ = 0, out_h_ = 0;
};

// A free file name for a screenshot at emulated time t in `dir`: kelvoran-SSSS.mmm.png, with a
// counter added when that name is taken.
std::filesystem::path ScreenshotPath(const std::filesystem::path& dir, pc::Nanos t);

class SdlWindow final : public Window {
 public:
  using Settings = WindowSettings;

  // nullptr with a one-line reason in `error` when no window can be opened.
  static std::unique_ptr<SdlWindow> Open(const Settings& settings, std::string& error);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Sound goes here (nullptr: nowhere).
  void SetAudio(SdlAudio* audio) { audio_ = audio; }
  // Sound goes to a device of the window's own.
  void OpenAudio();

  void Attach(pc::Machine* machine) override;
  void OnFrame(const pc::vga::Frame& frame) override;
  void OnAudio(const std::int16_t* stereo, std::size_t frames) override;
  // Handles window events (and waits here while paused); throws Quit once the window was closed.
  void Pace(pc::Nanos now_ns) override;
  // Handles pending events now. False once the window was closed.
  bool PumpEvents();
  // After the show: keeps the last picture (the DOS screen with the program's message) up
  // until the window is closed or a key the program would have read is pressed.
  void Linger() override;
  bool Closed() const { return closed_; }

 private:
  SdlWindow() = default;
  // Puts the frame into frame_texture_, made anew when the frame's size changed. False when no
  // texture could be made.
  bool Upload(const pc::vga::Frame& frame);
  void Present();
  // Scales the changed rows straight into the window's framebuffer and sends on only those.
  void PresentDirect();
  void ToggleFullscreen();
  void TogglePause();
  void SaveScreenshot();
  void UpdateTitle();

  Settings settings_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_texture_ = nullptr;   // the frame at its own size
  SDL_Texture* scaled_texture_ = nullptr;  // integer upscale of it
  int frame_w_ = 0, frame_h_ = 0, scaled_w_ = 0, scaled_h_ = 0;
  bool have_frame_ = false;
  std::uint64_t shown_hash_ = 0;  // hash of the frame in frame_texture_
  bool scaled_stale_ = true;      // scaled_texture_ does not yet hold frame_texture_'s picture
  bool targets_ = false;          // the renderer can draw into textures
  // Software renderer: the picture is scaled on the CPU into window_texture_ (the picture
  // rectangle's size) from shown_pixels_ (the frame in frame_texture_).
  bool software_ = false;
  // Drawing into the window's own framebuffer (SDL_GetWindowSurface), without a renderer: the
  // framebuffer and the picture's place in it when last drawn.
  bool direct_ = false;
  SDL_Surface* direct_surface_ = nullptr;
  Rect direct_rect_;
  SDL_Texture* window_texture_ = nullptr;
  int window_w_ = 0, window_h_ = 0;
  std::vector<std::uint32_t> shown_pixels_, window_pixels_;
  std::vector<RowSpan> changed_rows_;  // per row, what of shown_pixels_ is not yet in the window
  SharpScaler scaler_;
  bool closed_ = false;
  bool paused_ = false;
  bool lingering_ = false;
  pc::Keyboard* keyboard_ = nullptr;
  SdlAudio* audio_ = nullptr;
  std::unique_ptr<SdlAudio> own_audio_;
  // The newest frame: the card's own while a run is attached, else the copy kept at its end.
  const pc::vga::Frame* last_frame_ = nullptr;
  pc::vga::Frame kept_frame_;
  std::chrono::steady_clock::time_point last_poll_{}, last_present_{};
};

// The window with its own sound device: what the window module gives the launcher.
std::unique_ptr<Window> OpenSdlWindowWithSound(const WindowSettings& settings, std::string& error);

}  // namespace host
