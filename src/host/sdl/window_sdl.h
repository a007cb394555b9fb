// The SDL2 window: shows latched frames at 4:3, resizable, and types keys into the BIOS keyboard
// buffer. Closing the window ends the run (Pace returns false).
//
// In real time with sound on a device, the sound as heard is the window's clock: the emulated PC
// runs ahead of it by the sound queue and the device's buffer, and each frame waits in a short
// queue until the sound of its time is heard. Without sound the wall clock paces the run and
// each frame goes up as it is latched.
//
// The window keeps a few keys for itself, all of them keys the program never needs (it reads
// only a digit or Enter at its prompt and Esc between scenes; F11 and F12 only come through the
// enhanced int 16h functions; Pause never reaches the buffer on a PC): F1 shows them over the
// picture, F2 turns the sound off and on, F3 and F4 make it quieter and louder, F11 or Alt+Enter
// toggles fullscreen, F12 saves a screenshot, Pause halts and resumes the emulated PC. Every
// other key goes to the BIOS as typed. When the program has
// ended, the window stays on its last picture until it is closed or any other key is pressed.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/picture/picture.h"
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
enum class WindowKey {
  kNone,
  kFullscreen,
  kScreenshot,
  kPause,
  kHelp,
  kMute,
  kQuieter,
  kLouder,
  kNextScene,
  kPreviousScene,
  kSceneAgain,
};

// The scene a key moving through the show goes to from scene `current` (0 before the first),
// of `last`; nullopt when there is none (after the last).
std::optional<int> SceneFor(WindowKey key, int current, int last);

// The sound at `percent` (0-100) of its level: `samples` values from `in` to `out`.
void ApplyVolume(const std::int16_t* in, std::size_t samples, int percent, std::int16_t* out);

// The window's keys as a box to lay over the picture: opaque 0x00RRGGBB pixels, each character
// of the VGA's 8x16 font `scale` times in both directions.
struct Overlay {
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
};
Overlay KeyHelp(int scale);
// The colour of its box, around and between the letters.
inline constexpr std::uint32_t kHelpBackground = 0x00203060;
WindowKey WindowKeyFor(std::int32_t sdl_keycode, std::uint16_t sdl_mod);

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

  void Attach(pc::Keyboard* keyboard) override;
  void OnFrame(const pc::vga::Frame& frame) override;
  void OnAudio(const std::int16_t* stereo, std::size_t frames) override;
  void OnShowStart(pc::Nanos now_ns) override;
  // Once sound comes and the device takes it: shows the frames whose sound is heard and waits
  // while the run is further ahead of it than the device's lead (or paused).
  bool HoldToClock(pc::Nanos now_ns) override;
  // Handles window events (and waits here while paused); false once the window was closed.
  bool Pace(pc::Nanos now_ns) override;
  void OnScene(std::string_view name, pc::Nanos now) override;
  std::optional<int> SceneWanted() override;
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
  // Shows the newest waiting frame whose time the sound heard has reached.
  void ShowHeard(pc::Nanos heard);
  // At the end of a run: shows the frames still waiting as their sound is heard.
  void PlayOut();
  // What the window does between frames: events when they are due, the pointer, the key help.
  void LookAfter();
  // The frame on screen, for a screenshot (nullptr: none yet).
  const pc::vga::Frame* OnScreen() const;
  void ToggleFullscreen();
  void TogglePause();
  void ChangeVolume(WindowKey key);
  void MoveThroughShow(WindowKey key);
  void ShowHelp();
  // Takes the keys off the picture once their time is up.
  void ExpireHelp();
  // Where the keys go in a window of out_w x out_h.
  Rect HelpRect(int out_w, int out_h) const;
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
  // The scene playing or last played (0: none yet) and its title while it plays; the scene asked
  // for, until the run takes it.
  int scene_ = 0;
  std::string scene_title_;
  std::optional<int> wanted_;
  // The level the sound plays at (the card's own in the WAV and the recording).
  int volume_ = 100;
  bool muted_ = false;
  std::vector<std::int16_t> quieter_;
  // The keys shown over the picture until help_until_, not in the frame or any output.
  bool help_shown_ = false;
  std::chrono::steady_clock::time_point help_until_{};
  Overlay help_;
  SDL_Texture* help_texture_ = nullptr;
  // Fullscreen without a window manager: the window covers the screen; where it was before.
  bool covering_ = false;
  Rect windowed_;
  bool lingering_ = false;
  pc::Keyboard* keyboard_ = nullptr;
  SdlAudio* audio_ = nullptr;
  std::unique_ptr<SdlAudio> own_audio_;
  // The newest frame: the card's own while a run is attached, else the copy kept at its end.
  const pc::vga::Frame* last_frame_ = nullptr;
  pc::vga::Frame kept_frame_;
  // Paced by the sound: frames wait here for their time to be heard (only those that change the
  // picture), and the one shown is kept; spare_ keeps their storage for the next ones.
  bool by_sound_ = false;
  bool sound_came_ = false;
  bool moving_ = false;  // to another scene: the rest of this run is neither shown nor played
  std::deque<pc::vga::Frame> waiting_;
  std::vector<pc::vga::Frame> spare_;
  pc::vga::Frame heard_frame_;
  bool have_heard_frame_ = false;
  std::chrono::steady_clock::time_point last_poll_{}, last_present_{};
  // The mouse pointer: shown until a moment after its last motion.
  std::chrono::steady_clock::time_point last_motion_ = std::chrono::steady_clock::now();
  bool pointer_shown_ = true;
};

// The window with its own sound device: what the window module gives the launcher.
std::unique_ptr<Window> OpenSdlWindowWithSound(const WindowSettings& settings, std::string& error);

}  // namespace host
