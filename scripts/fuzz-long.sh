#!/usr/bin/env bash
# Long fuzz runs: every harness at once, one process each under nice, each until it has used
# CPU_SECONDS of processor time (3660 unless given), from an empty corpus and the seed corpus the
# tests wrote; then the table of docs/fuzzing.md from libFuzzer's final stats. Needs
# build-test/fuzz (built by the test command).
#   scripts/fuzz-long.sh [CPU_SECONDS] [OUT_DIR]   runs, then prints the table
#   scripts/fuzz-long.sh --more OUT_DIR [CPU_SECONDS [PARTS]]  tops up runs that used or will use
#                                   less, on their corpora, beside any still running, in PARTS runs
#   scripts/fuzz-long.sh --table OUT_DIR           prints the table of runs already made
source "$(dirname "$0")/lib.sh"
harnesses="cmp fli module logo fonts banks show datagen_check datagen_export"
budget=3660

# A harness's logs: its first run's, then those of the runs that topped it up.
logs() {
  local f
  for f in "$1/$2.log" "$1/$2".more*.log; do
    if [ -f "$f" ]; then echo "$f"; fi
  done
}

# The CPU seconds one run has used: its log's record (user + system), else NAME.cpu beside it (a
# lower bound sampled while it ran, where the record is missing), else, for a run of a budget
# that ended cleanly or still goes, its budget (NAME.moreN.budget).
run_cpu() {
  local log=$1 t
  t=$(awk '/^cpu: /{t += $2 + $3} END {printf "%d", t}' "$log")
  if [ -f "${log%.log}.cpu" ]; then
    t=$(cat "${log%.log}.cpu")
  elif [ "$t" -eq 0 ] && [ -f "${log%.log}.budget" ] && ! grep -qvE '^exit: 0$' <(grep '^exit: ' "$log"); then
    t=$(cat "${log%.log}.budget")
  fi
  echo "$t"
}

# The CPU seconds a harness's runs have used or will use; one started with a wall-time bound and
# still going, what it will have used when that bound ends it.
used() {
  local out=$1 name=$2 total=0 log pid limit
  for log in $(logs "$out" "$name"); do total=$((total + $(run_cpu "$log"))); done
  for pid in $(pgrep -f "^$out/bin/kv_fuzz_$name " || true); do
    tr '\0' '\n' <"/proc/$pid/cmdline" | grep -q '^-close_fd_mask=' && continue
    limit=$(tr '\0' '\n' <"/proc/$pid/cmdline" | sed -nE 's/^-max_total_time=([0-9]+)$/\1/p')
    total=$((total + $(ps -o etimes=,times= -p "$pid" | awk -v l="${limit:-0}" '{printf "%d", ($1 > 0 ? $2 * l / $1 : 0)}')))
  done
  echo "$total"
}

# 1234567 as 1 234 567.
group() { echo "$1" | sed -E ':a; s/([0-9])([0-9]{3})($| )/\1 \2\3/; ta'; }

