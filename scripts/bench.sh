#!/usr/bin/env bash
# Builds optimised without sanitizers into build-bench/ and measures the launcher as it is used,
# printing one table: the unpaced show on one core (with and without the sound card, on both
# profiles, and with the card's sound written out), a recording at 1080 lines on four cores, the realtime window's share of a core
# under Xvfb, the start-up time and the peak memory. Each run is pinned with taskset to the
# cores that were idlest just before it (at the highest priority when run as root), and the
# machine's core count and load are printed beside the figures.
#
#   scripts/bench.sh                  the table
#   scripts/bench.sh --micro [ARGS]   then the Google benchmarks of the hot paths and of the
#                                     show in-process (ARGS go to them, e.g.
#                                     --benchmark_filter=Show)
# KV_BENCH_RUNS (default 3) runs of each unpaced figure, of which the fastest counts (others
# on a shared machine only ever make a run slower); the window is measured for
# KV_BENCH_WINDOW_SECONDS (default 60) from the show's KV_BENCH_WINDOW_FROM-th second (default 5;
# 0 and 295 take in the whole show).
source "$(dirname "$0")/lib.sh"
build=$(kv_build_dir bench)
runs=${KV_BENCH_RUNS:-3}
window_seconds=${KV_BENCH_WINDOW_SECONDS:-60}
window_from=${KV_BENCH_WINDOW_FROM:-5}
micro=0
if [ "${1:-}" = --micro ]; then
  micro=1
  shift
fi
targets=(kelvoran kelvoran-data)
[ $micro = 1 ] && targets+=(kv_bench_hot kv_bench_show)
kv_build bench "${targets[@]}" >/dev/null
kv="$build/kelvoran"
data=(--data-dir "$build/data")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The n CPUs this process may use that were idlest over the last half second, comma-separated.
idlest() {
  python3 - "$1" <<'EOF'
import os, sys, time
allowed = sorted(os.sched_getaffinity(0))
def idle():
    out = {}
    for line in open('/proc/stat'):
        f = line.split()
        if f[0].startswith('cpu') and f[0] != 'cpu':
            n = int(f[0][3:])
            out[n] = int(f[4]) + int(f[5])
    return out
a = idle(); time.sleep(0.5); b = idle()
best = sorted(allowed, key=lambda c: b.get(c, 0) - a.get(c, 0), reverse=True)
print(','.join(str(c) for c in best[:int(sys.argv[1])]))
EOF
}

# Runs the command, printing "wall_s cpu_s peak_kb".
measure() {
  /usr/bin/time -f '%e %U %S %M' -o "$scratch/time" "$@" >/dev/null 2>"$scratch/err" || true
  tail -n 1 "$scratch/time" | awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }'
}

# Emulated seconds of a run: the length of its sound, which covers the run to its end.
emulated_seconds() {
  "$kv" "${data[@]}" --headless "$@" --wav "$scratch/len.wav" >/dev/null 2>&1 || true
  python3 -c "import os,sys; print('%.2f' % ((os.path.getsize(sys.argv[1]) - 44) / 4 / 44100))" "$scratch/len.wav"
}

# Root runs the measured processes at the highest priority, so that the rest of a shared
# machine's load takes as little of their cores as it can.
pin=""
priority="normal priority"
if nice -n -20 true 2>/dev/null && [ "$(nice -n -20 nice)" = -20 ]; then
  pin="nice -n -20"
  priority="nice -20"
fi
load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "kelvoran benchmarks: $(nproc) cores, load average $load, $(uname -m), measured at $priority"
printf '%-58s %s\n' "what" "figure"

# The whole show unpaced on one core. A plain headless run has no one to hear the card: it moves
# the card's voices but mixes nothing; "heard" writes the sound to a WAV file, as a recording or
# a window takes it.
for profile in authentic fast; do
  cards="with without"
  [ $profile = authentic ] && cards="with heard without"
  for card in $cards; do
    keys=(--keys 2)
    extra=()
    output=()
    label="$card the card"
    if [ $card = without ]; then
      keys=(--keys enter)
      extra=(--awe-port none)
    elif [ $card = heard ]; then
      output=(--wav "$scratch/heard.wav")
      label="card heard (WAV)"
    fi
    length=$(emulated_seconds --profile $profile "${keys[@]}" "${extra[@]}")
    best=""
    for _ in $(seq "$runs"); do
      cpu=$(idlest 1)
      read -r wall cpu_s peak < <(measure $pin taskset -c "$cpu" "$kv" "${data[@]}" --headless --profile $profile \
        "${keys[@]}" "${extra[@]}" "${output[@]}")
      if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
        best=$wall best_cpu=$cpu_s best_peak=$peak
      fi
    done
    printf '%-58s %s\n' "show unpaced, $profile, $label, 1 core" \
      "$(awk -v l="$length" -v w="$best" -v c="$best_cpu" \
        'BEGIN { printf "%.0fx real time (%.1f s emulated in %.2f s; %.0fx by CPU time)", l / w, l, w, l / c }')"
    [ $profile = authentic ] && [ $card = with ] && headless_peak=$best_peak
  done
