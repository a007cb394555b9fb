// Compiled into every program that links the window and the recorder (the tests, the
// benchmarks, the fuzzing harnesses): they use them as linked instead of loading the modules.
#include "host/modules.h"
#include "host/recorder.h"
#include "host/window_sdl.h"

namespace {
const bool kProvided = [] {
  host::Provide({&host::OpenSdlWindowWithSound, &host::NewRecorder});
  return true;
}();
}  // namespace