table() {
  local out=$1
  echo "| harness | CPU time | inputs run | inputs per CPU second | coverage (edges / features) | corpus | largest input: of the corpus / found (bytes) | findings |"
  echo "|---|---:|---:|---:|---:|---:|---:|---|"
  for name in $harnesses; do
    local log=$out/$name.log all
    [ -f "$log" ] || continue
    all=$(logs "$out" "$name")
    # Each run's last status line names its coverage (the larger is shown: a run that tops up
    # starts from the corpus so far) and, at its last new input, the corpus's largest (L: this
    # one's size/the largest); every run's final stats count its inputs. Found: the largest input
    # that added coverage (a NEW line's size), also where a smaller one with the same coverage
    # replaced it later.
    local cov=0 ft=0 corpus runs cpu rate top=0 largest=0 findings bad f c
    for f in $all; do
      c=$(sed -nE 's|^#[0-9]+[[:space:]]+NEW .* L: ([0-9]+)/.*|\1|p' "$f" | sort -n | tail -1)
      [ -n "$c" ] && [ "$c" -gt "$largest" ] && largest=$c
      c=$(grep -E '^#[0-9]+.*cov: ' "$f" | tail -1 | sed -E 's/.* cov: ([0-9]+) ft: ([0-9]+).*/\1 \2/' || true)
      [ -n "$c" ] && [ "${c% *}" -gt "$cov" ] && cov=${c% *} && ft=${c#* }
      c=$(grep -oE ' L: [0-9]+/[0-9]+ ' "$f" | tail -1 | sed -E 's|.*/([0-9]+) |\1|' || true)
      [ -n "$c" ] && [ "$c" -gt "$top" ] && top=$c
    done
    corpus=$(find "$out/corpus/$name" -type f | wc -l)
    runs=$(cat $all | awk '/^stat::number_of_executed_units:/{n += $2} END {printf "%d", n}')
    cpu=0
    for f in $all; do cpu=$((cpu + $(run_cpu "$f"))); done
    rate=$(awk -v n="$runs" -v t="$cpu" 'BEGIN {r = t > 0 ? n / t : 0; printf(r < 10 ? "%.1f" : "%d", r)}')
    findings=$(find "$out/artifacts" \( -name "$name-crash-*" -o -name "$name-leak-*" -o -name "$name-timeout-*" \
      -o -name "$name-oom-*" \) | wc -l)
    # 72 is libFuzzer's exit when stopped by SIGINT (by the watcher, or by hand): not a finding.
    bad=$(cat $all | awk '/^exit: / && $2 != 0 && $2 != 72 {n++} END {print n + 0}')
    if [ "$bad" -eq 0 ] && [ "$findings" -eq 0 ]; then
      findings=none
    else
      findings="$findings (see $log)"
    fi
    printf '| `%s` | %d min | %s | %s | %s / %s | %s | %s / %s | %s |\n' "$name" $((cpu / 60)) \
      "$(group "$runs")" "$rate" "$cov" "$ft" "$corpus" "$(group "$top")" "$(group "${largest:-0}")" "$findings"
  done
}

# One run of a harness on its corpus until it has used `cpu` more seconds of processor time,
# logged to `log` (the program's own messages on stdout left out). libFuzzer's own bound is
# wall time, so a watcher stops it with SIGINT, after which it prints its final stats and exits
# with 72: a clean end here.
segment() {
  local name=$1 cpu=$2 log=$3 pid ticks t rc stopped=0
  ticks=$(getconf CLK_TCK)
  {
    echo "$cpu" >"${log%.log}.budget"
    nice -n 19 "$out/bin/kv_fuzz_$name" -max_total_time=$((cpu * 4)) -timeout=300 -rss_limit_mb=4096 \
      -print_final_stats=1 -close_fd_mask=1 -artifact_prefix="$out/artifacts/$name-" \
      "$out/corpus/$name" "$out/seeds/$name" &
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
    # The children's user and system seconds: the harness's, and the watcher's few (`times`
    # straight to a file: in a pipeline it would run in a copy of the shell, with no children).
    times >"$log.times"
    tail -1 "$log.times" | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); print "cpu: " u[1] * 60 + u[2], s[1] * 60 + s[2] }'
    rm -f "$log.times"
  } >"$log" 2>&1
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
    budget=${3:-$budget}
    parts=${4:-1}
    ;;
  *)
    budget=${1:-$budget}
    out=${2:-$(kv_build_dir test)/fuzz-long}
    ;;
esac
fuzz=$(kv_build_dir test)/fuzz
export KV_FUZZ_DATA=$out/bin/kelvoran.dat
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1
if [ "$mode" = run ]; then
  [ -x "$fuzz/fuzz/kv_fuzz_show" ] && [ -d "$fuzz/seeds" ] && [ -f "$(kv_build_dir test)/data/kelvoran.dat" ] || {
    echo "fuzz-long: no harnesses in $fuzz (run scripts/test.sh first)" >&2
    exit 1
  }
  rm -rf "$out"
  mkdir -p "$out/bin" "$out/artifacts"
  # Copies of the harnesses, their seeds and the data file, so that a rebuild during the runs
  # leaves them alone.
  for name in $harnesses; do cp "$fuzz/fuzz/kv_fuzz_$name" "$out/bin/"; done
  cp -r "$fuzz/seeds" "$out/seeds"
  cp "$(kv_build_dir test)/data/kelvoran.dat" "$out/bin/"
  echo "started $(date -u +%H:%M) UTC, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)" >"$out/started"
fi
parts=${parts:-1}
for name in $harnesses; do
  mkdir -p "$out/corpus/$name"
  left=$((budget - $(used "$out" "$name")))
  # In `parts` runs side by side, to take more of a busy machine.
  for ((part = 0; part < parts && left > 0; ++part)); do
    log=$out/$name.log
    [ -f "$log" ] && log=$out/$name.more$(($(logs "$out" "$name" | wc -l))).log
    : >"$log"
    segment "$name" $(((left + parts - 1) / parts)) "$log" &
  done
done
wait
table "$out"
