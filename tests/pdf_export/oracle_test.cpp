// Exported files checked with tools nobody here wrote: qpdf, pdffonts,
// pdftotext, pdftoppm and mutool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fonts/fonts.h"
#include "helpers.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/pdf_objects.h"

namespace hm {
namespace {

using test::make_obj;
using test::quote;
using test::run;

// The built-in templates come from the command-line tool, which exports them
// through export_pdf (this test program does not link the templates).
std::filesystem::path export_template(int index) {
    const auto path = test::temp_dir() / ("template" + std::to_string(index) + ".pdf");
    // The ending of the path decides what the tool writes: .pdf gives an export, while .hmly, used
    // further down, gives a package.
    auto r = run(std::string(HM_CLI_PATH) + " template " + std::to_string(index) + " " + quote(path));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The whole output is compared, so an additional notice from the tool fails here too.
    EXPECT_EQ(r.out, "PDFを出力しました: " + path.string() + "\n");
    return path;
}

std::filesystem::path export_to(const Document& doc, const std::string& name) {
    const auto path = test::temp_dir() / name;
    Status st = export_pdf(doc, path, font_registry());
    EXPECT_TRUE(st.ok()) << name << ": " << (st.ok() ? "" : st.error().text);
    return path;
}

// qpdf finds nothing wrong, and mutool reads every page without complaint.
void expect_clean(const std::filesystem::path& pdf) {
    auto check = run("qpdf --check " + quote(pdf));
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_NE(check.out.find("PDF Version: 1.7"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;
    const auto png = pdf.string() + ".mu.png";
    // 20 dpi is enough, since the picture is not looked at: drawing makes mutool read the page
    // content, fonts and images.
    auto draw = run("mutool draw -q -r 20 -o " + quote(png) + " " + quote(pdf));
    EXPECT_EQ(draw.exit_code, 0) << draw.out;
    std::string complaints = draw.out;
    // This build of mutool always notes that it has no ICC support.
    const std::string icc = "warning: ICC support is not available\n";
    // The note can occur more than once, so the search starts again after each removal until none
    // is left.
    for (std::size_t at; (at = complaints.find(icc)) != std::string::npos;) complaints.erase(at, icc.size());
    // With -q mutool prints no progress, so what remains is a warning or an error, even when the
    // exit code was 0.
    EXPECT_EQ(complaints, "") << pdf;
}

// Every font pdffonts lists is an embedded CID TrueType subset with a
// Unicode map; returns the font names.
std::vector<std::string> expect_fonts_embedded(const std::filesystem::path& pdf) {
    auto r = run("pdffonts " + quote(pdf));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::istringstream in(r.out);
    std::string line;
    std::vector<std::string> names;
    int n = 0;
    while (std::getline(in, line)) {
        if (++n <= 2) continue;  // header lines
        std::istringstream f(line);
        // Columns are split at white space. The type "CID TrueType" is two words and takes two
        // variables; reading it into one would shift the columns after it.
        std::string name, t1, t2, enc, emb, sub, uni;
        f >> name >> t1 >> t2 >> enc >> emb >> sub >> uni;
        EXPECT_EQ(t1 + " " + t2, "CID TrueType") << line;
        EXPECT_EQ(enc, "Identity-H") << line;
        EXPECT_EQ(emb + sub + uni, "yesyesyes") << line;
        // A subset name is six letters, a plus sign and the font name, as in ABCDEF+Name, so the
        // plus is at index 6. The size check keeps the index within short names and asks for
        // something after the plus.
        EXPECT_EQ(name.size() > 7 ? name[6] : ' ', '+') << line;
        names.push_back(name);
    }
    return names;
}

std::string text_of(const std::filesystem::path& pdf) {
    auto r = run("pdftotext -enc UTF-8 " + quote(pdf) + " -");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return r.out;
}

std::string without_space(std::string s) {
    // Line and page breaks depend on how pdftotext lays out the text, so they are dropped before
    // comparing. Removing single bytes cannot split a character: in UTF-8 the bytes of multi-byte
    // characters are all 0x80 or above.
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n' || c == '\f'; }),
            s.end());
    return s;
}

test::Raster render(const std::filesystem::path& pdf, int dpi, int page = 1) {
    // With -singlefile pdftoppm adds .ppm but no page number, so the number is put in the name
    // here. Rendering the same page of the same file again overwrites the earlier picture.
    const auto base = pdf.string() + ".r" + std::to_string(page);
    auto r = run("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                 std::to_string(page) + " -singlefile " + quote(pdf) + " " + quote(base));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return test::read_ppm(base + ".ppm");
}

// The pixel under a page point (in points from the top-left).
std::array<int, 3> pixel(const test::Raster& r, float x_pt, float y_pt, int dpi) {
    // A point is 1/72 inch: at 72 dpi points and pixels agree, at 36 dpi the point (100, 50) is
    // pixel (50, 25). Fractions are cut off.
    return r.at(static_cast<int>(x_pt * dpi / 72.0f), static_cast<int>(y_pt * dpi / 72.0f));
}

void expect_colour(std::array<int, 3> got, std::array<int, 3> want, int tol, const std::string& what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " channel " << i;
}

TEST(Templates, EveryOracleAcceptsThem) {
    ASSERT_TRUE(std::filesystem::exists(HM_CLI_PATH)) << "build hanamori-cli first";
    const struct {
        int index;
        std::vector<const char*> phrases;  // in reading order
    } cases[] = {
        {0, {}},
        {1, {"最大50%OFF！", "秋の大感謝プレミアムセール", "プレミアムノートPC", "特価¥89,800"}},
        {2, {"自家焙煎キャラメルラテ", "Hot/Iced"}},
        {3, {"はなもり", "03-1234-5678"}},
        {4, {"無料オンライン公開講座", "実践的DTP＆チラシデザイン講座", "【会場】"}},
    };
    for (const auto& c : cases) {
        const auto pdf = export_template(c.index);
        SCOPED_TRACE(pdf.string());
        expect_clean(pdf);
        const auto fonts = expect_fonts_embedded(pdf);
        // Template 0 must list no font at all and the others at least one; without this, an empty
        // list would pass the checks on the single fonts.
        EXPECT_EQ(fonts.empty(), c.index == 0);
        const std::string text = without_space(text_of(pdf));
        std::size_t at = 0;
        for (const char* phrase : c.phrases) {
            const std::size_t found = text.find(phrase, at);
            EXPECT_NE(found, std::string::npos) << phrase << " after offset " << at << " in\n" << text;
            // The next search starts at this match, which is what enforces the reading order.
            // After a phrase that is not found the offset stays, so the remaining ones are still
            // looked for.
            if (found != std::string::npos) at = found;
        }
        const test::Raster r = render(pdf, 36);
        EXPECT_GT(r.w * r.h, 0);
    }
}

TEST(Templates, SaleFlyerRendersItsColours) {
    const auto pdf = export_template(1);
    const test::Raster r = render(pdf, 72);
    // The red band across the top, left of the headline.
    const auto band = pixel(r, 8, 8, 72);
    // Wide bounds: the band has to be clearly red, not one exact shade.
    EXPECT_GT(band[0], 180);
    EXPECT_LT(band[1], 90);
    EXPECT_LT(band[2], 90);
    // The page below the cards stays white.
    expect_colour(pixel(r, A4_W / 2, 600, 72), {255, 255, 255}, 2, "page");
}

// A solid full-width glyph shows the text colour at its centre.
TEST(Rendering, TextColourTransparencyAndBold) {
    Document doc = test::one_page(400, 300);
    // Translucent red over white, and over blue.
    Shape blue;
    blue.fill = Rgba{0, 0, 255, 255};
    Shape red;
    red.fill = Rgba{255, 0, 0, 128};
    // Objects are painted in list order, so blue goes first. Red spans x 100 to 300 and blue 200
    // to 300, which leaves red over bare white on the left half and over blue on the right.
    doc.pages[0].objs.push_back(make_obj(R{200, 0, 100, 100}, blue));
    doc.pages[0].objs.push_back(make_obj(R{100, 0, 200, 100}, red));
    TextBox t = test::text_box("■", "BIZ UDPGothic", 100);
    t.color = Rgba{0, 128, 255, 255};
    t.padding = 0;
    doc.pages[0].objs.push_back(make_obj(R{0, 120, 150, 150}, t));
    TextBox half = t;
    half.color = Rgba{0, 0, 0, 128};
    doc.pages[0].objs.push_back(make_obj(R{200, 120, 150, 150}, half));
    const auto pdf = export_to(doc, "colours.pdf");
    expect_clean(pdf);
    const test::Raster r = render(pdf, 72);
    // An alpha of 128 is 128/255, about 0.502. Over white, green and blue keep 255 × 0.498 = 127;
    // over blue, red becomes 128 and blue falls to 127. The tolerance of 3 takes up the renderer's
    // rounding.
    expect_colour(pixel(r, 150, 50, 72), {255, 127, 127}, 3, "half red over white");
    expect_colour(pixel(r, 250, 50, 72), {128, 0, 127}, 3, "half red over blue");
    // The box starts at y 120 without padding, and 58 points further down is inside the square
    // drawn at size 100.
    expect_colour(pixel(r, 50, 120 + 58, 72), {0, 128, 255}, 3, "glyph in the text colour");
    expect_colour(pixel(r, 250, 120 + 58, 72), {127, 127, 127}, 3, "half black glyph");
    // The text boxes end at y 120 + 150 = 270, so at 290 the page must still be white.
    expect_colour(pixel(r, 50, 290, 72), {255, 255, 255}, 1, "below the glyph");
}

TEST(Rendering, SyntheticBoldIsHeavierThanRegular) {
    Document doc = test::one_page(400, 200);
    TextBox regular = test::text_box("l", "IPAexGothic", 80);
    TextBox bold = regular;
    bold.weight = FontWeight::Bold;
    doc.pages[0].objs.push_back(make_obj(R{0, 0, 200, 150}, bold));
    doc.pages[0].objs.push_back(make_obj(R{200, 0, 200, 150}, regular));
    const auto pdf = export_to(doc, "bold.pdf");
    expect_clean(pdf);
    const test::Raster r = render(pdf, 72);
    // Adds up how far each pixel is from white, using the red channel, which suffices for black
    // text. At 72 dpi the columns are points, so 0 to 200 is the bold box and 200 to 400 the
    // regular one.
    auto ink = [&](int x0, int x1) {
        long dark = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = x0; x < x1; ++x) dark += 255 - r.at(x, y)[0];
        return dark;
    };
    const long b = ink(0, 200), g = ink(200, 400);
    EXPECT_GT(g, 0);
    // At least a tenth more ink, so that differences in edge smoothing alone do not pass for bold:
    // with 1000 for regular, bold needs more than 1100.
    EXPECT_GT(b, g + g / 10) << "bold " << b << " regular " << g;
}

TEST(TextExtraction, CompositeGlyphsAstralCharactersAndManyCharacters) {
    // 250 distinct kanji the face maps: three blocks in the Unicode map.
    const FamilyEntry* fam = font_registry().find_family("BIZ UDPGothic");
    ASSERT_TRUE(fam && fam->regular);
    FacePtr face = font_registry().load_face(*fam->regular);
    ASSERT_TRUE(face);
    std::string kanji;
    int count = 0;
    // Code points the face has no glyph for are skipped, as they could not come back from the
    // file. A block of a Unicode map holds at most 100 entries, so 250 characters need 100 + 100 +
    // 50.
    for (char32_t c = 0x4E00; c < 0x9FFF && count < 250; ++c) {
        if (!face->glyph_for(c)) continue;
        std::string one;
        if (c < 0x10000) {
            // The three-byte UTF-8 form, 4 + 6 + 6 bits: U+4E00 becomes E4 B8 80.
            one += static_cast<char>(0xE0 | (c >> 12));
            one += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            one += static_cast<char>(0x80 | (c & 0x3F));
        }
        kanji += one;
        ++count;
    }
    ASSERT_EQ(count, 250);
    const struct {
        const char* name;
        std::string text;
        const char* font;
    } cases[] = {
        {"composite glyphs", "Çà éï ñÅ õü", "DejaVu Sans"},
        {"above U+FFFF", "A😀B", "Symbola"},
        {"250 kanji", kanji, "BIZ UDPGothic"},
    };
    for (const auto& c : cases) {
        Document doc = test::one_page(600, 800);
        doc.pages[0].objs.push_back(make_obj(R{20, 20, 560, 760}, test::text_box(c.text, c.font, 20)));
        // The first letter of the font keeps the files apart: text_D, text_S and text_B. A new
        // case whose font starts with one of these would overwrite that file.
        const auto pdf = export_to(doc, std::string("text_") + c.font[0] + ".pdf");
        SCOPED_TRACE(c.name);
        expect_clean(pdf);
        expect_fonts_embedded(pdf);
        EXPECT_EQ(without_space(text_of(pdf)), without_space(c.text));
        // Something is drawn where the text is.
        const test::Raster r = render(pdf, 36);
        // Extraction reads the Unicode map and would succeed with blank outlines as well, so dark
        // pixels are counted to show that glyphs are drawn.
        long dark = 0;
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) dark += r.at(x, y)[0] < 128;
        EXPECT_GT(dark, 10);
    }
}

TEST(Cli, ExportCommand) {
    ASSERT_TRUE(std::filesystem::exists(HM_CLI_PATH)) << "build hanamori-cli first";
    const auto dir = test::temp_dir();
    const auto pkg = dir / "cli.hmly";
    auto made = run(std::string(HM_CLI_PATH) + " template 4 " + quote(pkg));
    ASSERT_EQ(made.exit_code, 0) << made.out;
    // The space in the name is deliberate: the path must reach the tool, and come back in its
    // message, in one piece.
    const auto out = dir / "cli out.pdf";
    auto r = run(std::string(HM_CLI_PATH) + " export " + quote(pkg) + " " + quote(out));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The template's Yu Gothic is not installed here: said first.
    EXPECT_EQ(r.out, "インストールされていないフォント: Yu Gothic（BIZ UDPゴシック で代用）\nPDFを出力しました: " +
                         out.string() + "\n");
    expect_clean(out);

    auto missing = run(std::string(HM_CLI_PATH) + " export " + quote(dir / "none.hmly") + " " + quote(out));
    // Exit code 1 stands for an export that failed, 2 below for a wrong command line; scripts can
    // tell them apart.
    EXPECT_EQ(missing.exit_code, 1);
    // Finding the prefix at position 0 means that the output starts with it; the reason after it
    // is left open.
    EXPECT_EQ(missing.out.rfind("PDF出力エラー: ", 0), 0u) << missing.out;

    auto usage = run(std::string(HM_CLI_PATH) + " export only-one");
    EXPECT_EQ(usage.exit_code, 2);

    const auto tpl = dir / "tpl.pdf";
    auto t = run(std::string(HM_CLI_PATH) + " template 1 " + quote(tpl));
    EXPECT_EQ(t.exit_code, 0) << t.out;
    expect_clean(tpl);
}

}  // namespace
}  // namespace hm
