#!/usr/bin/env bash
# CPU time of the idle window, whole process under Xvfb: the editor opens the
# sale flyer, is left alone for 3 s to finish starting, then its CPU time
# (user + system, from /proc) is taken over 10 s in which nothing touches it.
# With a second build folder both run, one after the other, in the same run.
# Usage: bench/compare/idle.sh BUILD_DIR [OLD_BUILD_DIR] [SECONDS]
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [OLD_BUILD_DIR] [SECONDS]}" && pwd)
old=${2:-}
[ -n "$old" ] && old=$(cd "$old" && pwd)
seconds=${3:-10}
for tool in xvfb-run "$build/hanamori-cli"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/hanamori-cli" template 1 "$work/flyer.hmly" >/dev/null

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  work=$1; seconds=$2; shift 2
  tick=$(getconf CLK_TCK)
  for b in "$@"; do
    [ -n "$b" ] || continue
    HOME=$work GSETTINGS_BACKEND=memory "$b/hanamori-layout" "$work/flyer.hmly" >/dev/null 2>&1 &
    pid=$!
    sleep 3
    cpu() { awk "{ print \$14 + \$15 }" "/proc/$pid/stat"; }
    a=$(cpu); sleep "$seconds"; z=$(cpu)
    rss=$(awk "/VmHWM/ { print \$2 }" "/proc/$pid/status")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    awk -v a="$a" -v z="$z" -v t="$tick" -v s="$seconds" -v b="$b" -v m="$rss" \
      "BEGIN { printf \"%-40s idle CPU %.2f s in %d s, peak %.0f MB\n\", b, (z - a) / t, s, m / 1024 }"
  done' _ "$work" "$seconds" "$build" "$old"
