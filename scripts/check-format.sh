#!/usr/bin/env bash
# Fails when a C++ file of the tree is not formatted as .clang-format says (prints the files), or
# when the web page's scripts do not pass its linter (eslint, pinned in web/package.json and
# installed into web/node_modules from the npm registry when missing or out of date).
# With --fix, formats the C++ files in place.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tools tests fuzz bench -name '*.cpp' -o -name '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -ne 0 ]; then
  echo "Not formatted (run scripts/check-format.sh --fix):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
if [ ! -x web/node_modules/.bin/eslint ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  npm ci --prefix web --no-audit --no-fund --loglevel=error >/dev/null
fi
(cd web && node_modules/.bin/eslint --max-warnings 0 .)
