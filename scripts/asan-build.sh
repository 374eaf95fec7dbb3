#!/usr/bin/env bash
# Configures and builds build-asan/: the engine, the command-line tool, their
# tests and the fuzz targets, compiled once by clang with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage. scripts/sanitize.sh
# runs the tests there and scripts/fuzz.sh the fuzz targets, so one
# instrumented build serves both.
#
#   scripts/asan-build.sh [TARGET...]     default: everything
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
source scripts/jobs.sh
CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo "${line_tables[@]}" \
  -DHM_SANITIZE=ON -DHM_FUZZ=ON -DHM_BUILD_WINDOW=OFF -DHM_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
# Builds wait for other heavy jobs on a shared machine. A caller that
# already holds the lock names another file here.
lock=${HM_HEAVY_LOCK:-/tmp/hm-heavy.lock}
args=()
for t in "$@"; do args+=(--target "$t"); done
flock "$lock" cmake --build build-asan -j"$HM_JOBS" "${args[@]}"
