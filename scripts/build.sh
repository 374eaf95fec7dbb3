#!/usr/bin/env bash
# Configures and builds into build/, with as many jobs as the machine's cores
# and memory take (scripts/jobs.sh; HM_JOBS overrides).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
source scripts/jobs.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${line_tables[@]}" "${launcher[@]}" >/dev/null
cmake --build build -j"$HM_JOBS"
