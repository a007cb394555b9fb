// Compiled into every program that links the window and the recorder (the tests, the
// benchmarks, the fuzzing harnesses): they use them as linked instead of loading the modules.
#include "host/run/modules.h"
#include "host/sdl/window_sdl.h"
#include "host/video/recorder.h"

namespace {
const bool kProvided = [] {
  host::Provide({&host::OpenSdlWindowWithSound, &host::NewRecorder});
  return true;
}();
}  // namespace
