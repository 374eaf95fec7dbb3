// Renders to compare: ink matching between two rasters, and what pdf.js
// (Debian's libjs-pdf, in headless Chromium) draws and reads of a PDF.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "helpers.h"

namespace hm::test::pdfjs {

using test::quote;
using test::run;

// Ink pixels of one render with no ink within a pixel in the other, both
// ways; `inked` counts the first render's ink.
inline long unmatched_ink(const test::Raster& p, const test::Raster& m, long& inked) {
    auto ink = [](const test::Raster& r, int x, int y) { return r.at(x, y)[0] < 128; };
    auto near_ink = [&](const test::Raster& r, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = std::clamp(x + dx, 0, r.w - 1), ny = std::clamp(y + dy, 0, r.h - 1);
                if (ink(r, nx, ny)) return true;
            }
        return false;
    };
    long unmatched = 0;
    inked = 0;
    for (int y = 0; y < std::min(p.h, m.h); ++y)
        for (int x = 0; x < std::min(p.w, m.w); ++x) {
            if (ink(p, x, y)) {
                ++inked;
                unmatched += !near_ink(m, x, y);
            }
            if (ink(m, x, y)) unmatched += !near_ink(p, x, y);
        }
    return unmatched;
}

// What pdf.js makes of a PDF: page 1 drawn at `scale` on a white canvas, and
// its text items joined, read back from the page Chromium leaves.
struct PdfJsResult {
    test::Raster raster;
    std::string text;
    std::string error;
};

inline PdfJsResult render_with_pdfjs(const std::filesystem::path& pdf, double scale) {
    static const std::string build = "/usr/share/javascript/pdf/build/";
    const std::string bytes = test_support::read_text(pdf);
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string data;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        data += b64[(v >> 18) & 63];
        data += b64[(v >> 12) & 63];
        data += i + 1 < bytes.size() ? b64[(v >> 6) & 63] : '=';
        data += i + 2 < bytes.size() ? b64[v & 63] : '=';
    }
    // pdf.worker.js loaded as a script runs on the page itself, which file://
    // pages need.
    const std::string html = R"(<!doctype html><meta charset="utf-8">
<script src="file://)" + build + R"(pdf.js"></script>
<script src="file://)" + build + R"(pdf.worker.js"></script>
<pre id="out">pending</pre><script>
(async () => {
  const out = document.getElementById('out');
  try {
    const bytes = Uint8Array.from(atob(")" + data + R"("), c => c.charCodeAt(0));
    const doc = await pdfjsLib.getDocument({data: bytes}).promise;
    const page = await doc.getPage(1);
    const vp = page.getViewport({scale: )" + std::to_string(scale) + R"(});
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(vp.width); canvas.height = Math.round(vp.height);
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = 'white'; ctx.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({canvasContext: ctx, viewport: vp}).promise;
    const text = (await page.getTextContent()).items.map(i => i.str).join('');
    out.textContent = 'TEXT:' + encodeURIComponent(text) + '\nPNG:' + canvas.toDataURL('image/png').split(',')[1];
  } catch (e) { out.textContent = 'ERROR:' + e; }
})();
</script>)";
    const auto dir = test::temp_dir();
    const auto page = dir / "pdfjs.html", png = dir / "pdfjs.png";
    std::ofstream(page) << html;
    PdfJsResult result;
    auto r = run("chromium --headless --no-sandbox --disable-gpu --disable-dev-shm-usage --allow-file-access-from-files "
                 "--virtual-time-budget=30000 --dump-dom " + quote("file://" + page.string()) + " 2>/dev/null");
    const std::string& dom = r.out;
    const std::size_t t = dom.find("TEXT:"), i = dom.find("\nPNG:");
    if (r.exit_code != 0 || t == std::string::npos || i == std::string::npos) {
        result.error = "chromium exit " + std::to_string(r.exit_code) + ": " + dom.substr(0, 2000);
        return result;
    }
    // The text is URI-encoded: decode %XX.
    const std::string enc = dom.substr(t + 5, i - t - 5);
    for (std::size_t k = 0; k < enc.size(); ++k) {
        if (enc[k] == '%' && k + 2 < enc.size()) {
            result.text += static_cast<char>(std::stoi(enc.substr(k + 1, 2), nullptr, 16));
            k += 2;
        } else {
            result.text += enc[k];
        }
    }
    const std::size_t end = dom.find_first_not_of(b64 + std::string("="), i + 5);
    std::ofstream(dir / "pdfjs.b64") << dom.substr(i + 5, end - i - 5);
    if (run("base64 -d " + quote(dir / "pdfjs.b64") + " > " + quote(png) + " && convert " + quote(png) + " " +
            quote(dir / "pdfjs.ppm")).exit_code != 0) {
        result.error = "the canvas did not decode";
        return result;
    }
    result.raster = test::read_ppm(dir / "pdfjs.ppm");
    return result;
}

}  // namespace hm::test::pdfjs
