#!/usr/bin/env bash
# Builds the suite with its tests (AddressSanitizer and UndefinedBehaviorSanitizer, warnings as
# errors) into build-test/ and runs every test headless. Extra arguments go to ctest (-L core ...).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
source scripts/compiler_cache.sh
# A unity build, each target's sources compiled as one file: the headers, templates and inline
# code they share are compiled once a target instead of once a source, which almost halves the
# build's time (the sanitizers' -O0 code generation is most of it).
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSUITE_SANITIZE=ON -DSUITE_WERROR=ON \
  -DSUITE_TESTS=ON -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 "${cache_flags[@]}" >/dev/null
cmake --build build-test
export QT_QPA_PLATFORM=offscreen
cd build-test
# Two tests more than cores: many tests wait for a while (media played at its own speed, a
# program's window to come up), and their cores then serve the others.
ctest --output-on-failure -j "$(( $(nproc) + 2 ))" "$@"
