#!/usr/bin/env python3
"""A scanned document as a scanner writes it: PAGES A4 pages, each one JPEG
(about 560 KB, 1654 x 2339 pixels at 200 dpi) drawn over the whole page.

Usage: bench/make_scan_pdf.py OUT.pdf [PAGES]

The picture is made once with ImageMagick (a grey ramp with noise, which
JPEG cannot squeeze much, like paper grain in a real scan); every page gets
its own copy of the stream, so the file is PAGES x the JPEG's size."""
import os, subprocess, sys, tempfile

out = sys.argv[1]
pages = int(sys.argv[2]) if len(sys.argv) > 2 else 200
W, H = 1654, 2339

with tempfile.TemporaryDirectory() as tmp:
    jpg = os.path.join(tmp, "page.jpg")
    subprocess.run(["convert", "-size", f"{W}x{H}", "gradient:white-gray60", "-seed", "7",
                    "-attenuate", "0.5", "+noise", "Gaussian", "-quality", "81",
                    "-sampling-factor", "2x2", jpg], check=True)
    with open(jpg, "rb") as f:
        image = f.read()

offsets = []
with open(out, "wb") as f:
    def obj(num, body, stream=None):
        offsets.append((num, f.tell()))
        f.write(b"%d 0 obj\n" % num + body)
        if stream is not None:
            f.write(b"\nstream\n" + stream + b"\nendstream")
        f.write(b"\nendobj\n")

    f.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    kids = " ".join(f"{3 + 3 * i} 0 R" for i in range(pages))
    obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    obj(2, f"<< /Type /Pages /Count {pages} /Kids [{kids}] >>".encode())
    draw = b"q 595.28 0 0 841.89 0 0 cm /Im0 Do Q"
    for i in range(pages):
        page, content, img = 3 + 3 * i, 4 + 3 * i, 5 + 3 * i
        obj(page, (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] "
                   f"/Resources << /XObject << /Im0 {img} 0 R >> >> /Contents {content} 0 R >>").encode())
        obj(content, b"<< /Length %d >>" % len(draw), draw)
        obj(img, (f"<< /Type /XObject /Subtype /Image /Width {W} /Height {H} /ColorSpace /DeviceGray "
                  f"/BitsPerComponent 8 /Filter /DCTDecode /Length {len(image)} >>").encode(), image)
    xref = f.tell()
    count = 3 + 3 * pages
    f.write(b"xref\n0 %d\n0000000000 65535 f \n" % count)
    for _, at in sorted(offsets):
        f.write(b"%010d 00000 n \n" % at)
    f.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref))
