#!/usr/bin/env bash
# Whole-process comparisons for the document model, as a user runs the
# programs, side by side in one run:
#   - saving a package of 50 MB of JPEG pictures (hanamori-cli pictures)
#     against `zip -0` of the same files;
#   - opening a package of 1,000 pages (hanamori-cli check): time, and peak
#     memory against the size of its JSON; `unzip -p` of the same JSON, the
#     inflating alone, runs beside it for scale.
# Builds nothing. Usage: bench/compare/model.sh BUILD_DIR [RUNS]   (RUNS >= 5, default 7)
set -euo pipefail

if [[ $# -lt 1 || ! -x "$1/hanamori-cli" ]]; then
    echo "usage: $0 BUILD_DIR [RUNS]   (BUILD_DIR holds hanamori-cli)" >&2
    exit 2
fi
cli="$(cd "$1" && pwd)/hanamori-cli"
runs=${2:-7}
(( runs >= 5 )) || { echo "RUNS must be at least 5" >&2; exit 2; }
for tool in /usr/bin/time zip unzip python3 convert; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/hm_compare_model_XXXXXX")
trap 'rm -rf "$work"' EXIT

# One run of a command: wall seconds and peak resident kilobytes, appended to
# the files $1.s and $1.kb. Output goes nowhere; a failure stops the script.
measure() {
    local name=$1
    shift
    local start end
    start=$EPOCHREALTIME
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>"$work/err" || {
        echo "failed: $*" >&2
        cat "$work/err" >&2
        exit 1
    }
    end=$EPOCHREALTIME
    python3 -c "print(f'{$end - $start:.6f}')" >>"$work/$name.s"
    tail -n 1 "$work/rss" >>"$work/$name.kb"
}

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

# ---- Fixtures -------------------------------------------------------------------

echo "making 5 JPEG pictures of about 10 MB each ..."
mkdir "$work/jpg"
for i in 1 2 3 4 5; do
    convert -size 3680x3680 xc:gray -seed "$i" +noise Random -quality 92 "$work/jpg/p$i.jpg"
done
jpeg_bytes=$(cat "$work"/jpg/*.jpg | wc -c)

echo "making a package of 1,000 pages of the sale flyer ..."
"$cli" template 1 "$work/sale.hmly" >/dev/null
"$cli" json "$work/sale.hmly" >"$work/sale.json"
python3 - "$work/sale.json" "$work/big.hmly" <<'EOF'
import json, sys, zipfile
doc = json.load(open(sys.argv[1], encoding='utf-8'))
page, pages, next_id = doc['pages'][0], [], 1
for _ in range(1000):
    p = json.loads(json.dumps(page))
    for o in p['objs']:
        o['id'] = next_id
        next_id += 1
    pages.append(p)
doc['pages'], doc['next_id'] = pages, next_id
# Python lays the text out exactly as the program's writer does.
text = json.dumps(doc, indent=2, ensure_ascii=False).encode('utf-8')
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('document.json', text)
EOF
json_bytes=$(unzip -p "$work/big.hmly" document.json | wc -c)

# ---- Runs, the pair members alternating ------------------------------------------

echo "running each pair $runs times ..."
for ((r = 0; r < runs; r++)); do
    rm -f "$work/out.hmly" "$work/out.zip"
    measure save "$cli" pictures "$work/out.hmly" "$work"/jpg/*.jpg
    (cd "$work/jpg" && measure zip0 zip -0 -q "$work/out.zip" p1.jpg p2.jpg p3.jpg p4.jpg p5.jpg)
    measure open "$cli" check "$work/big.hmly"
    measure inflate unzip -p "$work/big.hmly" document.json
done
unzip -tq "$work/out.hmly" >/dev/null || { echo "the saved package does not test clean" >&2; exit 1; }

save=$(median "$work/save.s")
zip0=$(median "$work/zip0.s")
open=$(median "$work/open.s")
inflate=$(median "$work/inflate.s")
open_kb=$(median "$work/open.kb")

printf '\npackage save, %s bytes of JPEG pictures in 5 files (median of %d)\n' "$jpeg_bytes" "$runs"
printf '  hanamori-cli pictures  %.3f s\n' "$save"
printf '  zip -0                 %.3f s\n' "$zip0"
printf '  ratio                  %s   (target <= 1.5)\n' "$(ratio "$save" "$zip0")"
printf '\npackage open, 1,000 pages, %s bytes of JSON (median of %d)\n' "$json_bytes" "$runs"
printf '  hanamori-cli check     %.3f s   (target <= 0.150 s)\n' "$open"
printf '  unzip -p (inflating)   %.3f s   (ratio %s)\n' "$inflate" "$(ratio "$open" "$inflate")"
printf '  peak memory            %s kB = %s x the JSON   (target <= 3)\n' "$open_kb" "$(ratio "$open_kb * 1024" "$json_bytes")"
