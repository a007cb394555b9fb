#!/usr/bin/env bash
# Counts the show's flashes per scene for photosensitive viewers (kelvoran-flashes: pairs of
# opposing luminance changes of a tenth of full brightness over a quarter of the screen; more than
# three in a second is hazardous) and writes the table into the README between its markers. The
# run is unpaced, so the table is the same every time; the test suite checks the README's.
# Builds optimised into build-release/, as the play command does.
source "$(dirname "$0")/lib.sh"
kv_deps
build=$(kv_build_dir release)
kv_build release kelvoran-flashes kelvoran-data >/dev/null
table=$(mktemp)
trap 'rm -f "$table"' EXIT
"$build/tools/flashes/kelvoran-flashes" "$build/data" >"$table" 2> >(grep -v '^kelvoran: ' >&2)
readme="$root/README.md"
grep -q '^<!-- flashes: scripts/flashes.sh -->$' "$readme" || { echo "flashes: no table markers in $readme" >&2; exit 1; }
awk -v table="$table" '
  /^<!-- flashes: scripts\/flashes.sh -->$/ { print; while ((getline line < table) > 0) print line; skip = 1; next }
  /^<!-- end of flashes -->$/ { skip = 0 }
  !skip { print }
' "$readme" >"$readme.new"
mv "$readme.new" "$readme"
cat "$table"
