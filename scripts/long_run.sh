#!/usr/bin/env bash
# Plays the whole show start to finish ten times in one process, unpaced, with AddressSanitizer
# and LeakSanitizer: every run must give the same frames, audio, scene timing and final memory,
# leak nothing, and leave the heap and the open files as they were. The test suite runs a short
# version of the same test (three runs of the first minute).
# Usage: scripts/long_run.sh [RUNS]   (uses the sanitized build in build/, the dev preset)
source "$(dirname "$0")/lib.sh"
build=$(kv_build_dir dev)
runs=${1:-10}
kv_build dev kv_tests
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
KV_LONG_RUNS=$runs KV_LONG_RUN_SECONDS=0 "$build/tests/kv_tests" \
  --gtest_filter='ShowLongRun.*' 2>&1 | grep -v -e '^kelvoran: no key left' -e '^kelvoran: answering the sound-card prompt'
