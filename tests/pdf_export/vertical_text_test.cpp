// Vertical columns and ruby in the exported PDF, checked with tools nobody
// here wrote: qpdf, pdffonts, pdftotext, MuPDF's structured text, and the
// renders and text of Poppler, MuPDF and pdf.js (Debian's, in headless
// Chromium) against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "helpers.h"
#include "layout/layout.h"
#include "pdf_export/pdf_export.h"

namespace hm {
namespace {

using test::quote;
using test::run;

// A vertical headline with punctuation, a date with 縦中横 numbers, and a
// horizontal line with a reading.
Document sample() {
    TextBox columns = test::text_box("夏祭り、開催！\n令和8年12月15日（土）", "BIZ UDPGothic", 20);
    columns.writing_mode = WritingMode::Vertical;
    columns.line_gap = 1.5f;
    TextBox ruby = test::text_box("漢字《かんじ》を読む", "BIZ UDPGothic", 16);
    return test::one_page(300, 320, {test::make_obj(R{170, 10, 120, 300}, columns), test::make_obj(R{10, 250, 150, 60}, ruby)});
}

std::filesystem::path write_sample() {
    Result<ByteVec> bytes = build_pdf_bytes(sample(), font_registry());
    EXPECT_TRUE(bytes.ok());
    test::expect_qpdf_check(*bytes);
    const auto path = test::temp_dir() / "vertical.pdf";
    test::write_bytes(path, *bytes);
    return path;
}

std::string squeezed(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n' || c == '\f'; }), s.end());
    return s;
}

TEST(VerticalPdf, FontsAreHorizontalAndVerticalOverOneSubset) {
    const auto pdf = write_sample();
    auto r = run("pdffonts " + quote(pdf));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Identity-H"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Identity-V"), std::string::npos) << r.out;
}

// Both readers give the columns in reading order, and a reading right after
// its base.
TEST(VerticalPdf, TextExtractsInReadingOrder) {
    const auto pdf = write_sample();
    auto poppler = run("pdftotext " + quote(pdf) + " -");
    ASSERT_EQ(poppler.exit_code, 0);
    const std::string p = squeezed(poppler.out);
    EXPECT_NE(p.find("夏祭り、開催！令和8年12月15日（土）"), std::string::npos) << poppler.out;
    EXPECT_NE(p.find("漢字（かんじ）を読む"), std::string::npos) << poppler.out;

    auto mupdf = run("mutool draw -q -F txt " + quote(pdf) + " 2>/dev/null");
    ASSERT_EQ(mupdf.exit_code, 0);
    const std::string m = squeezed(mupdf.out);
    EXPECT_NE(m.find("夏祭り、開催！令和8年12月15日（土）"), std::string::npos) << mupdf.out;
    // MuPDF 1.21 does not read ActualText: the reading follows its base.
    EXPECT_NE(m.find("漢字かんじを読む"), std::string::npos) << mupdf.out;
}

// MuPDF's glyph origins: each column on one vertical line, right to left,
// its characters going down in order.
TEST(VerticalPdf, GlyphPositionsFollowTheColumns) {
    const auto pdf = write_sample();
    auto r = run("mutool draw -q -F stext " + quote(pdf) + " 1 2>/dev/null");
    ASSERT_EQ(r.exit_code, 0);
    struct Char {
        float x, y;
        std::string c;
    };
    std::vector<Char> chars;
    const std::regex ch_re("<char [^>]*x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"[^>]*c=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), ch_re); it != std::sregex_iterator(); ++it) {
        // Characters come as "&#x590f;".
        std::string c = (*it)[3];
        if (c.rfind("&#x", 0) == 0) {
            std::string utf8;
            append_utf8(utf8, static_cast<char32_t>(std::stoul(c.substr(3), nullptr, 16)));
            c = utf8;
        }
        chars.push_back({std::stof((*it)[1]), std::stof((*it)[2]), c});
    }
    auto find = [&](const std::string& c) {
        for (const Char& ch : chars)
            if (ch.c == c) return ch;
        ADD_FAILURE() << "no " << c << " in\n" << r.out;
        return Char{0, 0, ""};
    };
    const Char natsu = find("夏"), matsuri = find("祭"), kai = find("開"), rei = find("令"), tsuki = find("月"),
               kan = find("漢");
    // Columns: 20 pt wide at a pitch of 30, the first at the box's right.
    EXPECT_NEAR(natsu.x, matsuri.x, 0.5f);
    EXPECT_NEAR(natsu.x, kai.x, 0.5f);
    EXPECT_NEAR(natsu.x - rei.x, 30.0f, 0.5f);
    EXPECT_NEAR(rei.x, tsuki.x, 0.5f);
    EXPECT_LT(natsu.y, matsuri.y);
    EXPECT_LT(matsuri.y, kai.y);
    EXPECT_LT(rei.y, tsuki.y);
    EXPECT_GT(natsu.x, 170.0f);
    EXPECT_LT(kan.x, 20.0f);
}

