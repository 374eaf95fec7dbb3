#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang into build-asan/ and
# runs each for SECONDS (default 30), one a core at a time, at the
# lowest priority. Seeds: the generated ones (made here by the engine and by
# the font fixture script), the tests' fixtures, the third-party files in
# tests/data/corpus and, when HM_EXTRA_CORPUS names one, a larger corpus
# (both read in place, never copied). What a run learns stays in
# build-asan/corpus/<target>, so longer runs build on shorter ones.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 600 fuzz_layout
#
# A crash, leak, timeout (-timeout=25 s per input: the runs are niced, and a
# busy machine stretches a slow input's wall time) or memory overrun
# (-rss_limit_mb=2048) stops that target; its input is kept in
# build-asan/artifacts/ and the script fails at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-30}
shift || true

# The targets live in the sanitizer build (scripts/asan-build.sh); the runs
# only take what nice 19 leaves.
build=build-asan
bash scripts/asan-build.sh fuzz_all >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < $build/fuzz_targets.txt
fi

# The third-party files in the repository, and an optional larger corpus
# (a folder with pdf/ and pub/) named by HM_EXTRA_CORPUS.
corpus=$root/tests/data/corpus
extra=${HM_EXTRA_CORPUS:-}
extra_dir() { if [ -n "$extra" ] && [ -d "$extra/$1" ]; then echo "$extra/$1"; fi; }
# Runs side by side each make their own seeds (HM_FUZZ_SEEDS).
seeds=${HM_FUZZ_SEEDS:-$build/seeds}
rm -rf $seeds
mkdir -p $seeds/fonts $build/corpus $build/artifacts $build/logs
$build/fuzz/make_seeds $seeds
/usr/bin/python3 tests/data/fonts/make_fixtures.py $seeds/fonts-tree >/dev/null
find $seeds/fonts-tree -type f \( -name '*.ttf' -o -name '*.ttc' -o -name '*.otf' \) -exec cp {} $seeds/fonts/ \;

# The seed folders of each target (the work folder comes first).
seed_dirs() {
  case $1 in
    fuzz_json) echo $seeds/json ;;
    fuzz_package) echo $seeds/package ;;
    fuzz_font | fuzz_subset) echo $seeds/fonts ;;
    fuzz_layout) echo $seeds/layout ;;
    fuzz_picture) echo $seeds/picture ;;
    fuzz_csv) echo $seeds/csv ;;
    fuzz_overlay | fuzz_pdfium) echo $seeds/pdf $corpus/pdf $(extra_dir pdf) ;;
    fuzz_pub_extract | fuzz_pub_editable) echo $seeds/pub $corpus/pub $(extra_dir pub) ;;
    *) echo "fuzz.sh: no seeds for $1" >&2; exit 2 ;;
  esac
}

# intercept_tls_get_addr=0: see scripts/sanitize.sh (a tracer crash at exit
# that is no finding).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:intercept_tls_get_addr=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# One target's run; its outcome goes into its .result file.
run_target() {
  local t=$1 log=$build/logs/$1.log
  mkdir -p $build/corpus/$t
  # shellcheck disable=SC2046
  if nice -n 19 $build/fuzz/$t -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 -print_final_stats=1 \
      -artifact_prefix=$build/artifacts/$t- $build/corpus/$t $(seed_dirs $t) >"$log" 2>&1; then
    local runs speed
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "$t: ${seconds} s, ${runs:-?} runs, ${speed:-?}/s, no finding" >$build/logs/$t.result
  else
    { echo "$t: FINDING (log: $build/logs/$t.log)"
      grep -E 'ERROR|SUMMARY|Test unit written|==[0-9]+==' "$log" | head -20 || true
    } >$build/logs/$t.result
  fi
}

# HM_FUZZ_JOBS targets at once (default: one a core, no more than one per
# 2 GB, the memory each run may take).
source scripts/jobs.sh
jobs=${HM_FUZZ_JOBS:-$HM_JOBS}
running=0
for t in "${targets[@]}"; do
  seed_dirs $t >/dev/null
  rm -f $build/logs/$t.result
  if [ $running -ge $jobs ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target $t &
  running=$((running + 1))
done
wait

failed=()
for t in "${targets[@]}"; do
  if [ -f $build/logs/$t.result ]; then cat $build/logs/$t.result; else echo "$t: FINDING (no result)"; fi
  if ! grep -q ', no finding$' $build/logs/$t.result 2>/dev/null; then
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]} (inputs in $root/$build/artifacts)"
  exit 1
fi
