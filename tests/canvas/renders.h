// Renders of one document by the canvas under Xvfb, pdftoppm and MuPDF, and
// ways to compare them.
#pragma once

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/package.h"
#include "pdf_export/pdf_export.h"
#include "support/test_support.h"
#include "canvas_fixture.h"

namespace hm::renders {

namespace ts = test_support;

// Pixels lie row by row, three bytes each and no padding: with w = 10, pixel (2, 1) starts at byte
// (1 * 10 + 2) * 3 = 36. at() checks no bounds, so callers keep x and y inside w and h.
struct Image {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * w + x) * 3]; }
};

inline Image load_png(const std::string& path) {
    Image im;
    int n = 0;
    // The final 3 has stb convert to RGB whatever channels the file holds; n only receives the
    // file's own count.
    stbi_uc* px = stbi_load(path.c_str(), &im.w, &im.h, &n, 3);
    if (!px) return im;
    im.rgb.assign(px, px + static_cast<std::size_t>(im.w) * im.h * 3);
    stbi_image_free(px);
    return im;
}

// The largest difference in one channel, not the sum: (10, 20, 30) and (15, 80, 30) are 60 apart.
inline int distance(const std::uint8_t* a, const std::uint8_t* b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// The share of pixels more than 48 apart with nothing alike within a pixel
// in the other image: edges smoothed differently are forgiven, a shape
// drawn elsewhere or filled differently is not.
inline double unmatched_share(const Image& a, const Image& b, int margin = 3) {
    // Both images are laid corner to corner at the top left, and only the area they share is
    // compared.
    const int w = std::min(a.w, b.w), h = std::min(a.h, b.h);
    auto near_in = [&](const Image& other, const std::uint8_t* p, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                if (distance(p, other.at(nx, ny)) <= 48) return true;
            }
        return false;
    };
    long pixels = 0, unmatched = 0;
    for (int y = margin; y < h - margin; ++y)
        for (int x = margin; x < w - margin; ++x) {
            ++pixels;
            if (distance(a.at(x, y), b.at(x, y)) <= 48) continue;
            // Looked up both ways, because a thin line present only in a has no match in b, while
            // b's background there easily finds one in a.
            if (!near_in(b, a.at(x, y), x, y) || !near_in(a, b.at(x, y), x, y)) ++unmatched;
        }
    // With nothing to compare, as when an image failed to load and is 0 by 0, the result is the
    // worst share, not a perfect match.
    return pixels ? static_cast<double>(unmatched) / pixels : 1.0;
}

struct Renders {
    Image screen, poppler, mupdf;
};

// EXPECT is used throughout, since gtest's ASSERT macros cannot return from a function with a
// result; after a failed step the later ones still run.
inline Renders render_all(const Document& doc, const ts::TempDir& dir) {
    Renders out;
    ts::RunOptions merged;
    merged.err = ts::Stderr::Merge;
    const auto hmly = dir / "doc.hmly", pdf = dir / "doc.pdf";
    EXPECT_TRUE(save_package(doc, hmly));
    EXPECT_TRUE(export_pdf(doc, pdf));
    // At 72 dpi a point is one pixel, matching the canvas at zoom 1; -singlefile keeps the page
    // number out of the name, giving poppler.png.
    const auto ppm = ts::run_command(
        "pdftoppm -png -singlefile -r 72 " + ts::quote(pdf) + " " + ts::quote(dir / "poppler"), merged);
    EXPECT_EQ(ppm.exit_code, 0) << ppm.out;
    const auto mu = ts::run_command(
        "mutool draw -q -r 72 -o " + ts::quote(dir / "mupdf.png") + " " + ts::quote(pdf) + " 1", merged);
    EXPECT_EQ(mu.exit_code, 0) << mu.out;
    const Page& p = doc.pages.at(0);
    // Screen and window share this size, 64 pixels beyond the page each way: a 600 by 400 page
    // gives 664x464.
    const std::string size = std::to_string(static_cast<int>(p.w) + 64) + "x" + std::to_string(static_cast<int>(p.h) + 64);
    const auto shot = ts::run_command("xvfb-run -a -s " + ts::quote("-screen 0 " + size + "x24") + " " +
                                          ts::quote(HM_CANVAS_SNAPSHOT) + " --package " + ts::quote(hmly) +
                                          " --page 0 --zoom 1 --size " + size + " --crop-page --out " +
                                          ts::quote(dir / "screen.png"),
                                      merged);
    EXPECT_EQ(shot.exit_code, 0) << shot.out;
    out.screen = load_png((dir / "screen.png").string());
    out.poppler = load_png((dir / "poppler.png").string());
    out.mupdf = load_png((dir / "mupdf.png").string());
    if (const char* keep = std::getenv("HM_KEEP_RENDERS"))
        ts::run_command("cp " + ts::quote(dir / "screen.png") + " " + ts::quote(dir / "poppler.png") + " " +
                        ts::quote(dir / "mupdf.png") + " " + ts::quote(keep));
    return out;
}

}  // namespace hm::renders
