#!/usr/bin/env bash
# Start to the first complete frame of the window, whole process, under Xvfb:
# the program starts with the sale flyer, presents its first frame (the
# finished window: panels sized, page fitted) and ends
# (HM_EXIT_AFTER_FIRST_FRAME). Beside it, in the same X server and the same
# rounds, a minimal SDL2 + OpenGL window that presents one cleared frame
# (bench/compare/minimal_window.c, built here with cc); with a second build
# folder, that build's editor too.
# Usage: bench/compare/window.sh BUILD_DIR [RUNS] [OLD_BUILD_DIR]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
runs=${2:-9}
old=${3:-}
[ -n "$old" ] && old=$(cd "$old" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/hanamori-cli" template 1 "$work/flyer.hmly" >/dev/null
# shellcheck disable=SC2046
cc -O2 -o "$work/minimal" "$here/minimal_window.c" $(pkg-config --cflags --libs sdl2 gl)
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  build=$1; work=$2; runs=$3; old=$4
  one() {  # name command...
    local name=$1; shift
    HOME=$work /usr/bin/time -f "$name %e %M" env HM_EXIT_AFTER_FIRST_FRAME=1 GSETTINGS_BACKEND=memory \
      "$@" 2>>"$work/times" >/dev/null
  }
  for i in $(seq "$runs"); do
    one ours "$build/hanamori-layout" "$work/flyer.hmly"
    one minimal "$work/minimal"
    [ -z "$old" ] || one before "$old/hanamori-layout" "$work/flyer.hmly"
  done' _ "$build" "$work" "$runs" "$old"
grep -E "^(ours|minimal|before) " "$work/times" | sort -k1,1 -k2,2n | awk -v n="$runs" '
  { c[$1]++; if (c[$1] == int((n + 1) / 2)) { t[$1] = $2; m[$1] = $3 } }
  END {
    printf "start to first complete frame (whole process, median of %d runs)\n", n
    for (k in t) printf "  %-8s %6.0f ms  peak %5.0f MB  (%.2fx minimal time, %.2fx its memory)\n", k, t[k] * 1000, m[k] / 1024, t[k] / t["minimal"], m[k] / m["minimal"]
  }'
