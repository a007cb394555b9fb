#!/usr/bin/env bash
# Long fuzz runs: every harness at once, one core each under nice, for SECONDS of wall time (3720
# unless given), each from an empty corpus and the seed corpus the tests wrote; then the table of
# docs/fuzzing.md from libFuzzer's final stats. Needs build-test/fuzz (built by the test command).
#   scripts/fuzz-long.sh [SECONDS] [OUT_DIR]     runs, then prints the table
#   scripts/fuzz-long.sh --table OUT_DIR         prints the table of runs already made
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
harnesses="cmp fli module logo fonts banks show datagen_check datagen_export"

table() {
  local out=$1
  echo "| harness | CPU time | inputs run | inputs/s | coverage (edges / features) | corpus | largest new input | findings |"
  echo "|---|---:|---:|---:|---:|---:|---:|---|"
  for name in $harnesses; do
    local log=$out/$name.log
    [ -f "$log" ] || continue
    # The last status line names coverage and corpus; the final stats count the inputs; the
    # shell's `times` after the run gives its CPU time (user + system, in minutes).
    local cov ft corpus runs rate cpu largest findings
    cov=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 | sed -E 's/.* cov: ([0-9]+).*/\1/')
    ft=$(grep -E '^#[0-9]+.*ft: ' "$log" | tail -1 | sed -E 's/.* ft: ([0-9]+).*/\1/')
    corpus=$(find "$out/corpus/$name" -type f | wc -l)
    runs=$(sed -nE 's/^stat::number_of_executed_units: ([0-9]+)/\1/p' "$log" | tail -1)
    rate=$(sed -nE 's/^stat::average_exec_per_sec: +([0-9]+)/\1/p' "$log" | tail -1)
    cpu=$(awk '/^cpu: /{printf "%d", ($2 + $3) / 60}' "$log")
    largest=$(find "$out/corpus/$name" -type f -printf '%s\n' | sort -n | tail -1)
    findings=$(find "$out/artifacts" -name "$name-crash-*" -o -name "$name-leak-*" -o -name "$name-timeout-*" \
      -o -name "$name-oom-*" | wc -l)
    if grep -q '^exit: 0$' "$log" && [ "$findings" -eq 0 ]; then findings=none; else findings="$findings (see $log)"; fi
    printf '| `%s` | %s min | %s | %s | %s / %s | %s | %s | %s |\n' "$name" "${cpu:-?}" \
      "$(printf "%'d" "${runs:-0}" | tr , ' ')" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$corpus" \
      "$(printf "%'d" "${largest:-0}" | tr , ' ')" "$findings"
  done
}

if [ "${1:-}" = --table ]; then
  table "$2"
  exit 0
fi
seconds=${1:-3720}
out=${2:-$root/build-test/fuzz-long}
fuzz=$root/build-test/fuzz
data=$root/build-test/data/kelvoran.dat
[ -x "$fuzz/fuzz/kv_fuzz_show" ] && [ -d "$fuzz/seeds" ] || {
  echo "fuzz-long: no harnesses in $fuzz (run scripts/test.sh first)" >&2
  exit 1
}
rm -rf "$out"
mkdir -p "$out/bin" "$out/artifacts"
# Copies of the harnesses, so that a rebuild during the runs leaves them alone.
for name in $harnesses; do cp "$fuzz/fuzz/kv_fuzz_$name" "$out/bin/"; done
echo "started $(date -u +%H:%M) UTC, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)" >"$out/started"
export KV_FUZZ_DATA=$data ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
for name in $harnesses; do
  mkdir -p "$out/corpus/$name"
  (
    set +e
    nice -n 19 "$out/bin/kv_fuzz_$name" -max_total_time="$seconds" -timeout=300 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$out/artifacts/$name-" "$out/corpus/$name" "$fuzz/seeds/$name"
    echo "exit: $?"
    # The children's user and system seconds.
    times | tail -1 | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); print "cpu: " u[1] * 60 + u[2], s[1] * 60 + s[2] }'
  ) >"$out/$name.log" 2>&1 &
done
wait
table "$out"
