#!/usr/bin/env bash
# The whole-process comparison table: every pair of bench/compare/ in one
# run, as a user runs the programs, with the ratios against each target.
#   PDF side   write-over export of 500 pages vs qpdf; render vs pdftoppm
#   fonts      sale-flyer PDF vs LibreOffice Draw's; template 1 against 40 ms
#   model      package save vs zip -0; package open of 1,000 pages
#   output     PNG at 300 dpi vs pdftoppm; merge of 1,000 records onto sheets
#   window     start to first frame under Xvfb (only with WINDOW=1)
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
section "Pictures, sheets and merge"
bash "$here/compare/output.sh" "$build" "$runs"
if [ "${WINDOW:-0}" = 1 ]; then
  section "Window"
  bash "$here/compare/window.sh" "$build" "$runs"
fi
