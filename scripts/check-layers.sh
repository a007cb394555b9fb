#!/usr/bin/env bash
# Fails when a file of src/, web/, fuzz/ or bench/ includes a header of src/ (quoted or angled)
# against the layer direction (cmake/layers.cmake), or
# datagen one of the program's other than the song player; prints each such include.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -DKV_ROOT="$root" -P "$root/cmake/check_layers.cmake"
