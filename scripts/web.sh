#!/usr/bin/env bash
# Builds the web page into build-web/site (the show as WebAssembly, with the data file beside it)
# and serves it on 127.0.0.1. --build-only stops after the build; --bundle DIR writes the page's
# files alone into DIR, a folder any static web server serves as it is. KV_WEB_PORT sets the port
# (default 8086), KV_JOBS the parallel build jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bundle=
case "${1:-}" in
  --bundle)
    [ -n "${2:-}" ] || { echo "usage: scripts/web.sh [--build-only | --bundle DIR]" >&2; exit 64; }
    bundle=$2 ;;
  --build-only | "") ;;
  *) echo "usage: scripts/web.sh [--build-only | --bundle DIR]" >&2; exit 64 ;;
esac
"$root/scripts/deps.sh"
jobs=${KV_JOBS:-$(nproc)}
# The data file comes from the native generator.
native="$root/build-release"
cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$native" -j "$jobs" --target kelvoran-data
export NODE_PATH=/usr/share/nodejs
cd "$root"
cmake --preset web >/dev/null
cmake --build "$root/build-web" -j "$jobs"
site="$root/build-web/site"
cp "$native/data/kelvoran.dat" "$site/kelvoran.dat"
if [ -n "$bundle" ]; then
  exec "$root/web/bundle.sh" "$root/build-web" "$bundle"
fi
[ "${1:-}" = --build-only ] && { echo "built $site"; exit 0; }
exec python3 "$root/web/serve.py" "$site" --port "${KV_WEB_PORT:-8086}"
