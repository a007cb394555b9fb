// Ctrl+C and SIGTERM while recording: noted here, acted on at the next pacing call.
#include "host/recording.h"

#include <signal.h>

namespace host {

namespace {
volatile sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }
}  // namespace

void Recording::CatchInterrupt() {
  g_interrupted = 0;
  signal(SIGINT, OnInterrupt);
  signal(SIGTERM, OnInterrupt);
}

bool Recording::Interrupted() { return g_interrupted != 0; }

}  // namespace host
