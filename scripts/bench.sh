#!/usr/bin/env bash
# Builds optimised without sanitizers into build-bench/ and runs the benchmarks: the hot paths
# (renderer, CMP decoding, FLI frame step, sound-chip mixing), then the whole show (unpaced, with
# a WAV file, and paced to the wall clock headless and in the window). Arguments go to both
# benchmark programs (e.g. --benchmark_filter=Show).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
jobs=${KV_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF -DKV_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs" --target kv_bench_hot kv_bench_show
"$build/bench/kv_bench_hot" "$@"
"$build/bench/kv_bench_show" "$@" 2> >(grep -v '^kelvoran: no key left' >&2)
