#!/usr/bin/env bash
# Builds the suite with its tests (AddressSanitizer and UndefinedBehaviorSanitizer, warnings as
# errors) into build-test/ and runs every test headless. Extra arguments go to ctest (-L core ...).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
source scripts/compiler_cache.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=ON -DSUITE_WERROR=ON \
  -DSUITE_TESTS=ON "${cache_flags[@]}" >/dev/null
cmake --build build-test
export QT_QPA_PLATFORM=offscreen
cd build-test
# Two tests more than cores: many tests wait for a while (media played at its own speed, a
# program's window to come up), and their cores then serve the others.
ctest --output-on-failure -j "$(( $(nproc) + 2 ))" "$@"
