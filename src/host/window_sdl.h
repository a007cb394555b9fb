// The SDL2 window: shows latched frames at 4:3 (sharp integer upscale, then a smooth fit to the
// window), resizable, fullscreen with Alt+Enter or F11, and types keys into the BIOS keyboard
// buffer. Closing the window ends the run (host::Quit out of Pace).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/frontend.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace pc {
class Keyboard;
}

namespace host {

// The BIOS key code (int 16h AX, enhanced form) for an SDL key with modifiers, or nullopt for
// keys the BIOS does not deliver or the window keeps for itself.
std::optional<std::uint16_t> BiosKeyFor(std::int32_t sdl_keycode, std::uint16_t sdl_mod);

class SdlWindow final : public FrontEnd {
 public:
  struct Settings {
    bool fullscreen = false;
    std::string title = "kelvoran";
  };

  // nullptr with a one-line reason in `error` when no window can be opened.
  static std::unique_ptr<SdlWindow> Open(const Settings& settings, std::string& error);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Where typed keys go (nullptr: nowhere).
  void SetKeyboard(pc::Keyboard* keyboard) { keyboard_ = keyboard; }

  void OnFrame(const pc::vga::Frame& frame) override;
  // Handles window events; throws Quit once the window was closed.
  void Pace(pc::Nanos now_ns) override;
  // Handles pending events now. False once the window was closed.
  bool PumpEvents();

 private:
  SdlWindow() = default;
  void Present();
  void ToggleFullscreen();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_texture_ = nullptr;   // the frame at its own size
  SDL_Texture* scaled_texture_ = nullptr;  // integer upscale of it
  int frame_w_ = 0, frame_h_ = 0, scaled_w_ = 0, scaled_h_ = 0;
  bool have_frame_ = false;
  bool targets_ = false;  // the renderer can draw into textures
  bool closed_ = false;
  pc::Keyboard* keyboard_ = nullptr;
  std::chrono::steady_clock::time_point last_poll_{}, last_present_{};
};

}  // namespace host
