#!/usr/bin/env bash
# Whole-process figures for pictures, sheets and merge, as a user runs them:
#   - `export flyer.hmly out.png --dpi 300` (an A4 page) against
#     `pdftoppm -r 300 -png` of our own PDF of it (target <= 1.2x);
#   - `merge card.hmly 1000.csv out.pdf --sheet "名刺 10面 A4"`: 1,000 records
#     on 100 card sheets (targets <= 3 s and <= 300 MB).
# Builds nothing. Usage: bench/compare/output.sh BUILD_DIR [RUNS]
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [RUNS]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
RUNS=${2:-7}
CLI="$BUILD/hanamori-cli"
for tool in "$CLI" pdftoppm python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/hm_compare_output_XXXXXX")
trap 'rm -rf "$WORK"' EXIT

"$CLI" template 1 "$WORK/flyer.hmly" >/dev/null
"$CLI" export "$WORK/flyer.hmly" "$WORK/flyer.pdf" >/dev/null
"$CLI" template 6 "$WORK/card.hmly" >/dev/null
python3 - "$WORK/staff.csv" <<'PY'
import sys
with open(sys.argv[1], "w", encoding="utf-8", newline="") as f:
    f.write("氏名,役職,電話,会社名,郵便番号,住所,メール\r\n")
    for i in range(1000):
        f.write(f'社員 {i:04d},店長,03-{i:04d}-{i*7%10000:04d},はなもり商店 {i%13}号店,100-{i%1000:04d},"東京都千代田区\r\n{i}丁目",u{i}@example.com\r\n')
PY

python3 - "$WORK" "$CLI" "$RUNS" <<'PY'
import os, statistics, subprocess, sys, time

work, cli, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def run(cmd):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    return os.waitstatus_to_exitcode(status), time.perf_counter() - t0, ru.ru_utime + ru.ru_stime, ru.ru_maxrss

def medians(rows):
    return [statistics.median(r[k] for r in rows) for k in range(3)]

print(f"medians of {runs} runs")
ours = [cli, "export", f"{work}/flyer.hmly", f"{work}/ours.png", "--dpi", "300"]
peer = ["pdftoppm", "-r", "300", "-png", "-singlefile", f"{work}/flyer.pdf", f"{work}/peer"]
if run(ours)[0] != 0 or run(peer)[0] != 0:
    print("  FAILED to run"); sys.exit(1)
a, b = [], []
for _ in range(runs):
    a.append(run(ours)[1:])
    b.append(run(peer)[1:])
(aw, ac, am), (bw, bc, bm) = medians(a), medians(b)
print("PNG of an A4 page at 300 dpi vs pdftoppm -r 300 -png of our PDF (target <= 1.2x)")
print(f"  flyer                 {aw*1000:8.1f} {bw*1000:8.1f} ms {aw/bw:6.2f}x   cpu {ac/bc:5.2f}x   "
      f"rss {am/1024:6.1f}/{bm/1024:6.1f} MB")

merge = [cli, "merge", f"{work}/card.hmly", f"{work}/staff.csv", f"{work}/cards.pdf", "--sheet", "名刺 10面 A4"]
if run(merge)[0] != 0:
    print("  merge FAILED to run"); sys.exit(1)
(mw, mc, mm) = medians([run(merge)[1:] for _ in range(runs)])
print("merge of 1,000 records onto 100 card sheets (targets <= 3 s, <= 300 MB)")
print(f"  merge                 {mw*1000:8.1f} ms   cpu {mc*1000:8.1f} ms   rss {mm/1024:6.1f} MB")
PY
