#!/usr/bin/env bash
# The editable Publisher import against LibreOffice's conversion of the same
# file, whole process against whole process, in one run: for each corpus file
# that both read, `hanamori-cli import-pub --editable` (five runs, median)
# and `soffice --convert-to pdf` with a fresh profile, as the importer
# starts it (three runs, median). Wall-clock seconds from /usr/bin/time.
# Target: the editable import under 5 % of the conversion.
# Usage: bench/pub_editable_vs_libreoffice.sh [BUILD_DIR]   (run it under the heavy-job lock)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cli="$build/hanamori-cli"
soffice=/usr/lib/libreoffice/program/soffice
corpus=tests/data/corpus/pub
files=(Sample.pub Sample98.pub SampleBrochure.pub REG-TST2-pub2010.pub langs.pub)
[ -x "$cli" ] || { echo "build hanamori-cli first ($cli)" >&2; exit 1; }
[ -x "$soffice" ] || { echo "LibreOffice is missing ($soffice)" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/hm_pubbench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Wall seconds of one run of a command (its output discarded).
wall() {
    /usr/bin/time -f "%e" -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    cat "$work/time"
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

printf "%-22s %12s %12s %8s\n" file "editable s" "LibreOffice s" "ratio"
worst=0
for f in "${files[@]}"; do
    ours=$(for i in 1 2 3 4 5; do wall "$cli" import-pub --editable "$corpus/$f" "$work/out.hmly"; done | median)
    theirs=$(for i in 1 2 3; do
        rm -rf "$work/lo" && mkdir -p "$work/lo"
        wall "$soffice" "-env:UserInstallation=file://$work/lo/profile" --headless --convert-to pdf \
            --outdir "$work/lo" "$corpus/$f"
        [ -s "$work/lo/${f%.pub}.pdf" ] || { echo "LibreOffice made no PDF of $f" >&2; exit 1; }
    done | median)
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.1f%%", 100 * a / b}')
    worst=$(awk -v a="$ours" -v b="$theirs" -v w="$worst" 'BEGIN {r = 100 * a / b; print (r > w ? r : w)}')
    printf "%-22s %12s %12s %8s\n" "$f" "$ours" "$theirs" "$ratio"
done
awk -v w="$worst" 'BEGIN {printf "largest ratio: %.1f%% (target under 5%%)\n", w; exit !(w < 5)}'
