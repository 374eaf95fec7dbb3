// The print export and the preflight: boxes, output intent and information
// read back with qpdf's JSON, fonts with pdffonts, bleed and trim marks in
// pdftoppm and mutool renders, the trim area against the plain export.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <variant>

#include "helpers.h"
#include "fonts/sfnt.h"
#include "model/package.h"
#include "pdf_export/font_license.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/preflight.h"
#include "pdf_export/print.h"
#include "picture/picture.h"

namespace hm {
namespace {

using test::quote;
using test::run;

// Standard output alone (warnings of the tools stay out of it).
test_support::CommandResult run_stdout(const std::string& cmd) {
    // Needed where output is parsed as JSON or compared exactly; a warning mixed in would break
    // both.
    return test_support::run_command(cmd, {"C.UTF-8", test_support::Stderr::Discard});
}

constexpr std::time_t kTime = 1790000000;  // a fixed creation time

std::filesystem::path template_package(int index) {
    const auto path = test::temp_dir() / ("print_template" + std::to_string(index) + ".hmly");
    // The package is made by the first caller and then reused, so the tests that need the same
    // template run the tool once per temporary folder.
    if (!std::filesystem::exists(path)) {
        auto r = run(std::string(HM_CLI_PATH) + " template " + std::to_string(index) + " " + quote(path));
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
    return path;
}

Document load_template(int index) {
    Result<Document> doc = load_package(template_package(index));
    EXPECT_TRUE(doc.ok());
    return doc.ok() ? *doc : Document{};
}

std::filesystem::path write_pdf(const ByteVec& bytes, const std::string& name) {
    const auto path = test::temp_dir() / name;
    test::write_bytes(path, bytes);
    return path;
}

ByteVec print_bytes(const Document& doc) {
    // The creation time is passed in, so the bytes do not depend on the clock. On failure the test
    // is marked failed and an empty vector comes back, so the caller still runs on.
    Result<ByteVec> bytes = build_print_pdf_bytes(doc, font_registry(), PrintOptions{kTime});
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error().text);
    return bytes.ok() ? *bytes : ByteVec{};
}

ByteVec plain_bytes(const Document& doc) {
    Result<ByteVec> bytes = build_pdf_bytes(doc, font_registry());
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error().text);
    return bytes.ok() ? *bytes : ByteVec{};
}

// qpdf's JSON of the file: object id → value, and the trailer.
struct QpdfJson {
    // Keys are "obj:" followed by the reference, such as "obj:5 0 R", plus "trailer". An entry has
    // either a "value" or, for streams, a "stream".
    nlohmann::json objects;
    const nlohmann::json& deref(const nlohmann::json& v) const {
        // References appear in the JSON as strings like "5 0 R". One step is followed, anything
        // else is handed back as it is, and a reference to a stream throws because streams have no
        // "value".
        if (v.is_string() && v.get<std::string>().ends_with(" R"))
            return objects.at("obj:" + v.get<std::string>()).at("value");
        return v;
    }
    const nlohmann::json& trailer() const { return objects.at("trailer").at("value"); }
    const nlohmann::json& catalog() const { return deref(trailer().at("/Root")); }
    std::vector<nlohmann::json> pages() const {
        std::vector<nlohmann::json> out;
        // Takes the direct children of the root node as the pages. A page tree with intermediate
        // nodes would be misread.
        for (const auto& kid : deref(catalog().at("/Pages")).at("/Kids")) out.push_back(deref(kid));
        return out;
    }
};

QpdfJson qpdf_json(const std::filesystem::path& pdf) {
    auto r = run_stdout("qpdf --json=2 --json-key=qpdf " + quote(pdf));
    EXPECT_EQ(r.exit_code, 0);
    QpdfJson j;
    // In version 2 of the format "qpdf" is an array of two: general facts about the file first,
    // then the object map.
    j.objects = nlohmann::json::parse(r.out).at("qpdf").at(1);
    return j;
}

std::vector<double> numbers(const nlohmann::json& a) {
    std::vector<double> v;
    for (const auto& x : a) v.push_back(x.get<double>());
    return v;
}

void expect_box(const nlohmann::json& box, std::vector<double> want) {
    const std::vector<double> got = numbers(box);
    // Stops before the loop below would index a box with too few numbers. ASSERT leaves only this
    // helper, so the calling test goes on.
    ASSERT_EQ(got.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 0.01) << i;
}

// pdftoppm at `dpi`, optionally a crop in pixels (x, y, w, h).
test::Raster pdftoppm(const std::filesystem::path& pdf, int dpi, std::string crop = "") {
    // The name tells a cropped image from a full one but not one crop from another, so two crops
    // at the same resolution share a file.
    const auto base = pdf.string() + "." + std::to_string(dpi) + (crop.empty() ? "" : ".crop");
    auto r = run("pdftoppm -r " + std::to_string(dpi) + " " + crop + " -singlefile " + quote(pdf) + " " + quote(base));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return test::read_ppm(base + ".ppm");
}

test::Raster mutool(const std::filesystem::path& pdf, int dpi) {
    const auto out = pdf.string() + "." + std::to_string(dpi) + ".mu.ppm";
    // The last argument limits drawing to page 1. Output is forced to RGB in a PNM file so that
    // read_ppm can load it.
    auto r = run("mutool draw -q -r " + std::to_string(dpi) + " -c rgb -F pnm -o " + quote(out) + " " + quote(pdf) + " 1");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return test::read_ppm(out);
}

bool is_white(std::array<int, 3> c) { return c[0] > 245 && c[1] > 245 && c[2] > 245; }

// A one-pixel line lands on one of the pixels next to where it is computed.
bool dark_near(const test::Raster& r, int x, int y) {
    // Searches the 5 × 5 pixels around the point. All three channels must be below 160, so a
    // strong red like the flyer's band is not taken for a mark.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (auto c = r.at(x + dx, y + dy); c[0] < 160 && c[1] < 160 && c[2] < 160) return true;
    return false;
}

// ---- Every template ------------------------------------------------------------

class PrintTemplate : public ::testing::TestWithParam<int> {};

TEST_P(PrintTemplate, BoxesOutputIntentInfoAndFontsAreDeclared) {
    const Document doc = load_template(GetParam());
    const auto out = test::temp_dir() / ("print" + std::to_string(GetParam()) + ".pdf");
    // Runs the command line instead of the library, so the --print option is covered as well. The
    // document loaded above from the same package supplies the expected page sizes.
    auto cli = run(std::string(HM_CLI_PATH) + " export " + quote(template_package(GetParam())) + " " + quote(out) +
                   " --print");
    ASSERT_EQ(cli.exit_code, 0) << cli.out;

    auto check = run("qpdf --check " + quote(out));
    EXPECT_EQ(check.exit_code, 0) << check.out;
    // A print file declares version 1.6, unlike the plain export, which declares 1.7.
    EXPECT_NE(check.out.find("PDF Version: 1.6"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("File is not encrypted"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;

    const QpdfJson j = qpdf_json(out);
    const auto pages = j.pages();
    ASSERT_EQ(pages.size(), doc.pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The sheet grows by the margin m on all four sides, so the trim starts at (m, m) and the
        // bleed box lies b outside it. With equal margins the boxes are the same whether y counts
        // up or down.
        const double w = doc.pages[i].w, h = doc.pages[i].h, m = kMarkMargin, b = kBleed;
        expect_box(pages[i].at("/MediaBox"), {0, 0, w + 2 * m, h + 2 * m});
        expect_box(pages[i].at("/CropBox"), {0, 0, w + 2 * m, h + 2 * m});
        expect_box(pages[i].at("/TrimBox"), {m, m, m + w, m + h});
        expect_box(pages[i].at("/BleedBox"), {m - b, m - b, m + w + b, m + h + b});
        const auto& spaces = pages[i].at("/Resources").at("/ColorSpace");
        // DefaultRGB makes plain device RGB colours on the page be read through the ICC profile,
        // so page content need not name a profile itself.
        EXPECT_EQ(j.deref(spaces.at("/DefaultRGB")).at(0), "/ICCBased");
        const auto& reg = j.deref(spaces.at("/HMReg"));
        EXPECT_EQ(reg.at(0), "/Separation");
        // The colorant name All prints on every plate, which is what registration marks need.
        EXPECT_EQ(reg.at(1), "/All");
        // A graphics state is how opacity gets onto a page. Pages that have one must also say in
        // which colour space blending takes place.
        if (pages[i].at("/Resources").contains("/ExtGState")) {
            EXPECT_EQ(j.deref(pages[i].at("/Group").at("/CS")).at(0), "/ICCBased");
        }
    }

    const auto& intents = j.catalog().at("/OutputIntents");
    ASSERT_EQ(intents.size(), 1u);
    const auto& intent = j.deref(intents.at(0));
    EXPECT_EQ(intent.at("/S"), "/GTS_PDFX");
    // The prefix "u:" is how this JSON marks a Unicode string; names begin with a slash instead.
    EXPECT_EQ(intent.at("/OutputConditionIdentifier"), "u:FOGRA39");
    const auto profile_ref = intent.at("/DestOutputProfile").get<std::string>();
    // The profile is a stream, which deref cannot follow, so its dictionary is looked up by hand.
    // Four components mean a CMYK profile.
    const auto& profile = j.objects.at("obj:" + profile_ref);
    EXPECT_EQ(profile.at("stream").at("dict").at("/N"), 4);

    const auto& info = j.deref(j.trailer().at("/Info"));
    EXPECT_EQ(info.at("/GTS_PDFXVersion"), "u:PDF/X-4");
    EXPECT_EQ(info.at("/Trapped"), "/False");
    EXPECT_EQ(info.at("/Title"), "u:" + doc.title);
    EXPECT_EQ(info.at("/CreationDate").get<std::string>().substr(0, 4), "u:D:");
    EXPECT_FALSE(j.trailer().contains("/Encrypt"));

    // The metadata says the same, and poppler reads the file as PDF/X-4.
    auto pdfinfo = run("pdfinfo -meta " + quote(out));
    EXPECT_NE(pdfinfo.out.find("<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>"), std::string::npos);
    EXPECT_NE(pdfinfo.out.find("<pdf:Trapped>False</pdf:Trapped>"), std::string::npos);
    auto subtype = run("pdfinfo " + quote(out));
    EXPECT_NE(subtype.out.find("PDF subtype:    PDF/X-4"), std::string::npos) << subtype.out;

    auto fonts = run("pdffonts " + quote(out));
    std::istringstream lines(fonts.out);
    std::string line;
    // Two header lines are skipped; the three yes columns after them are embedded, subset and
    // Unicode map.
    for (int n = 0; std::getline(lines, line);) {
        if (++n > 2) {
            EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;
        }
    }
}

// Inside the trim the print file shows exactly what the plain export shows
// (at 72 dpi the margin is a whole number of pixels). mutool, which has no
// colour management here, puts the same numbers on the pixels; poppler
// converts our sRGB through its own display profile, a few levels apart.
TEST_P(PrintTemplate, TrimAreaRendersAsThePlainExport) {
    const Document doc = load_template(GetParam());
    const auto plain = write_pdf(plain_bytes(doc), "plain_trim" + std::to_string(GetParam()) + ".pdf");
    const auto print = write_pdf(print_bytes(doc), "print_trim" + std::to_string(GetParam()) + ".pdf");
    const test::Raster a = mutool(plain, 72);
    const test::Raster b = mutool(print, 72);
    const int m = static_cast<int>(kMarkMargin);
    // The print image must be larger by at least the margin, or the shifted reads below would run
    // past its edge.
    ASSERT_GE(b.w, a.w + m);
    ASSERT_GE(b.h, a.h + m);
    long differing = 0;
    // The last row and column are cut through by the trim.
    for (int y = 0; y < a.h - 1; ++y)
        for (int x = 0; x < a.w - 1; ++x) differing += a.at(x, y) != b.at(x + m, y + m);
    EXPECT_EQ(differing, 0);
}

// Range leaves out its end, so this covers templates 0 to 4.
INSTANTIATE_TEST_SUITE_P(Templates, PrintTemplate, ::testing::Range(0, 5));

// The sale flyer's red band runs into the bleed and stops at the bleed box;
// the marks are drawn in registration black beyond it (pdftoppm and mutool).
TEST(PrintExport, BleedAndMarksShowInRenders) {
    const Document doc = load_template(1);
    const auto pdf = write_pdf(print_bytes(doc), "flyer_marks.pdf");
    // The same samples are taken from two independent renderers, so a quirk of one cannot carry
    // the test.
    for (int renderer = 0; renderer < 2; ++renderer) {
        SCOPED_TRACE(renderer ? "mutool" : "pdftoppm");
        const int dpi = 288;  // 4 pixels a point: the 0.25 pt marks are one pixel
        const test::Raster r = renderer ? mutool(pdf, dpi) : pdftoppm(pdf, dpi);
        // Takes points from the sheet's top-left corner, margin included, and turns them into
        // pixels at 4 a point. A page position therefore always has m added.
        auto px = [&](float x_pt, float y_pt) { return r.at(int(x_pt * 4), int(y_pt * 4)); };
        auto mark = [&](float x_pt, float y_pt) { return dark_near(r, int(x_pt * 4), int(y_pt * 4)); };
        const float m = kMarkMargin, b = kBleed, W = doc.pages[0].w, H = doc.pages[0].h;
        // Band (page y 0..140): red in the top bleed and the side bleeds.
        for (auto [x, y] : {std::pair{m + W / 2, m - b / 2}, {m - b / 2, m + 70}, {m + W + b / 2, m + 70}}) {
            // The three samples are half a bleed outside the trim at the top, left and right,
            // where only an extended band can put colour.
            auto c = px(x, y);
            EXPECT_GT(c[0], 180) << x << "," << y;
            EXPECT_LT(c[1], 90) << x << "," << y;
        }
        // Nothing of the page beyond the bleed box.
        EXPECT_TRUE(is_white(px(m - b - 2, m + 70)));
        EXPECT_TRUE(is_white(px(m + W / 4, m - b - 2)));
        // Below the band the bleed is paper.
        EXPECT_TRUE(is_white(px(m - b / 2, m + 400)));
        // Corner marks (top-left): the trim line across at the trim's top,
        // the bleed line down at the bleed's left edge.
        EXPECT_TRUE(mark(m - b - 10, m)) << "trim line across";
        EXPECT_TRUE(mark(m, m - b - 10)) << "trim line down";
        EXPECT_TRUE(mark(m - b - 0.1f, m - b - 10)) << "bleed line down";
        // Bottom-right corner and the centre mark on the left.
        EXPECT_TRUE(mark(m + W + b + 10, m + H)) << "trim line across, bottom right";
        EXPECT_TRUE(mark(m - b - 10, m + H / 2)) << "centre mark";
        // Moving 20 pt along the edge must give white, so the dark pixel just found is a separate
        // mark and not a line down the whole side.
        EXPECT_TRUE(is_white(px(m - b - 10, m + H / 2 + 20))) << "beside the centre mark";
    }
}

// ---- Write-over documents ----------------------------------------------------------

// A base page with its own band at the left edge (the business card), and
// our red block at the right edge: ours reaches into the bleed, the base
// page's band is cut at the trim.
TEST(PrintExport, WriteOverExtendsOnlyOurObjects) {
    const Document card = load_template(3);
    // The card's own plain export serves as the base file, so its band is part of a finished PDF
    // page and not an object of the new document.
    const ByteVec base = plain_bytes(card);
    Document doc;
    doc.title = "上書き";
    doc.base_pdf = share_bytes(base);
    Page page;
    page.w = card.pages[0].w;
    page.h = card.pages[0].h;
    page.bg = BgPdfPage{0};
    // The block is 20 pt wide and ends exactly at the right trim, from the top down to y 40.
    page.objs.push_back(test::make_obj({page.w - 20, 0, 20, 40},
                                       Shape{ShapeKind::Rect, Rgba{220, 0, 0, 255}, std::nullopt, 0}));
    doc.pages.push_back(page);

    const auto over = write_pdf(plain_bytes(doc), "over_plain.pdf");
    const auto print = write_pdf(print_bytes(doc), "over_print.pdf");
    auto check = run("qpdf --check " + quote(print));
    EXPECT_EQ(check.exit_code, 0) << check.out;
    const QpdfJson j = qpdf_json(print);
    ASSERT_EQ(j.pages().size(), 1u);
    expect_box(j.pages()[0].at("/TrimBox"), {kMarkMargin, kMarkMargin, kMarkMargin + page.w, kMarkMargin + page.h});
    EXPECT_TRUE(j.catalog().contains("/OutputIntents"));

    const test::Raster r = pdftoppm(print, 72);
    const float m = kMarkMargin, b = kBleed;
    // Half a bleed outside the right trim and 20 pt down, level with the middle of the block.
    auto ours = r.at(int(m + page.w + b / 2), int(m + 20));
    EXPECT_GT(ours[0], 180);
    EXPECT_LT(ours[1], 60);
    // The two samples at y 100 lie either side of the left trim: white outside, the base band's
    // colour 4 pt inside. Together they show a cut at the trim and not a missing band.
    EXPECT_TRUE(is_white(r.at(int(m - b / 2), int(m + 100)))) << "the base page is not extended";
    EXPECT_FALSE(is_white(r.at(int(m + 4), int(m + 100)))) << "the base page's band inside the trim";

    const test::Raster a = mutool(over, 72);
    const test::Raster full = mutool(print, 72);
    // Copied from the plain render only for its size. The loops then overwrite every pixel with
    // the print render shifted by the margin, which at 72 dpi is one pixel a point.
    test::Raster c = a;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            for (int k = 0; k < 3; ++k)
                c.px[(std::size_t(y) * a.w + x) * 3 + k] =
                    full.px[(std::size_t(y + kMarkMargin) * full.w + x + int(kMarkMargin)) * 3 + k];
    // The source page is drawn as a form here: edges of its shapes and
    // glyphs may be smoothed a little differently, nothing more.
    long differing = 0;
    for (int y = 0; y < a.h - 1; ++y)
        for (int x = 0; x < a.w - 1; ++x) {
            const auto p = a.at(x, y), q = c.at(x, y);
            // A pixel counts once however many channels differ, hence the break. Differences up to
            // 48 levels are put down to edge smoothing.
            for (int k = 0; k < 3; ++k)
                if (std::abs(p[k] - q[k]) > 48) {
                    ++differing;
                    break;
                }
        }
    // Allows fewer than one pixel in fifty: on an image of 100 × 100 that is fewer than 200.
    EXPECT_LT(differing, long(a.w) * a.h / 50);
}

// ---- Bleed geometry ------------------------------------------------------------------

TEST(PrintBleed, ObjectsAtTheEdgesGrowOutward) {
    Page page;
    page.w = 200;
    page.h = 100;
    const Rgba red{255, 0, 0, 255};
    const float b = kBleed;
    struct Case {
        const char* name;
        Obj obj;
        // Their order is the drawing order. One object can become two items, a grown fill below
        // and the unchanged border or text above it.
        std::vector<R> rects;  // of the items made
        bool clipped = false;
    };
    // The fill makes the text box yield a frame of its own, which may grow while the text may not.
    TextBox framed = test::text_box("A");
    framed.fill = red;
    // Edges within 0.5 pt of the page edge are moved out by b. In the corner case the right edge
    // is 150.3 + 49.8 = 200.1 on a 200 pt page and the top is -0.4, so both grow; a gap of 1 pt
    // stays. Ellipses, bare borders and objects off the page keep their rectangle. The picture
    // scales by (100 + b) / 100 about its vertical middle at y 35, rising by 25b / 100.
    const Case cases[] = {
        {"rect at the left", test::make_obj({0, 10, 50, 20}, Shape{ShapeKind::Rect, red, std::nullopt, 0}),
         {{-b, 10, 50 + b, 20}}},
        {"rect within 0.5 pt of the corner",
         test::make_obj({150.3f, -0.4f, 49.8f, 30}, Shape{ShapeKind::Rect, red, std::nullopt, 0}),
         {{150.3f, -0.4f - b, 49.8f + b, 30 + b}}},
        {"rect 1 pt short", test::make_obj({1, 10, 50, 20}, Shape{ShapeKind::Rect, red, std::nullopt, 0}),
         {{1, 10, 50, 20}}},
        {"border only", test::make_obj({0, 0, 200, 100}, Shape{ShapeKind::Rect, std::nullopt, Stroke{1, red}, 0}),
         {{0, 0, 200, 100}}},
        {"filled and bordered",
         test::make_obj({0, 0, 20, 20}, Shape{ShapeKind::Rect, red, Stroke{1, red}, 0}),
         {{-b, -b, 20 + b, 20 + b}, {0, 0, 20, 20}}},
        {"ellipse", test::make_obj({0, 0, 20, 20}, Shape{ShapeKind::Ellipse, red, std::nullopt, 0}), {{0, 0, 20, 20}}},
        {"off the page", test::make_obj({-50, 0, 20, 20}, Shape{ShapeKind::Rect, red, std::nullopt, 0}),
         {{-50, 0, 20, 20}}},
        {"horizontal line across", test::make_obj({0, 50, 200, 0}, Line{LineDir::Down, Stroke{1, red}}),
         {{-b, 50, 200 + 2 * b, 0}}},
        {"diagonal line from the corner", test::make_obj({0, 0, 100, 100}, Line{LineDir::Down, Stroke{1, red}}),
         {{-b, -b, 100 + 2 * b, 100 + 2 * b}}},
        {"text box frame", test::make_obj({0, 10, 50, 20}, framed), {{-b, 10, 50 + b, 20}, {0, 10, 50, 20}}},
        {"picture at the left", test::make_obj({0, 10, 100, 50}, Picture{"img1", 1.0f}),
         {{-b, 10 - 25 * b / 100, 100 + b, 50 * (100 + b) / 100}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.objs = {c.obj};
        const auto items = bleed_items(page);
        // Must hold before the loop, which uses the same index for the expected rectangles.
        ASSERT_EQ(items.size(), c.rects.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const R& r = items[i].obj.rect;
            EXPECT_NEAR(r.x, c.rects[i].x, 1e-3);
            EXPECT_NEAR(r.y, c.rects[i].y, 1e-3);
            EXPECT_NEAR(r.w, c.rects[i].w, 1e-3);
            EXPECT_NEAR(r.h, c.rects[i].h, 1e-3);
        }
        // Only the last item is asked, which is enough because the one clipped case yields a
        // single item.
        EXPECT_EQ(items.back().clip.has_value(), c.clipped);
    }
    // The picture keeps its aspect and is cut to its box grown on the left.
    page.objs = {cases[10].obj};
    // Refers to the table by position, as does the text box check below. A case inserted before
    // these entries shifts them, and the wrong object would be tested.
    const auto pic = bleed_items(page).at(0);
    EXPECT_NEAR(pic.obj.rect.w / pic.obj.rect.h, 2.0f, 1e-4);
    // The clip is the original box widened on the left only. Scaling to fill the bleed made the
    // picture taller by b / 2, and the clip takes that off again at top and bottom.
    EXPECT_NEAR(pic.clip->x, -b, 1e-4);
    EXPECT_NEAR(pic.clip->w, 100 + b, 1e-4);
    EXPECT_NEAR(pic.clip->y, 10, 1e-4);
    EXPECT_NEAR(pic.clip->h, 50, 1e-4);
    // A text box's text stays where it was.
    page.objs = {cases[9].obj};
    const auto text = bleed_items(page).at(1);
    EXPECT_TRUE(std::holds_alternative<TextBox>(text.obj.kind));
    // The fill has moved to the frame item. Left on the text as well, it would be painted twice,
    // and a translucent one would come out darker.
    EXPECT_FALSE(std::get<TextBox>(text.obj.kind).fill.has_value());
}

// Quarter turns reach into the bleed by their turned bounds; other turns
// stay as drawn.
TEST(PrintBleed, OnlyQuarterTurnsGrowIntoTheBleed) {
    Page page;
    page.w = 200;
    page.h = 100;
    const Rgba red{255, 0, 0, 255};
    const float b = kBleed;
    auto turned = [](Obj o, float degrees) {
        o.rotation = degrees;
        return o;
    };
    const Shape fill{ShapeKind::Rect, red, std::nullopt, 0};
    struct Case {
        const char* name;
        Obj obj;
        R want;  // of the first item
        float rotation;  // of the first item
    };
    const Case cases[] = {
        // Upright it is 20 wide and 60 high about (10, 40): on the left edge.
        {"a quarter-turned band", turned(test::make_obj({-20, 30, 60, 20}, fill), 90), {-b, 10, 20 + b, 60}, 0},
        {"half a turn", turned(test::make_obj({0, 10, 50, 20}, fill), 180), {-b, 10, 50 + b, 20}, 0},
        {"30 degrees stays", turned(test::make_obj({0, 10, 50, 20}, fill), 30), {0, 10, 50, 20}, 30},
        // A line from (0, 50) to (100, 50) turned half way round: the same ends.
        {"a turned line", turned(test::make_obj({0, 50, 100, 0}, Line{LineDir::Down, Stroke{1, red}}), 180),
         {-b, 50, 100 + b, 0}, 0},
        // A 40 × 20 picture turned a quarter stands 20 × 40 at the left edge
        // (x 0..20, y 10..50): scaled by (20 + b) / 20 about its right edge
        // and middle, it stands (20 + b) × 2(20 + b) from (−b, 10 − b),
        // which unturned is this.
        {"a quarter-turned picture", turned(test::make_obj({-10, 20, 40, 20}, Picture{"img1", 1.0f}), 270),
         {-10 - b * 1.5f, 20 - b * 0.5f, 40 + 2 * b, 20 + b}, 270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.objs = {c.obj};
        const auto items = bleed_items(page);
        ASSERT_FALSE(items.empty());
        const Obj& got = items[0].obj;
        EXPECT_NEAR(got.rect.x, c.want.x, 1e-3);
        EXPECT_NEAR(got.rect.y, c.want.y, 1e-3);
        EXPECT_NEAR(got.rect.w, c.want.w, 1e-3);
        EXPECT_NEAR(got.rect.h, c.want.h, 1e-3);
        EXPECT_EQ(got.rotation, c.rotation);
    }
}

// Turned objects are measured by their bounds on the page: a band of
// 200 × 20 about (10, 100) turned a quarter stands at x 0..20, on the left
// edge; moved 1 mm right it stops short of it (unturned it would cross the
// edge and be fine).
TEST(Preflight, MeasuresTurnedBounds) {
    const Rgba grey{200, 200, 200, 255};
    Document doc = test::one_page(595.27563f, 841.8898f);
    Obj band = test::make_obj({-90, 90, 200, 20}, Shape{ShapeKind::Rect, grey, std::nullopt, 0});
    band.rotation = 90;
    doc.pages[0].objs = {band};
    EXPECT_TRUE(preflight_print(doc, font_registry()).empty());
    doc.pages[0].objs[0].rect.x += 72 / 25.4f;
    const auto findings = preflight_print(doc, font_registry());
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].message, "背景が仕上がり線の手前で切れています");
    doc.pages[0].objs[0].rotation = 0;
    EXPECT_TRUE(preflight_print(doc, font_registry()).empty());
}

// ---- Fonts that may not be embedded ----------------------------------------------

TEST(FontLicense, FsTypeBits) {
    // Embedding is refused when 0x0002 stands without 0x0004 or 0x0008, and also when 0x0200 is
    // set. The bit 0x0100 in 0x0102 does not change the outcome.
    const std::pair<std::uint16_t, bool> cases[] = {
        {0x0000, false},  // installable
        {0x0002, true},   // restricted
        {0x0004, false},  // preview and print
        {0x0008, false},  // editable
        {0x0006, false},  // restricted with a more permissive bit: the permissive one applies
        {0x000A, false},
        {0x0102, true},   // restricted, no subsetting
        {0x0200, true},   // bitmap embedding only
    };
    for (auto [fs, forbidden] : cases) EXPECT_EQ(embedding_forbidden(fs), forbidden) << fs;
}

// DejaVu Sans with its OS/2 fsType set to `fs`, in a folder of its own.
std::unique_ptr<FontRegistry> registry_with_fs_type(std::uint16_t fs) {
    // Each value has its own folder, so a registry scanned from it holds just the one patched
    // face.
    const auto dir = test::temp_dir() / ("fstype" + std::to_string(fs));
    std::filesystem::create_directories(dir);
    ByteVec font = test::read_bytes(test::DEJAVU);
    auto sfnt = open_sfnt_face(ByteSpan(font.data(), font.size()), 0);
    EXPECT_TRUE(sfnt.ok());
    const SfntTableRecord* os2 = sfnt->directory.find(sfnt_tag("OS/2"));
    EXPECT_NE(os2, nullptr);
    // Four 16-bit fields precede fsType in the OS/2 table, which puts it 8 bytes in. It is
    // big-endian, so the high byte goes first.
    font[os2->offset + 8] = static_cast<std::uint8_t>(fs >> 8);
    font[os2->offset + 9] = static_cast<std::uint8_t>(fs & 0xFF);
    test::write_bytes(dir / "DejaVuSans.ttf", font);
    return scan_font_folders({dir});
}

TEST(FontLicense, EveryExportRefusesARestrictedFace) {
    auto restricted = registry_with_fs_type(0x0002);
    auto allowed = registry_with_fs_type(0x0008);
    Document doc = test::one_page(300, 200);
    Obj a = test::make_obj({20, 20, 200, 40}, test::text_box("Hello"));
    Obj b = test::make_obj({20, 80, 200, 40}, test::text_box("World"));
    // Two boxes with the same face on the same page must give one message that lists both ids, not
    // two messages or only the first box.
    doc.pages[0].objs = {a, b};

    const std::string want = "埋め込みが許可されていないフォントが使われています: DejaVu Sans (1ページ目のテキストボックス (id " +
                             std::to_string(a.id) + ", " + std::to_string(b.id) + "))";
    Result<ByteVec> plain = build_pdf_bytes(doc, *restricted);
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error().text, want);
    Result<ByteVec> print = build_print_pdf_bytes(doc, *restricted, PrintOptions{kTime});
    ASSERT_FALSE(print.ok());
    EXPECT_EQ(print.error().text, want);

    // Written over a base PDF, the same.
    Document over = doc;
    // The base is an empty page made with the ordinary fonts, so the restricted face can only come
    // from the text written over it.
    over.base_pdf = share_bytes(plain_bytes(test::one_page(300, 200)));
    over.pages[0].bg = BgPdfPage{0};
    Result<ByteVec> overlay = build_pdf_bytes(over, *restricted);
    ASSERT_FALSE(overlay.ok());
    EXPECT_EQ(overlay.error().text, want);

    // The allowed registry has the same font with only the fsType value changed, so the refusals
    // above can be traced to that field alone.
    EXPECT_TRUE(build_pdf_bytes(doc, *allowed).ok());
    EXPECT_TRUE(build_print_pdf_bytes(doc, *allowed, PrintOptions{kTime}).ok());
}

// ---- Preflight ------------------------------------------------------------------------

ByteVec png_of(int w, int h) {
    // One even grey is enough, since these tests look at pixel counts against printed size and not
    // at what is shown.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3, 128);
    auto png = encode_png_rgb(px.data(), w, h, static_cast<std::size_t>(w) * 3, PixelOrder::Rgb);
    EXPECT_TRUE(png.ok());
    return *png;
}

TEST(Preflight, FindsTheCommonMistakes) {
    const Rgba grey{200, 200, 200, 255};
    const float mm = 72.0f / 25.4f;
    struct Case {
        const char* name;
        R rect;
        ObjKind kind;
        std::vector<std::string> messages;
    };
    TextBox framed = test::text_box("Sale");
    framed.fill = grey;
    // Columns measured along themselves: 18-point glyphs filling the column's
    // width (no padding, pitch of one em), three and eighteen of them long.
    auto column = [](const char* text) {
        TextBox t = test::text_box(text, "BIZ UDGothic");
        t.writing_mode = WritingMode::Vertical;
        t.padding = 0;
        t.line_gap = 1.0f;
        return t;
    };
    const float page_w = 595.27563f, page_h = 841.8898f;
    const char* long_column = "縦書きのお知らせです。本日は晴天なり";
    const Case cases[] = {
        {"picture at 72 dpi", {100, 100, 100, 100}, Picture{"small", 1.0f}, {"画像の解像度が低すぎます: 72 dpi"}},
        {"picture at 149 dpi", {100, 100, 200 * 72 / 149.5f, 100 * 72 / 149.5f}, Picture{"small2", 1.0f},
         {"画像の解像度が低すぎます: 149 dpi"}},
        {"picture at 300 dpi", {100, 100, 48, 48}, Picture{"small2", 1.0f}, {}},
        {"text at the left trim", {2, 100, 200, 40}, test::text_box("Hello"), {"文字が仕上がり線に近すぎます"}},
        {"text well inside", {50, 100, 200, 40}, test::text_box("Hello"), {}},
        // An unassigned code point: no installed face draws it.
        {"column ending 2 pt above the bottom trim", {300, page_h - 2 - 54, 18, 54}, column("縦書き"),
         {"文字が仕上がり線に近すぎます"}},
        {"column ending 9 pt above the bottom trim", {300, page_h - 9 - 54, 18, 54}, column("縦書き"), {}},
        {"column 2 pt from the right trim", {page_w - 2 - 18, 300, 18, 54}, column("縦書き"),
         {"文字が仕上がり線に近すぎます"}},
        {"column 2 pt from the top trim", {300, 2, 18, 54}, column("縦書き"), {"文字が仕上がり線に近すぎます"}},
        {"long column 250 pt from every edge", {250, 250, page_w - 500, page_h - 500}, column(long_column), {}},
        {"a character no face has", {50, 100, 200, 40}, test::text_box("A\xCD\xB8" "B"),
         {"フォントにない文字があります: 「\xCD\xB8」"}},
        {"band 1 mm short", {1 * mm, 0, 200, 50}, Shape{ShapeKind::Rect, grey, std::nullopt, 0},
         {"背景が仕上がり線の手前で切れています"}},
        {"band to the edge", {0, 0, 200, 50}, Shape{ShapeKind::Rect, grey, std::nullopt, 0}, {}},
        {"band 0.4 pt short", {0.4f, 0, 200, 50}, Shape{ShapeKind::Rect, grey, std::nullopt, 0}, {}},
        {"box 5 mm in", {5 * mm, 100, 100, 50}, Shape{ShapeKind::Rect, grey, std::nullopt, 0}, {}},
        {"framed text box 2 mm short", {300, 100, 595.27563f - 300 - 2 * mm, 50}, framed,
         {"背景が仕上がり線の手前で切れています"}},
        {"border 2 mm short", {2 * mm, 2 * mm, 500, 700}, Shape{ShapeKind::Rect, std::nullopt, Stroke{1, grey}, 0}, {}},
        {"off the page", {-300, 100, 100, 100}, Shape{ShapeKind::Rect, grey, std::nullopt, 0},
         {"オブジェクトがページの外にあります"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = test::one_page(595.27563f, 841.8898f);
        doc.images["small"] = share_bytes(png_of(100, 100));
        doc.images["small2"] = share_bytes(png_of(200, 100));
        doc.pages[0].objs = {test::make_obj(c.rect, c.kind)};
        const auto findings = preflight_print(doc, font_registry());
        std::vector<std::string> got;
        for (const auto& f : findings) {
            // Whether the box's family is installed depends on the system
            // (under Wine only BIZ UDPGothic is): its own tests say it.
            if (f.kind == FindingKind::MissingFamily) continue;
            got.push_back(f.message);
            EXPECT_EQ(f.page, 0u);
            EXPECT_EQ(f.object_id, doc.pages[0].objs[0].id);
        }
        EXPECT_EQ(got, c.messages);
    }
}

TEST(Preflight, NamesAFaceThatMayNotBeEmbedded) {
    auto restricted = registry_with_fs_type(0x0002);
    Document doc = test::one_page(595.27563f, 841.8898f);
    // The first page stays empty and the text goes on the second, so a page number that was simply
    // fixed at the first would be noticed.
    doc.pages.push_back(doc.pages[0]);
    doc.pages[1].objs = {test::make_obj({100, 100, 200, 40}, test::text_box("Hello"))};
    const auto findings = preflight_print(doc, *restricted);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].kind, FindingKind::FontNotEmbeddable);
    EXPECT_EQ(format_finding(findings[0]), "警告: 2ページ目 (id " + std::to_string(doc.pages[1].objs[0].id) +
                                               "): 埋め込みが許可されていないフォントが使われています: DejaVu Sans");
}

// The command line prints one warning a line and exits 0.
TEST(Preflight, CommandLinePrintsWarnings) {
    Document doc = test::one_page(595.27563f, 841.8898f);
    doc.images["p"] = share_bytes(png_of(50, 50));
    // 50 pixels over 300 pt make 50 × 72 / 300 = 12 dpi. The second object lies wholly left of the
    // page.
    doc.pages[0].objs = {test::make_obj({0, 0, 300, 300}, Picture{"p", 1.0f}),
                         test::make_obj({-500, 0, 10, 10}, Shape{ShapeKind::Rect, Rgba{0, 0, 0, 255}, std::nullopt, 0})};
    const auto path = test::temp_dir() / "preflight.hmly";
    // The tool reads the document from disk, so the ids expected below must survive being saved
    // and loaded.
    ASSERT_TRUE(save_package(doc, path).ok());
    auto r = run_stdout(std::string(HM_CLI_PATH) + " check --print " + quote(path));
    EXPECT_EQ(r.exit_code, 0);
    // Warnings come in the order of the objects on the page, one a line, and do not change the
    // exit code.
    EXPECT_EQ(r.out, "警告: 1ページ目 (id " + std::to_string(doc.pages[0].objs[0].id) +
                         "): 画像の解像度が低すぎます: 12 dpi\n警告: 1ページ目 (id " +
                         std::to_string(doc.pages[0].objs[1].id) + "): オブジェクトがページの外にあります\n");
    auto clean = run_stdout(std::string(HM_CLI_PATH) + " check --print " +
                                          quote(template_package(3)));
    EXPECT_EQ(clean.exit_code, 0);
}

}  // namespace
}  // namespace hm
