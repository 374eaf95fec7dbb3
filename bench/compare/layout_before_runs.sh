#!/bin/bash
# Text layout today against the layout before character runs, in one
# process: src/layout as it was at BEFORE (default: the commit before runs
# reached the layout) is taken from git, put in a namespace of its own and
# built with layout_before_runs.cpp against BUILD_DIR's libraries (fonts,
# model and the rest unchanged since). The benchmarks run interleaved, each
# REPS times; prints the medians and the ratios:
#   a box without runs, now / before     (target: at most 1.02)
#   200 characters in 10 runs / no runs   (target: at most 1.3)
# usage: bench/compare/layout_before_runs.sh BUILD_DIR [REPS] [BEFORE]
set -euo pipefail
if [ $# -lt 1 ] || [ ! -f "$1/libhm_layout.a" ]; then
  echo "usage: $0 BUILD_DIR [REPS] [BEFORE]   (BUILD_DIR holds libhm_layout.a: build first)" >&2
  exit 2
fi
build=$(realpath "$1")
reps=${2:-15}
before=${3:-da3145f}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/hm-layout-before.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/include/layout" "$work/src"
for f in $(git -C "$repo" ls-tree --name-only "$before" src/layout/); do
  name=$(basename "$f")
  case "$name" in
    *.h) dest="$work/include/layout/$name" ;;
    *) dest="$work/src/$name" ;;
  esac
  # hm:: becomes hm::before_runs:: (the model, fonts and base stay shared).
  git -C "$repo" show "$before:$f" |
    sed -e 's/^namespace hm::layout_detail {/namespace hm::before_runs::layout_detail {/' \
        -e 's/^namespace hm {/namespace hm { namespace before_runs {/' \
        -e 's|^}  // namespace hm$|} }  // namespace hm|' > "$dest"
done
cat > "$work/wrap.cpp" <<'CPP'
#include "layout/layout.h"
namespace hm::before_runs {
std::size_t lay_out_lines(const TextBox& b, const R& r, const FontRegistry& reg) {
    return layout_text_box(b, r, reg).lines.size();
}
}  // namespace hm::before_runs
CPP

# The flags and libraries of the build's own layout benchmark.
flags=$(sed -n 's/^CXX_FLAGS = //p' "$build/CMakeFiles/layout_bench.dir/flags.make")
includes=$(sed -n 's/^CXX_INCLUDES = //p' "$build/CMakeFiles/layout_bench.dir/flags.make")
libs=$(sed -e 's/^.* -o layout_bench *//' "$build/CMakeFiles/layout_bench.dir/link.txt")
for f in "$work"/src/*.cpp "$work/wrap.cpp"; do
  # shellcheck disable=SC2086
  c++ $flags -I"$work/include" $includes -c "$f" -o "$f.o"
done
# shellcheck disable=SC2086
c++ $flags $includes -c "$here/layout_before_runs.cpp" -o "$work/pair.o"
# shellcheck disable=SC2086
(cd "$build" && c++ $flags "$work"/src/*.o "$work/wrap.cpp.o" "$work/pair.o" -o "$work/pair" $libs)

export FONTCONFIG_FILE=${FONTCONFIG_FILE:-$build/test-fonts.conf}
"$work/pair" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '/_median"/ { gsub(/"/, "", $1); sub(/_median$/, "", $1); sub(/^BM_/, "", $1); t[$1] = $4 }
    END {
      for (k in t) printf "%-22s %10.2f us\n", k, t[k]
      printf "box without runs, now / before:  flyer %.3f  hundred %.3f  columns %.3f   (target <= 1.02)\n",
        t["FlyerNow"] / t["FlyerBefore"], t["HundredNow"] / t["HundredBefore"], t["ColumnsNow"] / t["ColumnsBefore"]
      printf "10 runs / no runs (now):         %.3f   (target <= 1.3)\n", t["HundredInTenRunsNow"] / t["HundredNow"]
    }'
