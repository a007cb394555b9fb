#!/usr/bin/env bash
# Rewrites tests/goldens.txt from the show as it now plays: the frame hashes at its moments and
# of every second of every scene (with and without music), the scene logs, the data file's
# SHA-256, the show's WAV and each scene's sound (see docs/developing.md). Commit the result with
# a message that says why the show changed. Builds optimised into build-goldens/ (the goldens do
# not depend on how the program is built; the test command checks them with its own build).
source "$(dirname "$0")/lib.sh"
kv_deps
build=$(kv_build_dir goldens)
kv_build goldens kv_tests kelvoran kelvoran-data
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
KV_UPDATE_GOLDENS=1 "$build/tests/kv_tests" --gtest_filter='Goldens.*' --gtest_brief=1
cd "$root"
git --no-pager diff --stat -- tests/goldens.txt || true
