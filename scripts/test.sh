#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test; then the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/sanitize.sh) and a short run of every fuzz target (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure -j2)
bash scripts/sanitize.sh
bash scripts/fuzz.sh 30
