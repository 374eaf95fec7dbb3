#!/usr/bin/env bash
# Frames per second while an object is dragged on a crowded page, whole
# process under Xvfb (llvmpipe) at 1280 x 800: the editor opens a page of N
# objects (crowded_page.py), fitted to the window; xdotool presses on the
# page and drags back and forth for some seconds, faster than the frames
# come. Every presented frame is counted (swap_counter.c through LD_PRELOAD);
# the rate is the frames presented during the drag over its length. With a
# second build folder both run, one after the other, in the same X server.
# Usage: bench/compare/drag.sh BUILD_DIR [OLD_BUILD_DIR] [N] [SECONDS] [ZOOM_STEPS]
# ZOOM_STEPS wheel steps in about the page's centre first (0: fitted).
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [OLD_BUILD_DIR] [N] [SECONDS] [ZOOM_STEPS]}" && pwd)
old=${2:-}
[ -n "$old" ] && old=$(cd "$old" && pwd)
n=${3:-10000}
seconds=${4:-6}
zoom_steps=${5:-0}
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xdotool python3 cc; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/crowded_page.py" "$work/crowded.hmly" "$n"
cc -O2 -shared -fPIC -o "$work/swap_counter.so" "$here/swap_counter.c" -ldl

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  work=$1; seconds=$2; zoom_steps=$3; shift 3
  now() { python3 -c "import time; print(f\"{time.monotonic():.6f}\")"; }
  for b in "$@"; do
    [ -n "$b" ] || continue
    log=$work/swaps.$RANDOM
    HOME=$work GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1 HM_SWAP_LOG=$log \
      LD_PRELOAD=$work/swap_counter.so "$b/hanamori-layout" "$work/crowded.hmly" >/dev/null 2>&1 &
    pid=$!
    xdotool search --sync --onlyvisible --pid "$pid" >/dev/null
    sleep 4
    xdotool mousemove 640 450
    for _ in $(seq "$zoom_steps"); do xdotool click 4; sleep 0.3; done
    sleep 1
    # Steps of 2 pixels, 40 one way and 40 back, a few milliseconds apart.
    steps=()
    for i in $(seq 40); do steps+=(mousemove_relative -- 2 1 sleep 0.002); done
    for i in $(seq 40); do steps+=(mousemove_relative -- -2 -1 sleep 0.002); done
    xdotool mousedown 1
    xdotool mousemove_relative -- 8 0
    sleep 0.3
    t0=$(now)
    end=$(python3 -c "print($t0 + $seconds)")
    while python3 -c "import sys, time; sys.exit(time.monotonic() >= $end)"; do xdotool "${steps[@]}"; done
    t1=$(now)
    xdotool mouseup 1
    sleep 1
    kill -9 "$pid"; wait "$pid" 2>/dev/null || true
    awk -v a="$t0" -v z="$t1" -v b="$b" "\$1 >= a && \$1 <= z { c++ }
      END { printf \"%-40s %5.1f frames per second while dragging (%d frames in %.1f s)\n\", b, c / (z - a), c, z - a }" "$log"
  done' _ "$work" "$seconds" "$zoom_steps" "$build" "$old"
