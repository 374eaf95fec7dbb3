#!/usr/bin/env bash
# Whole-process comparisons for the PDF side, each pair run side by side in
# one run, as a user runs the programs:
#   - write-over export of a 500-page PDF with one text box per page,
#     against `qpdf in.pdf out.pdf`;
#   - `render X.pdf 0 2 out.png` of every corpus PDF against
#     `pdftoppm -r 144 -cropbox -png` of the same page.
# Builds nothing. Usage: bench/compare/pdf.sh BUILD_DIR [RUNS]
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [RUNS]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
RUNS=${2:-7}
CLI="$BUILD/hanamori-cli"
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=$(cd "$HERE/../../tests/data/corpus/pdf" && pwd)
for tool in "$CLI" qpdf pdftoppm python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -f "$BUILD/libpdfium.so" ] || { echo "missing: $BUILD/libpdfium.so" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/hm_compare_pdf_XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# ---- Inputs ------------------------------------------------------------------

# 500 pages: the four-page corpus file taken 125 times; the write-over package
# gets one text box per page.
pages=()
for _ in $(seq 125); do pages+=("$CORPUS/fourpages.pdf"); done
qpdf --empty --pages "${pages[@]}" -- "$WORK/in500.pdf"
"$CLI" open-pdf "$WORK/in500.pdf" "$WORK/plain500.hmly" >/dev/null
python3 - "$WORK/plain500.hmly" "$WORK/over500.hmly" <<'EOF'
import json, sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(src) as z:
    doc = json.loads(z.read("document.json"))
    base = z.read("base.pdf")
nid = doc["next_id"]
for i, page in enumerate(doc["pages"]):
    text = {"text": "受付済み No.%d" % (i + 1), "font": "Yu Gothic", "size": 18.0,
            "color": [0, 0, 0, 255], "weight": "Regular", "halign": "Left", "valign": "Top",
            "line_gap": 1.3, "padding": 4.0, "fill": None, "stroke": None}
    page["objs"].append({"id": nid, "rect": {"x": 40.0, "y": 40.0, "w": 300.0, "h": 60.0},
                         "kind": {"Text": text}, "lock": "Free"})
    nid += 1
doc["next_id"] = nid
with zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("document.json", json.dumps(doc, ensure_ascii=False))
    z.writestr("base.pdf", base)
EOF

# ---- Runs ----------------------------------------------------------------------

# Every pair alternates its two commands RUNS times after one warm-up run of
# each; wall time from the clock, CPU time and peak memory from the kernel's
# account of the finished process (what /usr/bin/time -v reports).
python3 - "$WORK" "$CLI" "$CORPUS" "$RUNS" <<'EOF'
import os, statistics, subprocess, sys, time

work, cli, corpus, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])

def run(cmd):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    return os.waitstatus_to_exitcode(status), wall, ru.ru_utime + ru.ru_stime, ru.ru_maxrss

def pair(ours, peer):
    """Medians of (wall, cpu, rss) for both, or None when either fails."""
    if run(ours)[0] != 0 or run(peer)[0] != 0:
        return None
    a, b = [], []
    for _ in range(runs):
        a.append(run(ours)[1:])
        b.append(run(peer)[1:])
    med = lambda rows, k: statistics.median(r[k] for r in rows)
    return [med(a, k) for k in range(3)], [med(b, k) for k in range(3)]

def show(name, res):
    (aw, ac, am), (bw, bc, bm) = res
    print(f"  {name:<28} {aw*1000:8.1f} {bw*1000:8.1f} {aw/bw:6.2f}x   cpu {ac/bc:5.2f}x   rss {am/1024:6.1f}/{bm/1024:6.1f} MB")

print(f"medians of {runs} runs; columns: ours ms, peer ms, wall ratio, cpu ratio, peak memory")
print("write-over export of 500 pages vs qpdf in.pdf out.pdf (target <= 1.2x)")
res = pair([cli, "export", f"{work}/over500.hmly", f"{work}/out500.pdf"],
           ["qpdf", f"{work}/in500.pdf", f"{work}/copy500.pdf"])
if res is None:
    print("  FAILED to run"); sys.exit(1)
show("over500", res)

print("render PAGE 0 at scale 2 vs pdftoppm -r 144 -cropbox -png (target <= 1.0x median, <= 1.5x worst)")
ratios = []
for name in sorted(os.listdir(corpus)):
    if not name.endswith(".pdf"):
        continue
    pdf = os.path.join(corpus, name)
    res = pair([cli, "render", pdf, "0", "2", f"{work}/ours.png"],
               ["pdftoppm", "-r", "144", "-cropbox", "-png", "-f", "1", "-l", "1", "-singlefile", pdf,
                f"{work}/peer"])
    if res is None:
        print(f"  {name:<28} (not rendered by both: skipped)")
        continue
    show(name, res)
    ratios.append((res[0][0] / res[1][0], name))
if ratios:
    print(f"  median ratio {statistics.median(r for r, _ in ratios):.2f}x, "
          f"worst {max(ratios)[0]:.2f}x ({max(ratios)[1]})")
EOF
