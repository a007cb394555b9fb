#!/usr/bin/env bash
# Plays the show from a fresh checkout: installs what is missing, builds the launcher and the
# data file (optimised), and runs it: in a window when there is a display, otherwise headless
# (recorded to out/kelvoran.mp4 where the launcher can record). Extra arguments go to kelvoran.
# KV_JOBS sets the parallel build jobs (default: the CPUs this process may use).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build-release"
jobs=${KV_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_SANITIZE=OFF -DKV_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs"
kelvoran=("$build/kelvoran" --data-dir "$build/data")
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  mkdir -p "$root/out"
  exec "${kelvoran[@]}" --screenshot-dir "$root/out" "$@"
fi
if "$build/kelvoran" --help | grep -q -- '--record'; then
  mkdir -p "$root/out"
  echo "No display: recording the show to $root/out/kelvoran.mp4"
  exec "${kelvoran[@]}" --headless --record "$root/out/kelvoran.mp4" "$@"
fi
echo "No display: running the show headless (its exit report follows)"
exec "${kelvoran[@]}" --headless "$@"
