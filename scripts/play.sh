#!/usr/bin/env bash
# Plays the show from a fresh checkout: installs what is missing, builds the launcher and the
# data file (optimised), and runs it: in a window when there is a display; otherwise it records
# the whole show to out/kelvoran.mp4 with a contact sheet of its scenes beside it. Extra
# arguments go to kelvoran.
# KV_JOBS sets the parallel build jobs (default: the CPUs this process may use).
source "$(dirname "$0")/lib.sh"
kv_deps
build=$(kv_build_dir release)
kv_build release
kelvoran=("$build/kelvoran" --data-dir "$build/data")
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  mkdir -p "$root/out"
  # The launcher says what the show's first question wants (2 for music, Enter for none).
  exec "${kelvoran[@]}" --screenshot-dir "$root/out" "$@"
fi
# No display: record the whole show, then say where it is. The launcher measures the run first
# and says how long the file will be, then shows its progress (emulated time, speed, time left).
out="$root/out"
mkdir -p "$out"
video="$out/kelvoran.mp4"
sheet="$out/kelvoran-scenes.png"
echo "No display: recording the show to $video"
stamp=$(mktemp)
trap 'rm -f "$stamp"' EXIT
code=0
"${kelvoran[@]}" --headless --record "$video" --contact-sheet "$sheet" "$@" || code=$?
if [ "$video" -nt "$stamp" ]; then
  size=$(( ($(stat -c %s "$video") + 500000) / 1000000 ))
  echo "The show: $video ($size MB)"
  case " $* " in
    *" --record-quality "*) ;;
    *) echo "A smaller file to share (about a seventh of the size): scripts/play.sh --record-quality share" ;;
  esac
fi
[ "$sheet" -nt "$stamp" ] && echo "One frame of every scene: $sheet"
exit "$code"