done

# A recording of the whole show at 1080 lines on four cores.
cores=$(idlest 4)
read -r wall cpu_s peak < <(measure $pin taskset -c "$cores" "$kv" "${data[@]}" --headless --keys 2 \
  --record "$scratch/show.mp4")
video=$(python3 -c "import re,sys; m=re.search(r'\((\d+):([\d.]+), \d+ frames\)', open(sys.argv[1]).read()); \
print(int(m.group(1)) * 60 + float(m.group(2)) if m else 0)" "$scratch/err")
size=$(stat -c %s "$scratch/show.mp4" 2>/dev/null || echo 0)
rm -f "$scratch/show.mp4"
printf '%-58s %s\n' "recording, 1440x1080 H.264 + AAC, 4 cores ($cores)" \
  "$(awk -v l="$video" -v w="$wall" -v c="$cpu_s" -v s="$size" \
    'BEGIN { printf "%.1fx real time (%.1f s of video in %.1f s, %.1f cores busy, %.0f MB file)", l / w, l, w, c / w, s / 1e6 }')"
record_peak=$peak

# The realtime window under Xvfb (no GPU: SDL's software renderer and the window's own scaling).
# Its CPU time is read from /proc while the show plays, from the window_from-th second for
# window_seconds, so that the start-up (timed below) and the X server are left out.
if command -v xvfb-run >/dev/null; then
  cpu=$(idlest 1)
  SDL_AUDIODRIVER=dummy $pin taskset -c "$cpu" xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    from=$1 seconds=$2
    shift 2
    "$@" --realtime --keys 2 --max-seconds $((from + seconds + 2)) >/dev/null 2>&1 &
    pid=$!
    ticks() { awk "{ print \$14 + \$15 }" /proc/$pid/stat 2>/dev/null || echo 0; }
    peak() { awk "/VmHWM/ { print \$2 }" /proc/$pid/status 2>/dev/null || echo 0; }
    sleep "$from"
    a=$(ticks)
    sleep "$seconds"
    b=$(ticks) p=$(peak)
    wait $pid
    echo "$a $b $p $(getconf CLK_TCK)"' _ "$window_from" "$window_seconds" "$kv" "${data[@]}" \
    >"$scratch/window" 2>/dev/null || true
  read -r ticks_a ticks_b window_peak hz <"$scratch/window" || true
  printf '%-58s %s\n' "realtime window, 960x720 on Xvfb, its ${window_from}-$((window_from + window_seconds)) s" \
    "$(awk -v a="${ticks_a:-0}" -v b="${ticks_b:-0}" -v hz="${hz:-100}" -v s="$window_seconds" \
      'BEGIN { c = (b - a) / hz; printf "%.1f %% of a core (%.2f s of CPU in %d s)", 100 * c / s, c, s }')"
else
  printf '%-58s %s\n' "realtime window on Xvfb" "not measured: xvfb-run is not installed (apt-get install xvfb)"
  window_peak=""
fi

# Start-up: to the first frame headless (the first refresh ends 5.7 ms into emulated time), and
# --help; the median of 21 runs each.
startup() {
  python3 - "$@" <<'EOF'
import subprocess, sys, time
times = []
for _ in range(21):
    t = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append(time.perf_counter() - t)
times.sort()
print('%.1f ms (fastest %.1f ms)' % (1000 * times[len(times) // 2], 1000 * times[0]))
EOF
}
# Not pinned: a process that starts has to wait for the one core it is pinned to.
printf '%-58s %s\n' "start to the first frame, headless" \
  "$(startup $pin "$kv" "${data[@]}" --headless --keys enter --max-seconds 0.006)"
printf '%-58s %s\n' "start to exit, --help" "$(startup $pin "$kv" --help)"
printf '%-58s %s\n' "for comparison: start to exit of /bin/true" "$(startup $pin /bin/true)"

printf '%-58s %s\n' "peak memory" \
  "$(awk -v h="$headless_peak" -v r="$record_peak" -v w="$window_peak" \
    'BEGIN { printf "%.0f MB headless, %.0f MB recording", h / 1024, r / 1024; if (w != "") printf ", %.0f MB window", w / 1024 }')"

if [ $micro = 1 ]; then
  "$build/bench/kv_bench_hot" "$@"
  "$build/bench/kv_bench_show" "$@" 2> >(grep -v -e '^kelvoran: no key left' -e '^kelvoran: answering the sound-card prompt' >&2)
fi
