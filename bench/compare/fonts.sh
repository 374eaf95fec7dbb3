#!/bin/bash
# Whole-process comparisons for fonts, each pair run side by side in this one
# run, printing the ratios:
#   - the sale flyer's PDF (`hanamori-cli template 1`) against LibreOffice
#     Draw's PDF of the same content, in bytes (target: at most 0.6);
#   - `hanamori-cli template 1 out.pdf` as a whole process, in milliseconds
#     (target: at most 40 ms), with LibreOffice Draw's own conversion of the
#     flyer beside it for scale.
# Builds nothing.
# usage: bench/compare/fonts.sh BUILD_DIR [RUNS]   (RUNS: odd, default 9)
set -euo pipefail

if [ $# -lt 1 ] || [ ! -x "$1/hanamori-cli" ]; then
  echo "usage: $0 BUILD_DIR [RUNS]   (BUILD_DIR holds hanamori-cli)" >&2
  exit 2
fi
cli=$(realpath "$1/hanamori-cli")
runs=${2:-9}
here=$(cd "$(dirname "$0")" && pwd)
peers=${HM_PEERS_DIR:-$here/../../../shared/peers}
flyer_fodg=$(realpath "$peers/sale-flyer.fodg")
work=$(mktemp -d "${TMPDIR:-/tmp}/hm-compare-fonts.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs a command `runs` times; prints "median_wall_ms max_rss_kb". The wall
# time is the command's own, from the shell's microsecond clock; peak memory
# comes from separate runs under /usr/bin/time -v, whose own start would add
# about 20 ms to a 40 ms target.
measure() {
  local walls="" rss="" start end
  for _ in $(seq "$runs"); do
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    end=$EPOCHREALTIME
    walls+="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) * 1000 }')"$'\n'
  done
  for _ in $(seq "$runs"); do
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>&1
    rss+="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")"$'\n'
  done
  echo "$(printf '%s' "$walls" | median) $(printf '%s' "$rss" | median)"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

lo_pdf() {
  soffice --headless "-env:UserInstallation=file://$work/profile" --convert-to pdf \
    --outdir "$work/lo" "$flyer_fodg" >/dev/null 2>&1
}

# Warm the disk cache and LibreOffice's profile once.
"$cli" template 1 "$work/ours.pdf" >/dev/null
lo_pdf
[ -s "$work/lo/sale-flyer.pdf" ] || { echo "LibreOffice made no PDF of $flyer_fodg" >&2; exit 1; }

ours_bytes=$(stat -c %s "$work/ours.pdf")
lo_bytes=$(stat -c %s "$work/lo/sale-flyer.pdf")
read -r ours_ms ours_rss < <(measure "$cli" template 1 "$work/ours.pdf")
read -r start_ms _ < <(measure "$cli" help)
read -r lo_ms lo_rss < <(measure soffice --headless "-env:UserInstallation=file://$work/profile" \
  --convert-to pdf --outdir "$work/lo" "$flyer_fodg")

printf '%-44s %12s %12s %8s %8s\n' "measure" "ours" "peer" "ratio" "target"
printf '%-44s %12s %12s %8s %8s\n' "sale flyer PDF bytes (vs LibreOffice Draw)" \
  "$ours_bytes" "$lo_bytes" "$(ratio "$ours_bytes" "$lo_bytes")" "<=0.6"
printf '%-44s %12s %12s %8s %8s\n' "template 1 out.pdf, ms (median of $runs)" \
  "$ours_ms" "$lo_ms" "$(ratio "$ours_ms" 40)" "<=1.0"
printf '%-44s %12s %12s\n' "  peak memory, KiB" "$ours_rss" "$lo_rss"
printf '%-44s %12s\n' "  of which process start (hanamori-cli help)" "$start_ms"
echo "(template 1's ratio is against the 40 ms target; the peer column is LibreOffice Draw converting the flyer)"
