#!/usr/bin/env bash
# Builds the web page into build-web/site (the show as WebAssembly, with the data file beside it)
# and serves it on 127.0.0.1. --build-only stops after the build. KV_WEB_PORT sets the port
# (default 8086), KV_JOBS the parallel build jobs.
source "$(dirname "$0")/lib.sh"
kv_deps
# The data file comes from the native generator.
native=$(kv_build_dir release)
kv_build release kelvoran-data
kv_build web
site="$(kv_build_dir web)/site"
cp "$native/data/kelvoran.dat" "$site/kelvoran.dat"
[ "${1:-}" = --build-only ] && { echo "built $site"; exit 0; }
exec python3 "$root/web/serve.py" "$site" --port "${KV_WEB_PORT:-8086}"
