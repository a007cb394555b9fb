#!/usr/bin/env bash
# The whole test suite from a fresh checkout: installs what is missing, builds everything with
# AddressSanitizer and UBSan (the data file included), and runs every test.
# KV_JOBS sets the parallel build and test jobs (default: the CPUs this process may use).
# The tests carry a label per layer (ctest -L host, -L music, ...; ctest --print-labels).
source "$(dirname "$0")/lib.sh"
kv_deps
"$root/scripts/check-format.sh"
"$root/scripts/check-layers.sh"
kv_build test
cd "$root"
ctest --preset test -j "$jobs"
