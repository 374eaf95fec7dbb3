#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test; then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/sanitize.sh) and a short run of every fuzz target (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
source scripts/jobs.sh
(cd build && ctest --output-on-failure -j"$HM_TEST_JOBS")
bash scripts/sanitize.sh
bash scripts/fuzz.sh 30
