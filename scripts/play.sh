#!/usr/bin/env bash
# Installs what is missing, builds the show and its data file, and plays it: in a window when
# there is a display, otherwise recorded to a video file. Extra arguments go to kelvoran.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/kelvoran" --data-dir "$build/data" "$@"
fi
out="$root/out"
mkdir -p "$out"
exec "$build/kelvoran" --data-dir "$build/data" --headless --record "$out/kelvoran.mp4" "$@"
