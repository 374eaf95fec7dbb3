#!/usr/bin/env python3
"""Writes a package of one A4 page crowded with N objects (default 10,000)
for bench/compare/drag.sh: rows of overlapping text boxes, rectangles,
round rectangles, ellipses and lines, every seventh turned 15 degrees, as
the canvas benchmark's crowded page (without its pictures).
Usage: crowded_page.py OUT.hmly [N]"""
import json
import math
import sys
import zipfile

out = sys.argv[1]
n = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
columns = max(1, int(math.sqrt(n)))
rows = (n + columns - 1) // columns
step_x, step_y = 560.0 / columns, 800.0 / rows
texts = ["秋の大感謝セール 最大50%OFF", "特価 ¥14,800（税込）", "営業時間 10:00〜20:00\n年中無休"]
objs = []
for i in range(n):
    rect = {"x": 16 + (i % columns) * step_x, "y": 20 + (i // columns) * step_y,
            "w": step_x * 2.5, "h": step_y * 1.5}
    stroke = {"width": 1.0, "color": [0, 0, 0, 255]}
    k = i % 5
    if k == 0:
        kind = {"Text": {"text": texts[i % 3], "font": "Yu Gothic", "size": max(3.0, step_y * 0.8),
                         "color": [20, 20, 20, 255], "weight": "Bold" if i % 2 else "Regular",
                         "halign": "Left", "valign": "Top", "line_gap": 1.3, "padding": 1.0,
                         "fill": [255, 250, 230, 255] if i % 10 == 0 else None, "stroke": None}}
    elif k == 4:
        kind = {"Line": {"dir": "Up" if i % 2 else "Down", "stroke": {"width": 1.5, "color": [200, 30, 30, 255]}}}
    else:
        kind = {"Shape": {"kind": ["Rect", "RoundRect", "Ellipse"][k - 1], "fill": [i % 256, 120, 200, 200],
                          "stroke": stroke, "radius": 3.0}}
    o = {"id": i + 1, "rect": rect, "kind": kind, "lock": "Free"}
    if i % 7 == 3:
        o["rotation"] = 15.0
    objs.append(o)
doc = {"title": "混み合ったページ", "pages": [{"w": 595.27563, "h": 841.8898, "bg": "White", "objs": objs}],
       "next_id": n + 1}
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("document.json", json.dumps(doc, ensure_ascii=False))
