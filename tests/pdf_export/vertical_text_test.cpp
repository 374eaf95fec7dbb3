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
#include "pdfjs.h"

namespace hm {
namespace {

using test::quote;
using test::run;
using test::pdfjs::PdfJsResult;
using test::pdfjs::render_with_pdfjs;
using test::pdfjs::unmatched_ink;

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
