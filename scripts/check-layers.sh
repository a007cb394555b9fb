#!/usr/bin/env bash
# Fails when a file of src/ includes a header against the layer direction (cmake/layers.cmake), or
# datagen one of the program's; prints each such include.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -DKV_ROOT="$root" -P "$root/cmake/check_layers.cmake"
