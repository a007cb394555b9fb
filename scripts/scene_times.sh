#!/usr/bin/env bash
# Prints how long every scene of the show lasts in emulated time on each cost profile, as a
# Markdown table: the show is played headless and unpaced once per profile, with music (the
# card at 220h answering the prompt), and timed by its scene log and frame log.
# Usage: scripts/scene_times.sh [KELVORAN [PROFILE...]]
#   KELVORAN  the launcher to use (default: build-release/kelvoran, built like play.sh does)
#   PROFILE   the profiles to compare (default: authentic fast)
# Extra launcher options can be passed in KV_ARGS (for example KV_ARGS="--awe-port none").
source "$(dirname "$0")/lib.sh"
kelvoran=${1:-}
if [ -z "$kelvoran" ]; then
  kv_build release >/dev/null
  kelvoran="$(kv_build_dir release)/kelvoran"
fi
shift || true
profiles=("$@")
[ ${#profiles[@]} -gt 0 ] || profiles=(authentic fast)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for p in "${profiles[@]}"; do
  # shellcheck disable=SC2086
  "$kelvoran" --headless --profile "$p" --scene-log "$work/$p.scenes" \
    --frame-log "$work/$p.frames" ${KV_ARGS:-} >/dev/null 2>"$work/$p.err" || {
    echo "scene_times: the run on profile $p failed:" >&2
    cat "$work/$p.err" >&2
    exit 1
  }
  # The run ends with the last latched frame (the exit report's fade-in).
  tail -n 1 "$work/$p.frames" | awk '{print $1, "End"}' >>"$work/$p.scenes"
done

# One column per profile: the loading, every scene, the closing screen and exit report, the total.
awk -v profiles="${profiles[*]}" '
  BEGIN { n = split(profiles, prof, " ") }
  FNR == 1 { f++ }
  {
    t[f, FNR] = $1; name[FNR] = $2; rows[f] = FNR
  }
  END {
    printf "| # | part |"
    for (i = 1; i <= n; i++) printf " `%s` (s) |", prof[i]
    printf "\n|---:|---|"
    for (i = 1; i <= n; i++) printf "---:|"
    printf "\n| | loading (to the first scene) |"
    for (i = 1; i <= n; i++) printf " %.2f |", t[i, 1]
    printf "\n"
    for (r = 1; r < rows[1]; r++) {
      label = name[r] == "Shutdown" ? "closing screen and exit report" : name[r]
      printf "| %s | %s |", (name[r] == "Shutdown" ? "" : r), label
      for (i = 1; i <= n; i++) printf " %.2f |", t[i, r + 1] - t[i, r]
      printf "\n"
    }
    printf "| | whole run |"
    for (i = 1; i <= n; i++) printf " %.2f |", t[i, rows[i]]
    printf "\n"
  }' $(for p in "${profiles[@]}"; do echo "$work/$p.scenes"; done)
