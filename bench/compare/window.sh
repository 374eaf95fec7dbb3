#!/usr/bin/env bash
# Start to first frame of the window, whole process, under Xvfb: the program
# starts with the sale flyer, draws one frame and ends (HM_EXIT_AFTER_FIRST_FRAME).
# Usage: bench/compare/window.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
runs=${2:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/hanamori-cli" template 1 "$work/flyer.hmly" >/dev/null
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  build=$1; work=$2; runs=$3
  for i in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" env HM_EXIT_AFTER_FIRST_FRAME=1 GSETTINGS_BACKEND=memory \
      "$build/hanamori-layout" "$work/flyer.hmly" 2>>"$work/times" >/dev/null
  done' _ "$build" "$work" "$runs"
sort -n "$work/times" | awk -v n="$runs" '
  { t[NR] = $1; m[NR] = $2 }
  END { printf "start to first frame (whole process, median of %d): %.0f ms, peak %.0f MB\n", n, t[int((n + 1) / 2)] * 1000, m[int((n + 1) / 2)] / 1024 }'
