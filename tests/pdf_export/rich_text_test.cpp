// A text box of several character styles on paper: each run in its own
// face, size and colour, read back with poppler and MuPDF.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>

#include "base/utf8.h"
#include "helpers.h"
#include "pdf_export/pdf_export.h"

using namespace hm;

namespace {

const FontRegistry& debian_fonts() {
    static auto reg = scan_font_folders({"/usr/share/fonts/truetype/bizud-gothic",
                                         "/usr/share/fonts/opentype/ipaexfont-gothic",
                                         "/usr/share/fonts/truetype/dejavu"});
    return *reg;
}

TextRun run(std::string text) {
    TextRun r;
    r.text = std::move(text);
    return r;
}

// "全品 30%OFF セール": the number 24 pt, red and bold, "セール" in IPAexGothic
// and spaced out.
Document headline(WritingMode mode) {
    Document d = new_document();
    TextBox t;
    t.font = "BIZ UDGothic";
    t.size = 12;
    t.writing_mode = mode;
    TextRun big = run("30%OFF");
    big.size = 24.0f;
    big.color = Rgba{255, 0, 0, 255};
    big.weight = FontWeight::Bold;
    TextRun sale = run("セール");
    sale.font = "IPAexGothic";
    sale.tracking = 200.0f;
    t.runs = {run("全品 "), big, run(" "), sale};
    t.text = "全品 30%OFF セール";
    d.pages[0].objs.push_back(Obj{1, R{40, 40, 400, 300}, t, LockState::Free});
    d.next_id = 2;
    return d;
}

// A character of MuPDF's XML: itself, or a "&#x…;" reference.
std::string xml_char(const std::string& c) {
    if (c.rfind("&#x", 0) != 0) return c;
    std::string out;
    append_utf8(out, static_cast<char32_t>(std::stoul(c.substr(3), nullptr, 16)));
    return out;
}

struct StextChar {
    std::string font;
    double size;
};

// Each character MuPDF reads, with the font and size it names.
std::map<std::string, std::vector<StextChar>> stext_chars(const std::filesystem::path& pdf) {
    const auto r = test::run("mutool draw -F stext -o - " + test::quote(pdf));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    if (std::getenv("HM_SHOW_STEXT")) std::fprintf(stderr, "%s\n", r.out.c_str());
    std::map<std::string, std::vector<StextChar>> out;
    const std::regex font_re("<font name=\"([^\"]*)\" size=\"([0-9.]+)\"");
    const std::regex char_re("<char [^>]*c=\"([^\"]*)\"");
    std::string font;
    double size = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, font_re)) {
            font = m[1];
            size = std::stod(m[2]);
        } else if (std::regex_search(line, m, char_re)) {
            out[xml_char(m[1])].push_back({font, size});
        }
    }
    return out;
}

}  // namespace

TEST(RichTextPdf, EachRunInItsOwnFaceSizeAndColour) {
    for (WritingMode mode : {WritingMode::Horizontal, WritingMode::Vertical}) {
        SCOPED_TRACE(mode == WritingMode::Vertical ? "vertical" : "horizontal");
        const auto pdf = test::temp_dir() / (mode == WritingMode::Vertical ? "rich-v.pdf" : "rich-h.pdf");
        const Status st = export_pdf(headline(mode), pdf, debian_fonts());
        ASSERT_TRUE(st.ok()) << st.error().text;
        test::expect_qpdf_check(test::read_bytes(pdf));

        const auto chars = stext_chars(pdf);
        auto check = [&](const std::string& c, const char* font_part, double size) {
            SCOPED_TRACE(c);
            ASSERT_TRUE(chars.count(c)) << "no " << c;
            for (const StextChar& sc : chars.at(c)) {
                EXPECT_NE(sc.font.find(font_part), std::string::npos) << sc.font;
                EXPECT_NEAR(sc.size, size, 0.01);
            }
        };
        check("全", "BIZUDGothic", 12);
        check("%", "BIZUDGothic-Bold", 24);
        check("O", "BIZUDGothic-Bold", 24);
        check("セ", "IPAexGothic", 12);
        check("ル", "IPAexGothic", 12);

        const std::string content = test::run("qpdf --qdf --object-streams=disable " + test::quote(pdf) + " -").out;
        EXPECT_NE(content.find("1 0 0 rg"), std::string::npos);
        EXPECT_NE(content.find("0 0 0 rg"), std::string::npos);
    }
    // The text in order. poppler puts the 24 pt word on a line of its own
    // in its layout mode, though it shares the baseline; in content order it
    // reads as one line. The spaced-out word may read with gaps.
    const auto pdf = test::quote(test::temp_dir() / "rich-h.pdf");
    const auto text = test::run("pdftotext " + pdf + " -");
    const std::size_t first = text.out.find("全品");
    ASSERT_NE(first, std::string::npos) << text.out;
    const std::size_t number = text.out.find("30%OFF", first);
    ASSERT_NE(number, std::string::npos) << text.out;
    const std::size_t sale = text.out.find("セ", number);
    ASSERT_NE(sale, std::string::npos) << text.out;
    const std::size_t bar = text.out.find("ー", sale);
    ASSERT_NE(bar, std::string::npos) << text.out;
    EXPECT_NE(text.out.find("ル", bar), std::string::npos) << text.out;
    const auto raw = test::run("pdftotext -raw " + pdf + " -");
    EXPECT_NE(raw.out.find("全品 30%OFF セ"), std::string::npos) << raw.out;
}

TEST(RichTextPdf, LetterSpacingMovesTheGlyphsAsTheLayoutDoes) {
    const auto pdf = test::temp_dir() / "tracked.pdf";
    ASSERT_TRUE(export_pdf(headline(WritingMode::Horizontal), pdf, debian_fonts()).ok());
    const auto r = test::run("mutool draw -F stext -o - " + test::quote(pdf));
    // The x of セ, ー and ル: 12 pt full-width glyphs spaced 2.4 pt apart.
    std::vector<double> x;
    const std::regex char_re("<char quad=\"([0-9.]+) [^\"]*\"[^>]*c=\"(&#x30bb;|&#x30fc;|&#x30eb;)\"");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), char_re); it != std::sregex_iterator(); ++it)
        x.push_back(std::stod((*it)[1]));
    ASSERT_EQ(x.size(), 3u) << r.out;
    EXPECT_NEAR(x[1] - x[0], 14.4, 0.05);
    EXPECT_NEAR(x[2] - x[1], 14.4, 0.05);
}
