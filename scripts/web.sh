#!/usr/bin/env bash
# Builds the web page into build-web/site (the show as WebAssembly, with the data file beside it)
# and serves it on 127.0.0.1. --build-only stops after the build; --bundle DIR writes the page's
# files alone into DIR, a folder any static web server serves as it is. KV_WEB_PORT sets the port
# (default 8086), KV_JOBS the parallel build jobs.
source "$(dirname "$0")/lib.sh"
usage() { echo "usage: scripts/web.sh [--build-only | --bundle DIR]" >&2; exit 64; }
bundle=
case "${1:-}" in
  --bundle) [ -n "${2:-}" ] || usage; bundle=$2 ;;
  --build-only | "") ;;
  *) usage ;;
esac
kv_deps
# The data file comes from the native generator.
native=$(kv_build_dir release)
kv_build release kelvoran-data
kv_build web
site="$(kv_build_dir web)/site"
cp "$native/data/kelvoran.dat" "$site/kelvoran.dat"
[ -n "$bundle" ] && exec "$root/web/bundle.sh" "$(kv_build_dir web)" "$bundle"
[ "${1:-}" = --build-only ] && { echo "built $site"; exit 0; }
exec python3 "$root/web/serve.py" "$site" --port "${KV_WEB_PORT:-8086}"
