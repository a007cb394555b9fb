# The set-up every script shares (sourced): strict mode, the tree's root, the parallel jobs
# (KV_JOBS, default: the CPUs this process may use), and builds from the CMake presets of
# CMakePresets.json, each in its own build directory.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${KV_JOBS:-$(nproc)}

# Installs what is missing of scripts/packages.txt (as root), or says what to install.
kv_deps() { "$root/scripts/deps.sh"; }

# The build directory of a preset.
kv_build_dir() {
  case "$1" in
    dev) echo "$root/build" ;;
    *) echo "$root/build-$1" ;;
  esac
}

# kv_build PRESET [TARGET...]: configures the preset and builds the targets (everything without).
kv_build() {
  local preset=$1
  shift
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  (cd "$root" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs" "${targets[@]}")
}
