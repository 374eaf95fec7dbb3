#!/usr/bin/env bash
# Whole-process figures for large scans and pictures, side by side in one run:
#   - write-over export of a 200-page scan (bench/make_scan_pdf.py, one text
#     box per page) against `qpdf in.pdf out.pdf`;
#   - `open-pdf` of that scan, and `pictures` of 40 photos (about 560 KB each),
#     against `zip -6` of the same bytes and `unzip -p` of them.
# With a second build folder (e.g. one built from the previous commit) each of
# our commands is also run with that build, in the same rounds; its export
# reads the package that build's open-pdf wrote.
# Builds nothing. Usage: bench/compare/writeover.sh BUILD_DIR [OLD_BUILD_DIR] [RUNS]
set -euo pipefail

BUILD=$(cd "${1:?usage: $0 BUILD_DIR [OLD_BUILD_DIR] [RUNS]}" && pwd)
OLD=${2:-}
[ -n "$OLD" ] && OLD=$(cd "$OLD" && pwd)
RUNS=${3:-5}
HERE=$(cd "$(dirname "$0")" && pwd)
for tool in "$BUILD/hanamori-cli" qpdf python3 convert zip unzip; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/hm_compare_scan_XXXXXX")
trap 'rm -rf "$WORK"' EXIT

python3 "$HERE/../make_scan_pdf.py" "$WORK/scan.pdf" 200
# The scan opened for writing over by each build, then one text box per page,
# the way a form is filled in: the document entry is replaced, base.pdf's
# compressed bytes stay as that build wrote them.
fill() {  # BUILD NAME
  "$1/hanamori-cli" open-pdf "$WORK/scan.pdf" "$WORK/$2.hmly" >/dev/null
  python3 - "$WORK/$2.hmly" "$WORK/$2.json" <<'PY'
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    doc = json.loads(z.read("document.json"))
nid = doc["next_id"]
for i, page in enumerate(doc["pages"]):
    text = {"text": "受付済み No.%d" % (i + 1), "font": "BIZ UDPGothic", "size": 18.0,
            "color": [0, 0, 0, 255], "weight": "Regular", "halign": "Left", "valign": "Top",
            "line_gap": 1.3, "padding": 4.0, "fill": None, "stroke": None}
    page["objs"].append({"id": nid, "rect": {"x": 40.0, "y": 40.0, "w": 300.0, "h": 60.0},
                         "kind": {"Text": text}, "lock": "Free"})
    nid += 1
doc["next_id"] = nid
open(sys.argv[2], "w").write(json.dumps(doc, ensure_ascii=False))
PY
  mkdir -p "$WORK/$2.d"
  mv "$WORK/$2.json" "$WORK/$2.d/document.json"
  (cd "$WORK/$2.d" && zip -q -0 "../$2.hmly" document.json)
}
fill "$BUILD" filled
[ -z "$OLD" ] || fill "$OLD" filled-old

mkdir -p "$WORK/photos"
for i in $(seq 40); do
  convert -size 1600x1200 gradient:white-gray50 -seed "$i" -attenuate 0.5 +noise Gaussian -quality 85 \
    "$WORK/photos/p$i.jpg"
done
(cd "$WORK/photos" && zip -q -0 ../photos.zip ./*.jpg)

python3 - "$WORK" "$BUILD" "$OLD" "$RUNS" <<'PY'
import glob, os, statistics, subprocess, sys, time

work, build, old, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
photos = sorted(glob.glob(f"{work}/photos/*.jpg"))
size = os.path.getsize(f"{work}/scan.pdf")

def run(cmd):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    return os.waitstatus_to_exitcode(status), time.perf_counter() - t0, ru.ru_utime + ru.ru_stime, ru.ru_maxrss

def rounds(cmds):
    """Medians of (wall, cpu, rss) per command, run in turns after a warm-up."""
    for c in cmds:
        if run(c)[0] != 0:
            print("  FAILED:", " ".join(c)); sys.exit(1)
    rows = [[] for _ in cmds]
    for _ in range(runs):
        for i, c in enumerate(cmds):
            rows[i].append(run(c)[1:])
    return [[statistics.median(r[k] for r in rs) for k in range(3)] for rs in rows]

def case(title, ours, peer):
    cmds = [ours(build, "")] + ([ours(old, "-old")] if old else []) + [peer]
    res = rounds(cmds)
    names = ["ours"] + (["before"] if old else []) + ["peer"]
    print(title)
    for n, (w, c, m) in zip(names, res):
        print(f"  {n:<7} {w*1000:8.1f} ms  cpu {c*1000:8.1f} ms  peak {m/1024:7.1f} MB  ({w/res[-1][0]:.2f}x peer)")

print(f"medians of {runs} runs; scan.pdf {size/1e6:.1f} MB, memory goal {1.5*size/2**20+64:.0f} MB")
case("write-over export of 200 scanned pages vs qpdf in.pdf out.pdf",
     lambda b, v: [f"{b}/hanamori-cli", "export", f"{work}/filled{v}.hmly", f"{work}/out.pdf"],
     ["qpdf", f"{work}/scan.pdf", f"{work}/copy.pdf"])
case("open-pdf of the scan vs zip -6 of the PDF",
     lambda b, v: [f"{b}/hanamori-cli", "open-pdf", f"{work}/scan.pdf", f"{work}/open.hmly"],
     ["sh", "-c", f"rm -f {work}/scan.zip && zip -q -6 {work}/scan.zip {work}/scan.pdf"])
case("pictures: 40 photos into a package vs zip -6 of them",
     lambda b, v: [f"{b}/hanamori-cli", "pictures", f"{work}/pics{v}.hmly"] + photos,
     ["sh", "-c", f"rm -f {work}/pics.zip && zip -q -6 -j {work}/pics.zip " + " ".join(photos)])
case("check (open) of the photo package vs unzip -p of the same photos",
     lambda b, v: [f"{b}/hanamori-cli", "check", f"{work}/pics{v}.hmly"],
     ["sh", "-c", f"unzip -p {work}/photos.zip > /dev/null"])
PY
