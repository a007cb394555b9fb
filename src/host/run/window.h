// The window front end as the launcher sees it. The SDL window lives in a module of its own
// (host/modules.h), so a run without a window never loads SDL.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/run/frontend.h"

namespace host {

struct WindowSettings {
  bool fullscreen = false;
  bool integer_scaling = false;
  std::string title = "kelvoran";
  std::filesystem::path screenshot_dir = ".";
  int volume = 100;  // percent of the card's level the window plays it at
  // The window's icon: ARGB pixels, rows icon_width apart (none: the system's).
  std::vector<std::uint32_t> icon;
  int icon_width = 0;
};

class Window : public FrontEnd {
 public:
  // After the show: keeps the last picture (the DOS screen with the program's message) up
  // until the window is closed or a key the program would have read is pressed.
  virtual void Linger() = 0;
};

}  // namespace host