// Ink pixels of one render with no ink within a pixel in the other, both
// ways; `inked` counts the first render's ink.
long unmatched_ink(const test::Raster& p, const test::Raster& m, long& inked) {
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

// Poppler and MuPDF draw the page alike: the ink of one render lies within a
// pixel of the other's.
TEST(VerticalPdf, PopplerAndMupdfRenderAlike) {
    const auto pdf = write_sample();
    const auto a = test::temp_dir() / "v-poppler", b = test::temp_dir() / "v-mupdf.ppm";
    ASSERT_EQ(run("pdftoppm -r 144 -singlefile " + quote(pdf) + " " + quote(a)).exit_code, 0);
    ASSERT_EQ(run("mutool draw -q -r 144 -o " + quote(b) + " " + quote(pdf) + " 1 2>/dev/null").exit_code, 0);
    const test::Raster p = test::read_ppm(a.string() + ".ppm"), m = test::read_ppm(b);
    ASSERT_EQ(p.w, m.w);
    ASSERT_EQ(p.h, m.h);
    long inked = 0;
    const long unmatched = unmatched_ink(p, m, inked);
    EXPECT_GT(inked, 2000);
    EXPECT_LT(unmatched, inked / 200) << unmatched << " of " << inked << " ink pixels unmatched";
}

// What pdf.js makes of a PDF: page 1 drawn at `scale` on a white canvas, and
// its text items joined, read back from the page Chromium leaves.
struct PdfJsResult {
    test::Raster raster;
    std::string text;
    std::string error;
};

PdfJsResult render_with_pdfjs(const std::filesystem::path& pdf, double scale) {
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

// pdf.js (Debian's, in Chromium) draws the columns and readings where Poppler
// does, and reads the columns in order.
TEST(VerticalPdf, PdfJsRendersAndReadsAsPopplerDoes) {
    const auto pdf = write_sample();
    const auto a = test::temp_dir() / "v-poppler-js";
    ASSERT_EQ(run("pdftoppm -r 144 -singlefile " + quote(pdf) + " " + quote(a)).exit_code, 0);
    const test::Raster p = test::read_ppm(a.string() + ".ppm");
    PdfJsResult js = render_with_pdfjs(pdf, 2.0);
    ASSERT_TRUE(js.error.empty()) << js.error;
    ASSERT_EQ(js.raster.w, p.w);
    ASSERT_EQ(js.raster.h, p.h);
    long inked = 0;
    const long unmatched = unmatched_ink(p, js.raster, inked);
    EXPECT_GT(inked, 2000);
    EXPECT_LT(unmatched, inked / 200) << unmatched << " of " << inked << " ink pixels unmatched";
    EXPECT_NE(squeezed(js.text).find("夏祭り、開催！令和8年12月15日（土）"), std::string::npos) << js.text;
    EXPECT_NE(squeezed(js.text).find("漢字"), std::string::npos) << js.text;
}

}  // namespace
}  // namespace hm
