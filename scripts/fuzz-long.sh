#!/usr/bin/env bash
# Long fuzz runs: every harness at once, one process each under nice, each until it has used
# CPU_SECONDS of processor time (3660 unless given), from an empty corpus and the seed corpus the
# tests wrote; then the table of docs/fuzzing.md from libFuzzer's final stats. Needs
# build-test/fuzz (built by the test command).
#   scripts/fuzz-long.sh [CPU_SECONDS] [OUT_DIR]   runs, then prints the table
#   scripts/fuzz-long.sh --more OUT_DIR            tops up runs that used less, on their corpora
#   scripts/fuzz-long.sh --table OUT_DIR           prints the table of runs already made
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
harnesses="cmp fli module logo fonts banks show datagen_check datagen_export"
budget=3660

# The CPU seconds the runs in a log have used (user + system, from the lines `segment` writes).
used() {
  if [ -f "$1" ]; then awk '/^cpu: /{t += $2 + $3} END {printf "%d", t}' "$1"; else echo 0; fi
}

table() {
  local out=$1
  echo "| harness | CPU time | inputs run | inputs per CPU second | coverage (edges / features) | corpus | largest input: of the corpus / found (bytes) | findings |"
  echo "|---|---:|---:|---:|---:|---:|---:|---|"
  for name in $harnesses; do
    local log=$out/$name.log
    [ -f "$log" ] || continue
    # The last status line names the coverage, the last new input the corpus's largest (L: this
    # one's size/the largest); every run's final stats count its inputs. Found: the largest input
    # libFuzzer wrote to the corpus directory, seeds left out.
    local cov ft corpus runs cpu rate top largest findings
    cov=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 | sed -E 's/.* cov: ([0-9]+).*/\1/')
    ft=$(grep -E '^#[0-9]+.*ft: ' "$log" | tail -1 | sed -E 's/.* ft: ([0-9]+).*/\1/')
    corpus=$(find "$out/corpus/$name" -type f | wc -l)
    runs=$(awk '/^stat::number_of_executed_units:/{n += $2} END {printf "%d", n}' "$log")
    cpu=$(used "$log")
    rate=$(awk -v n="$runs" -v t="$cpu" 'BEGIN {r = t > 0 ? n / t : 0; printf(r < 10 ? "%.1f" : "%d", r)}')
    top=$(grep -oE ' L: [0-9]+/[0-9]+ ' "$log" | tail -1 | sed -E 's|.*/([0-9]+) |\1|')
    largest=$(find "$out/corpus/$name" -type f -printf '%s\n' | sort -n | tail -1)
    findings=$(find "$out/artifacts" \( -name "$name-crash-*" -o -name "$name-leak-*" -o -name "$name-timeout-*" \
      -o -name "$name-oom-*" \) | wc -l)
    if ! grep -qvE '^exit: 0$' <(grep '^exit: ' "$log") && [ "$findings" -eq 0 ]; then
      findings=none
    else
      findings="$findings (see $log)"
    fi
    printf '| `%s` | %d min | %s | %s | %s / %s | %s | %s / %s | %s |\n' "$name" $((cpu / 60)) \
      "$(printf "%'d" "$runs" | tr , ' ')" "$rate" "${cov:-?}" "${ft:-?}" "$corpus" \
      "$(printf "%'d" "${top:-0}" | tr , ' ')" "$(printf "%'d" "${largest:-0}" | tr , ' ')" "$findings"
  done
}

# One run of a harness on its corpus until it has used `cpu` more seconds of processor time,
# appended to its log (the program's own messages on stdout left out). libFuzzer's own bound is
# wall time, so a watcher stops it with SIGINT, after which it prints its final stats and exits
# with 72: a clean end here.
segment() {
  local name=$1 cpu=$2 pid ticks t rc stopped=0
  ticks=$(getconf CLK_TCK)
  {
    nice -n 19 "$out/bin/kv_fuzz_$name" -max_total_time=$((cpu * 4)) -timeout=300 -rss_limit_mb=4096 \
      -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$out/artifacts/$name-" \
      "$out/corpus/$name" "$fuzz/seeds/$name" &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
      sleep 5
      t=$(awk -v hz="$ticks" '{printf "%d", ($14 + $15) / hz}' "/proc/$pid/stat" 2>/dev/null || echo 0)
      if [ "$t" -ge "$cpu" ]; then
        stopped=1
        kill -INT "$pid" 2>/dev/null || true
        break
      fi
    done
    set +e
    wait "$pid"
    rc=$?
    set -e
    [ "$stopped" = 1 ] && [ "$rc" = 72 ] && rc=0
    echo "exit: $rc"
    # The children's user and system seconds: the harness's, and the watcher's few.
    times | tail -1 | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); print "cpu: " u[1] * 60 + u[2], s[1] * 60 + s[2] }'
  } >>"$out/$name.log" 2>&1
}

mode=run
case "${1:-}" in
  --table)
    table "$2"
    exit 0
    ;;
  --more)
    mode=more
    out=$2
    ;;
  *)
    budget=${1:-$budget}
    out=${2:-$root/build-test/fuzz-long}
    ;;
esac
fuzz=$root/build-test/fuzz
export KV_FUZZ_DATA=$root/build-test/data/kelvoran.dat
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
if [ "$mode" = run ]; then
  [ -x "$fuzz/fuzz/kv_fuzz_show" ] && [ -d "$fuzz/seeds" ] || {
    echo "fuzz-long: no harnesses in $fuzz (run scripts/test.sh first)" >&2
    exit 1
  }
  rm -rf "$out"
  mkdir -p "$out/bin" "$out/artifacts"
  # Copies of the harnesses, so that a rebuild during the runs leaves them alone.
  for name in $harnesses; do cp "$fuzz/fuzz/kv_fuzz_$name" "$out/bin/"; done
  echo "started $(date -u +%H:%M) UTC, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)" >"$out/started"
fi
for name in $harnesses; do
  mkdir -p "$out/corpus/$name"
  left=$((budget - $(used "$out/$name.log")))
  if [ "$left" -gt 0 ]; then segment "$name" "$left" & fi
done
wait
table "$out"
