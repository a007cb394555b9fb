// The window module's entry: the SDL window with its sound.
#include "host/run/modules.h"
#include "host/sdl/window_sdl.h"

extern "C" const KvModuleEntry* kelvoran_window_module() {
  static const KvModuleEntry entry{host::kModuleVersion, {&host::OpenSdlWindowWithSound, nullptr}};
  return &entry;
}
