#!/usr/bin/env bash
# The whole-process comparison table: every pair of bench/compare/ in one
# run, as a user runs the programs, with the ratios against each target.
#   PDF side   write-over export of 500 pages vs qpdf; render vs pdftoppm
#   fonts      sale-flyer PDF vs LibreOffice Draw's; template 1 against 40 ms
#   model      package save vs zip -0; package open of 1,000 pages
#   scans      write-over of a 200-page scan vs qpdf; open-pdf, pictures and
#              opening them vs zip -6 / unzip -p
#   output     PNG at 300 dpi vs pdftoppm; merge of 1,000 records onto sheets
#   window     start to first complete frame vs a minimal SDL2 + OpenGL
#              window, and 10 s of idle CPU, under Xvfb (only with WINDOW=1)
# Builds nothing: build first (scripts/build.sh). Run it on a quiet machine.
# usage: bench/compare.sh [BUILD_DIR] [RUNS]     (default: build, 7 runs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-7}
[ -x "$build/hanamori-cli" ] || { echo "no hanamori-cli in $build: build first" >&2; exit 2; }

section() { printf '\n== %s ==\n' "$1"; }

section "PDF export and render"
bash "$here/compare/pdf.sh" "$build" "$runs"
section "Fonts and the sale flyer"
bash "$here/compare/fonts.sh" "$build" "$runs"
section "Packages"
bash "$here/compare/model.sh" "$build" "$runs"
section "Large scans and pictures"
bash "$here/compare/writeover.sh" "$build" "" "$runs"

section "Pictures, sheets and merge"
bash "$here/compare/output.sh" "$build" "$runs"
if [ "${WINDOW:-0}" = 1 ]; then
  section "Window"
  bash "$here/compare/window.sh" "$build" "$runs"
  bash "$here/compare/idle.sh" "$build"
fi
