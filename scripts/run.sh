#!/usr/bin/env bash
# Sets up the machine, builds, and makes the sale-flyer template into a
# package and a print-ready PDF in out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
mkdir -p out
./build/hanamori-cli template 1 out/sale-flyer.hmly
./build/hanamori-cli template 1 out/sale-flyer.pdf
./build/hanamori-cli check out/sale-flyer.hmly
