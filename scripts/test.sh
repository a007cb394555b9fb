#!/usr/bin/env bash
# The whole test suite from a fresh checkout: installs what is missing, builds everything with
# AddressSanitizer and UBSan (the data file included), and runs every test.
# KV_JOBS sets the parallel build and test jobs (default: the CPUs this process may use).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/check-format.sh"
"$root/scripts/check-layers.sh"
build="$root/build-test"
jobs=${KV_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=ON -DKV_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir "$build" --output-on-failure -j "$jobs"
