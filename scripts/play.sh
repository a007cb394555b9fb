#!/usr/bin/env bash
# Plays the show from a fresh checkout: installs what is missing, builds the launcher and the
# data file (optimised), and runs it: in a window when there is a display; otherwise it records
# the whole show to out/kelvoran.mp4 with a contact sheet of its scenes beside it. Extra
# arguments go to kelvoran.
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
# No display: record the whole show, then say where it is and how long it runs.
out="$root/out"
mkdir -p "$out"
video="$out/kelvoran.mp4"
sheet="$out/kelvoran-scenes.png"
# A quick unpaced run without recording tells the show's length for the progress estimate
# (the same options give the same run, to the frame).
scenes=$(mktemp)
trap 'rm -f "$scenes"' EXIT
"${kelvoran[@]}" --headless --scene-log "$scenes" "$@" >/dev/null 2>&1 || true
expect=()
length=$(awk '$2 == "Shutdown" { print $1 }' "$scenes")
if [ -n "$length" ]; then
  expect=(--expect-seconds "$length")
  printf 'No display: recording the show (%d:%02d) to %s\n' \
    "$(( ${length%.*} / 60 ))" "$(( ${length%.*} % 60 ))" "$video"
else
  echo "No display: recording the show to $video"
fi
code=0
touch "$scenes"  # outputs older than this are from an earlier run
"${kelvoran[@]}" --headless --record "$video" --contact-sheet "$sheet" "${expect[@]}" "$@" || code=$?
if [ "$video" -nt "$scenes" ]; then
  duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$video")
  printf 'The show: %s (%d:%02d)\n' "$video" "$(( ${duration%.*} / 60 ))" "$(( ${duration%.*} % 60 ))"
fi
[ "$sheet" -nt "$scenes" ] && echo "One frame of every scene: $sheet"
exit "$code"
