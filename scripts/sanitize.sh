#!/usr/bin/env bash
# Builds the engine, the command-line tool and their tests with
# AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# (scripts/asan-build.sh, which builds the fuzz targets there too) and runs
# every test there. The window and its tests are left out: they need the GUI
# libraries and a display, and their engine parts are tested here anyway.
# Any finding (memory error, leak, undefined behaviour) fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/asan-build.sh
# intercept_tls_get_addr=0: the runtime of g++ 12 and clang 14 takes a
# thread-local block of a loaded library for an old glibc layout whenever
# malloc happens to place it at one offset in a page, and the leak check's
# tracer then dies on the way out ("Tracer caught signal 11") after a test
# passed. PDFium's library keeps its error state thread-local, so any test
# that renders could hit it. Leaks are still checked; such blocks are simply
# not scanned as roots.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
source scripts/jobs.sh
cd build-asan
ctest --output-on-failure -j"$HM_TEST_JOBS"
