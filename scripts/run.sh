#!/usr/bin/env bash
# Sets up the machine, builds, and opens the editor with the sale flyer.
# Without a display it says so and makes the flyer with the command-line tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
mkdir -p out
./build/hanamori-cli template 1 out/sale-flyer.hmly
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: making the sale flyer with hanamori-cli instead (out/sale-flyer.hmly, out/sale-flyer.pdf)."
  ./build/hanamori-cli template 1 out/sale-flyer.pdf
  ./build/hanamori-cli check out/sale-flyer.hmly
  exit 0
fi
exec ./build/hanamori-layout out/sale-flyer.hmly
