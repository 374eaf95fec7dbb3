// The PDF/X-1a export and its preflight: every template and small pages read
// back with qpdf (its JSON and its own content parser), inks measured with
// Ghostscript's ink coverage device, pictures rendered by poppler, MuPDF and
// Ghostscript, and the refusals.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <nlohmann/json.hpp>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>
#include <functional>
#include <sstream>

#include "helpers.h"
#include "color/color.h"
#include "model/package.h"
#include "pdf_export/icc_profiles.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/preflight_x1a.h"
#include "pdf_export/x1a.h"

namespace hm {
namespace {

using test::quote;
using test::run;

// A fixed clock value handed to the X-1a and X-4 builds made in this process, so that no result
// here depends on when the tests run.
constexpr std::time_t kTime = 1790000000;
const float kMm = 72.0f / 25.4f;

// Standard error is discarded because callers parse what comes back as numbers or JSON or search
// it for exact lines; a warning from a tool mixed into it would break the parse.
test_support::CommandResult run_stdout(const std::string& cmd) {
    return test_support::run_command(cmd, {"C.UTF-8", test_support::Stderr::Discard});
}

// A failed save is recorded but the path is still returned, so the caller goes on and fails again
// at its next step. Saving under a name already used in the temporary folder replaces what the
// path refers to, so tests use different names.
std::filesystem::path save(const Document& doc, const std::string& name) {
    const auto path = test::temp_dir() / name;
    EXPECT_TRUE(save_package(doc, path).ok());
    return path;
}

// A template as the command line makes it (this program links no templates).
Document make_template(int index) {
    // The package is kept under its index and made once: the first caller runs the command line,
    // later ones find the file and only load it. A failed run that leaves no file is tried again
    // by the next caller.
    const auto path = test::temp_dir() / ("x1a_t" + std::to_string(index) + ".hmly");
    if (!std::filesystem::exists(path)) {
        auto r = run(std::string(HM_CLI_PATH) + " template " + std::to_string(index) + " " + quote(path));
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
    Result<Document> doc = load_package(path);
    EXPECT_TRUE(doc.ok());
    // A template that cannot be loaded becomes an empty document without pages. red_band_page
    // looks for just that before it touches the first page.
    return doc.ok() ? *doc : Document{};
}

std::filesystem::path write_pdf(const ByteVec& bytes, const std::string& name) {
    const auto path = test::temp_dir() / name;
    test::write_bytes(path, bytes);
    return path;
}

// The options are taken by value and their time is overwritten, so a caller can set everything
// else but not the time. The result is handed on unjudged, which is what the refusal test needs;
// tests that expect success go through x1a_ok.
Result<ByteVec> x1a(const Document& doc, X1aOptions options = {}) {
    options.print.time = kTime;
    return build_x1a_pdf_bytes(doc, font_registry(), options);
}

// GoogleTest's ASSERT macros cannot be used in a function that returns a value, so a failure is
// recorded with its text and cause and empty bytes are returned.
ByteVec x1a_ok(const Document& doc, X1aOptions options = {}) {
    Result<ByteVec> r = x1a(doc, options);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text + " / " + r.error().cause);
    return r.ok() ? *r : ByteVec{};
}

// Every operator of page `index` with its operands, as qpdf's own content
// parser reads them.
struct Op {
    std::string name;
    std::vector<QPDFObjectHandle> operands;
    // Operands that are not numbers are dropped, so the positions in the result match the operands
    // only for purely numeric operators such as k, K and re. For "/HMReg CS" the list is empty,
    // and the template test therefore reads the operand itself.
    std::vector<double> numbers() const {
        std::vector<double> v;
        for (auto o : operands)
            if (o.isNumber()) v.push_back(o.getNumericValue());
        return v;
    }
};

// Content streams put the operands before their operator, so objects are held back until an
// operator arrives and claims them. "0 0 0 1 k" gives four calls that fill pending and a fifth
// that stores one Op named k with four operands.
struct Collect : QPDFObjectHandle::ParserCallbacks {
    std::vector<Op> ops;
    std::vector<QPDFObjectHandle> pending;
    void handleObject(QPDFObjectHandle o) override {
        if (o.isOperator()) {
            // The operands are moved into the new Op. A vector that has been moved from has no
            // specified content, so the clear that follows is what guarantees the next operator
            // starts with none.
            ops.push_back({o.getOperatorValue(), std::move(pending)});
            pending.clear();
        } else {
            pending.push_back(o);
        }
    }
    // The callback is pure virtual in qpdf and must be defined. Nothing has to be flushed:
    // operands with no operator after them belong to no Op.
    void handleEOF() override {}
};

// Parses the content of one page, the first unless told otherwise. Form XObjects are not entered:
// they show up only as the Do that draws them. An index past the last page is recorded as a
// failure and gives an empty list, so the access below it stays in range.
std::vector<Op> page_ops(const ByteVec& pdf_bytes, std::size_t index = 0) {
    test::Parsed p = test::parse(pdf_bytes);
    EXPECT_GT(p.pages.size(), index);
    if (p.pages.size() <= index) return {};
    Collect c;
    QPDFPageObjectHelper(p.pages[index]).parseContents(&c);
    return c.ops;
}

// Keeps the order of the content stream and keeps duplicates, one entry for each use of the
// operator, so callers can check every use as well as look for one.
std::vector<std::vector<double>> operands_of(const std::vector<Op>& ops, const std::string& name) {
    std::vector<std::vector<double>> out;
    for (const Op& o : ops)
        if (o.name == name) out.push_back(o.numbers());
    return out;
}

// True if one entry has as many numbers as wanted and each lies within the tolerance. The default
// suits values written with three decimals: 0.498 in the stream matches 128 grey, 1 - 128/255 =
// 0.49804, while 0.499 is too far off.
bool has_operands(const std::vector<std::vector<double>>& all, std::vector<double> want, double tol = 0.0005) {
    for (const auto& v : all) {
        if (v.size() != want.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < v.size(); ++i) same = same && std::fabs(v[i] - want[i]) <= tol;
        if (same) return true;
    }
    return false;
}

// Ghostscript's ink coverage of each page: C, M, Y, K.
std::vector<std::array<double, 4>> ink_coverage(const std::filesystem::path& pdf) {
    // The inkcov device prints one line for each page: four shares between 0 and 1, then the word
    // CMYK. A share is the part of the page's pixels that carry any of that ink, however little,
    // and not the amount of ink.
    auto r = run_stdout("gs -q -o - -sDEVICE=inkcov " + quote(pdf));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::vector<std::array<double, 4>> pages;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::array<double, 4> v{};
        std::string cmyk;
        // The fifth word has to be CMYK, so a line that is not a coverage line adds no page.
        if (l >> v[0] >> v[1] >> v[2] >> v[3] >> cmyk && cmyk == "CMYK") pages.push_back(v);
    }
    return pages;
}

// qpdf's JSON of the file: every object's value.
nlohmann::json qpdf_objects(const std::filesystem::path& pdf) {
    auto r = run_stdout("qpdf --json=2 --json-key=qpdf " + quote(pdf));
    EXPECT_EQ(r.exit_code, 0);
    // In version 2 of qpdf's JSON the "qpdf" key holds an array of two: a header first, then the
    // map of objects, with keys such as "obj:12 0 R".
    return nlohmann::json::parse(r.out).at("qpdf").at(1);
}

// Visits a value before what it contains. Iterating over a JSON object gives its values and not
// its keys, so a visitor that cares about a key must ask the object with contains. References are
// plain strings here, so the walk ends even where the PDF's objects point at each other in
// circles.
void walk(const nlohmann::json& v, const std::function<void(const nlohmann::json&)>& f) {
    f(v);
    if (v.is_array() || v.is_object())
        for (const auto& x : v) walk(x, f);
}

// What X-1a forbids, anywhere in the file.
void expect_no_rgb_nor_transparency(const std::filesystem::path& pdf) {
    const nlohmann::json objects = qpdf_objects(pdf);
    // Turns a reference string into the object it names: "12 0 R" is looked up as "obj:12 0 R".
    // Anything else is returned as it is. The result refers into objects or to the argument,
    // without a copy.
    auto deref = [&](const nlohmann::json& v) -> const nlohmann::json& {
        if (v.is_string() && v.get<std::string>().ends_with(" R")) return objects.at("obj:" + v.get<std::string>());
        return v;
    };
    walk(objects, [&](const nlohmann::json& v) {
        // Names appear in the JSON as strings with their slash, so a colour space is caught
        // wherever it stands: alone, in an array or as a dictionary's value.
        if (v.is_string()) {
            EXPECT_NE(v, "/DeviceRGB");
            EXPECT_NE(v, "/CalRGB");
        }
        if (v.is_object()) {
            // The mere presence of these keys fails, whatever their value, so a soft mask of /None
            // counts as well.
            EXPECT_FALSE(v.contains("/SMask"));
            EXPECT_FALSE(v.contains("/Group"));
            for (const char* key : {"/CA", "/ca"})
                if (v.contains(key) && v.at(key).is_number()) {
                    // The constant opacity of strokes (CA) and fills (ca) may be stated as long as
                    // it is 1; anything lower lets the background through.
                    EXPECT_GE(v.at(key).get<double>(), 1.0) << key;
                }
        }
        if (v.is_array() && v.size() == 2 && v[0] == "/ICCBased") {
            const auto& s = deref(v[1]);
            // N is the number of components of the profile: 1 is grey, 3 is RGB and 4 is CMYK. It
            // stands in the dictionary of the profile's stream, which the array only refers to,
            // hence the deref.
            EXPECT_EQ(s.at("stream").at("dict").at("/N"), 4) << "an RGB or grey ICC colour space";
        }
    });
}

Document red_band_page() {
    // The sale flyer's red band on its own.
    const Document flyer = make_template(1);
    // Without the command-line tool (under Wine) there is no flyer: the
    // failure is said above, and the cases go on with an empty page.
    if (flyer.pages.empty()) return test::one_page(595.27563f, 841.8898f);
    // The page keeps the flyer's size and the band its rectangle, so the band covers the same
    // share of the page as on the flyer.
    Document doc = test::one_page(flyer.pages[0].w, flyer.pages[0].h);
    for (const Obj& o : flyer.pages[0].objs)
        if (const auto* s = std::get_if<Shape>(&o.kind); s && s->fill && *s->fill == Rgba{220, 50, 40, 255})
            doc.pages[0].objs.push_back(o);
    // The band is recognised by its exact opaque fill alone. Should the template change that
    // colour, this says so here, before the ink measurements run on a page without a band.
    EXPECT_EQ(doc.pages[0].objs.size(), 1u);
    return doc;
}

// Hands over the converter for the built-in profile. After a failure, already recorded, the caller
// gets an empty one, which must not be dereferenced.
CmykConverter default_converter() {
    auto c = make_cmyk_converter(cmyk_output_profile());
    EXPECT_TRUE(c.ok());
    return c.ok() ? std::move(*c) : CmykConverter{};
}

// ---- Every template ------------------------------------------------------------

class X1aTemplate : public ::testing::TestWithParam<int> {};

// Runs one template through the whole command line and then reads the written file several ways:
// as raw bytes, with qpdf's check, JSON and parser, and with poppler's tools. The file is made
// once and everything below looks at that same file.
TEST_P(X1aTemplate, CmykOnlyPdf13WithTheDeclarations) {
    const auto in = save(make_template(GetParam()), "x1a_template" + std::to_string(GetParam()) + ".hmly");
    const auto out = test::temp_dir() / ("x1a" + std::to_string(GetParam()) + ".pdf");
    auto cli = run(std::string(HM_CLI_PATH) + " export " + quote(in) + " " + quote(out) + " --print --x1a");
    ASSERT_EQ(cli.exit_code, 0) << cli.out;

    const ByteVec bytes = test::read_bytes(out);
    // Must stop the test, since the next line takes the first eight bytes without asking whether
    // they exist.
    ASSERT_GT(bytes.size(), 16u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "%PDF-1.3");
    const std::string text(bytes.begin(), bytes.end());
    // Object streams and cross-reference streams came with PDF 1.5, so a 1.3 file needs the
    // classic xref table and neither of the two newer forms. The raw bytes show this; a parser
    // would read both kinds alike.
    EXPECT_NE(text.find("\nxref\n"), std::string::npos);
    EXPECT_EQ(text.find("/ObjStm"), std::string::npos);
    EXPECT_EQ(text.find("/XRef"), std::string::npos);
    auto check = run("qpdf --check " + quote(out));
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_NE(check.out.find("PDF Version: 1.3"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;
    expect_no_rgb_nor_transparency(out);

    // Only CMYK colour operators are left (and the marks' registration colour).
    for (Op op : page_ops(bytes)) {
        // rg, RG, g and G set RGB or grey directly; cs, sc and scn would bring a fill colour from
        // some other space, and sh paints a shading in its own. A stroke may still choose a space
        // with CS, but just the one named below.
        EXPECT_TRUE(op.name != "rg" && op.name != "RG" && op.name != "g" && op.name != "G" && op.name != "sc" &&
                    op.name != "scn" && op.name != "cs" && op.name != "sh")
            << op.name;
        if (op.name == "CS") {
            ASSERT_EQ(op.operands.size(), 1u);
            EXPECT_EQ(op.operands[0].getName(), "/HMReg");
        }
    }

    test::Parsed p = test::parse(bytes);
    QPDFObjectHandle info = p.pdf->getTrailer().getKey("/Info");
    EXPECT_EQ(info.getKey("/GTS_PDFXVersion").getUTF8Value(), "PDF/X-1:2001");
    EXPECT_EQ(info.getKey("/GTS_PDFXConformance").getUTF8Value(), "PDF/X-1a:2001");
    // Trapped is a name here, /False, and not a PDF boolean, so it is read with getName.
    EXPECT_EQ(info.getKey("/Trapped").getName(), "/False");
    QPDFObjectHandle intents = p.pdf->getRoot().getKey("/OutputIntents");
    ASSERT_EQ(intents.getArrayNItems(), 1);
    QPDFObjectHandle intent = intents.getArrayItem(0);
    EXPECT_EQ(intent.getKey("/S").getName(), "/GTS_PDFX");
    EXPECT_EQ(intent.getKey("/OutputConditionIdentifier").getUTF8Value(), "FOGRA39");
    EXPECT_EQ(intent.getKey("/DestOutputProfile").getDict().getKey("/N").getIntValue(), 4);
    for (QPDFObjectHandle page : p.pages) {
        EXPECT_TRUE(page.hasKey("/TrimBox"));
        EXPECT_TRUE(page.hasKey("/BleedBox"));
    }

    // The metadata packet repeats what the information dictionary declares, and the two have to
    // agree. The last of these checks makes sure that the packet does not also claim PDF/X-4.
    auto meta = run("pdfinfo -meta " + quote(out));
    EXPECT_NE(meta.out.find("<pdfx:GTS_PDFXVersion>PDF/X-1:2001</pdfx:GTS_PDFXVersion>"), std::string::npos);
    EXPECT_NE(meta.out.find("<pdfx:GTS_PDFXConformance>PDF/X-1a:2001</pdfx:GTS_PDFXConformance>"), std::string::npos);
    EXPECT_NE(meta.out.find("<pdf:Trapped>False</pdf:Trapped>"), std::string::npos);
    EXPECT_EQ(meta.out.find("PDF/X-4"), std::string::npos);

    auto fonts = run("pdffonts " + quote(out));
    std::istringstream lines(fonts.out);
    std::string line;
    // pdffonts prints two heading lines, which the counter skips. In the rows below, the three
    // adjoining yes columns mean embedded, subset and with a Unicode map. The last of these lets
    // text be copied and searched.
    for (int n = 0; std::getline(lines, line);)
        if (++n > 2) {
            EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;
        }
    // Text stays text.
    auto words = run("pdftotext " + quote(out) + " -");
    EXPECT_EQ(words.exit_code, 0);
    // Only this template's wording is known to the test. For the others it is enough that
    // pdftotext can read the file.
    if (GetParam() == 1) {
        EXPECT_NE(words.out.find("プレミアム"), std::string::npos) << words.out;
    }
}

// The end of the range is excluded, so the indexes are 0 to 4. A template added after them is
// tested only once the bound is raised.
INSTANTIATE_TEST_SUITE_P(All, X1aTemplate, ::testing::Range(0, 5));

// ---- Colours -------------------------------------------------------------------

TEST(X1aColour, BlackTextAndLinesUseBlackInkAlone) {
    TextBox black = test::text_box("Black text 黒");
    TextBox grey = test::text_box("Grey text");
    grey.color = {128, 128, 128, 255};
    grey.stroke = Stroke{1, {0, 0, 0, 255}};
    Document doc = test::one_page(595.27563f, 841.8898f,
                                  {test::make_obj({50, 50, 300, 40}, black), test::make_obj({50, 100, 300, 40}, grey),
                                   test::make_obj({50, 200, 300, 100}, Line{LineDir::Down, Stroke{2, {0, 0, 0, 255}}}),
                                   test::make_obj({50, 320, 200, 100},
                                                  Shape{ShapeKind::Rect, std::nullopt, Stroke{3, {60, 60, 60, 255}}, 0}),
                                   // Small fills stay black ink alone too (5 mm wide).
                                   test::make_obj({50, 450, 5 * kMm, 200},
                                                  Shape{ShapeKind::Rect, Rgba{0, 0, 0, 255}, std::nullopt, 0})});
    const ByteVec bytes = x1a_ok(doc);
    const auto ops = page_ops(bytes);
    const auto fills = operands_of(ops, "k"), strokes = operands_of(ops, "K");
    EXPECT_TRUE(has_operands(fills, {0, 0, 0, 1}));
    // Grey becomes black ink by 1 - v/255: 128 gives 0.498 for the text fill, and the 60 of the
    // rectangle's outline gives 0.765 among the strokes below. The strokes of full black come from
    // the line and from the grey text's outline.
    EXPECT_TRUE(has_operands(fills, {0, 0, 0, 0.498}));
    EXPECT_TRUE(has_operands(strokes, {0, 0, 0, 1}));
    EXPECT_TRUE(has_operands(strokes, {0, 0, 0, 0.765}));
    // The comparison is exact on purpose. A trace of cyan, magenta or yellow in any fill would put
    // black text on several plates, where a small misregistration shows as a coloured fringe.
    for (const auto& v : fills) EXPECT_TRUE(v[0] == 0 && v[1] == 0 && v[2] == 0) << v[0] << " " << v[1] << " " << v[2];

    // The stream itself says it in as many words.
    test::Parsed p = test::parse(bytes);
    EXPECT_NE(test::decoded(p.pages[0].getKey("/Contents")).find("0 0 0 1 k"), std::string::npos);

    const auto path = write_pdf(bytes, "x1a_black.pdf");
    const auto cover = ink_coverage(path);
    ASSERT_EQ(cover.size(), 1u);
    // The marks put a little of every ink outside the bleed; crop them off
    // by rendering the trim box only.
    auto r = run_stdout("gs -q -o - -sDEVICE=inkcov -dUseTrimBox " + quote(path));
    std::istringstream in(r.out);
    std::array<double, 4> v{};
    std::string word;
    ASSERT_TRUE(in >> v[0] >> v[1] >> v[2] >> v[3] >> word) << r.out;
    // Exact zeros work because inkcov counts a pixel with any ink at all, so even faint colour
    // spread over the text would show up here. The black share below proves that something was
    // drawn and the zeros do not come from an empty page.
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_EQ(v[2], 0.0);
    EXPECT_GT(v[3], 0.001);
}

TEST(X1aColour, LargeFillsMayKeepRichBlackAndTheSettingTurnsItOff) {
    const CmykConverter conv = default_converter();
    const Cmyk rich = vector_cmyk(*conv, 0, 0, 0);
    // A precondition of the whole test: if the profile made black from black ink alone, rich and
    // plain black would be the same and the cases below could not tell them apart.
    ASSERT_GT(rich[0], 0.3f);  // the profile's black is four inks
    struct Case {
        const char* name;
        R rect;
        bool black_as_k;
        bool want_rich;
    };
    // Both sides have to be large for rich black, so 20 × 9 mm and 9 × 20 mm both stay plain. The
    // cases place the switch somewhere between 9 and 20 mm without fixing it more closely. The
    // last one shows that with the setting off, size no longer matters.
    const Case cases[] = {
        {"20 × 20 mm", {50, 50, 20 * kMm, 20 * kMm}, true, true},
        {"20 × 9 mm", {50, 50, 20 * kMm, 9 * kMm}, true, false},
        {"9 × 20 mm", {50, 50, 9 * kMm, 20 * kMm}, true, false},
        {"20 × 9 mm, setting off", {50, 50, 20 * kMm, 9 * kMm}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = test::one_page(400, 400, {test::make_obj(c.rect, Shape{ShapeKind::Rect, Rgba{0, 0, 0, 255},
                                                                              std::nullopt, 0})});
        X1aOptions o;
        o.black_as_k = c.black_as_k;
        const auto fills = operands_of(page_ops(x1a_ok(doc, o)), "k");
        const std::vector<double> want =
            c.want_rich ? std::vector<double>{rich[0], rich[1], rich[2], rich[3]} : std::vector<double>{0, 0, 0, 1};
        EXPECT_TRUE(has_operands(fills, want, 0.001));
        // The other black must be absent as well. A page that painted the shape in both blacks
        // would pass the check above.
        EXPECT_FALSE(has_operands(fills, c.want_rich ? std::vector<double>{0, 0, 0, 1}
                                                     : std::vector<double>{rich[0], rich[1], rich[2], rich[3]},
                                  0.001));
    }
    // With the setting off, text is converted like everything else.
    X1aOptions off;
    off.black_as_k = false;
    Document text = test::one_page(400, 400, {test::make_obj({20, 20, 300, 40}, test::text_box("Rich"))});
    EXPECT_TRUE(has_operands(operands_of(page_ops(x1a_ok(text, off)), "k"), {rich[0], rich[1], rich[2], rich[3]},
                             0.001));
}

TEST(X1aColour, TheSaleFlyersRedBandPrintsInMagentaYellowAndALittleBlack) {
    const Document doc = red_band_page();
    const ByteVec bytes = x1a_ok(doc);
    const CmykConverter conv = default_converter();
    // The converter takes parts of 1, so the 8-bit channels are divided by 255: 220 becomes 0.863,
    // 50 becomes 0.196 and 40 becomes 0.157.
    const Cmyk want = vector_cmyk(*conv, 220 / 255.0f, 50 / 255.0f, 40 / 255.0f);
    // The stream's RGB had three decimals: a step of 0.002 in the inks.
    EXPECT_TRUE(has_operands(operands_of(page_ops(bytes), "k"), {want[0], want[1], want[2], want[3]}, 0.002));
    const auto path = write_pdf(bytes, "x1a_band.pdf");
    auto r = run_stdout("gs -q -o - -sDEVICE=inkcov -dUseTrimBox " + quote(path));
    std::istringstream in(r.out);
    std::array<double, 4> v{};
    ASSERT_TRUE(in >> v[0] >> v[1] >> v[2] >> v[3]) << r.out;
    // The band covers the top of the page: no cyan, magenta and yellow over
    // the same pixels, black there too (a little of it).
    EXPECT_EQ(v[0], 0.0);
    EXPECT_GT(v[1], 0.1);
    // Every pixel of the band carries all three inks, so their shares of the page are equal even
    // though their amounts differ. The amounts are measured separately below.
    EXPECT_NEAR(v[1], v[2], 0.001);
    EXPECT_NEAR(v[3], v[1], 0.001);
    // The amounts: Ghostscript's averaging device (per cent) over the same page.
    auto amounts = run_stdout("gs -q -o - -sDEVICE=ink_cov -dUseTrimBox " + quote(path));
    std::istringstream a(amounts.out);
    std::array<double, 4> m{};
    ASSERT_TRUE(a >> m[0] >> m[1] >> m[2] >> m[3]) << amounts.out;
    // ink_cov gives the average amount over the page in per cent. Divided by 100 and by the share
    // of pixels that carry the ink, it becomes the tint inside the band. With a band over a
    // quarter of the page at a tint of 0.9, it would report 22.5, and 22.5 / 100 / 0.25 is 0.9
    // again.
    EXPECT_NEAR(m[1] / 100 / v[1], want[1], 0.02);
    EXPECT_NEAR(m[2] / 100 / v[2], want[2], 0.02);
    EXPECT_NEAR(m[3] / 100 / v[3], want[3], 0.02);
}

// ---- Pictures ------------------------------------------------------------------

const std::filesystem::path& picture_fixtures() {
    // Keeps the exit code of the one run that makes the pictures. The lambda below runs on the
    // first call only, so without this later tests would not learn that the fixtures are missing;
    // the check after it fails for each caller.
    static int made = 0;
    static const std::filesystem::path dir = [] {
        const auto d = test::temp_dir() / "x1a_images";
        std::filesystem::create_directories(d);
        // The PNG24 and PNG32 prefixes force a file without or with an alpha channel. So
        // opaque_alpha.png has alpha though every pixel is opaque, and half.png is translucent
        // throughout. The commands are chained, so the first one to fail ends the run and gives
        // the exit code.
        const auto r = test::run("cd " + quote(d) +
                                 " && convert -size 64x32 gradient:orange-navy -quality 92 photo.jpg"
                                 " && convert -size 64x32 gradient:orange-navy PNG24:photo.png"
                                 " && convert -size 8x8 xc:'rgba(0,128,255,1)' PNG32:opaque_alpha.png"
                                 " && convert -size 8x8 xc:'rgba(0,128,255,0.5)' PNG32:half.png"
                                 " && convert -size 8x8 xc:black PNG24:dark.png");
        made = r.exit_code;
        EXPECT_EQ(r.exit_code, 0) << r.out;
        return d;
    }();
    EXPECT_EQ(made, 0);
    return dir;
}

// Ghostscript's PPM has a comment line after the magic number.
test::Raster read_ppm_with_comments(const std::filesystem::path& p) {
    test::Raster r;
    const std::string data = test::read_text(p);
    std::size_t at = 0;
    std::vector<int> fields;
    // Collects the four header fields: magic word, width, height and highest value. It must stop
    // right after the fourth, since the pixel bytes that follow may happen to look like spaces or
    // a # sign.
    while (fields.size() < 4 && at < data.size()) {
        if (data[at] == '#') {
            at = data.find('\n', at);
            if (at == std::string::npos) return r;
        } else if (std::isspace(static_cast<unsigned char>(data[at]))) {
            ++at;
        } else {
            const std::size_t end = data.find_first_of(" \t\r\n", at);
            if (end == std::string::npos) return r;
            const std::string word = data.substr(at, end - at);
            // atoi would turn "P6" into 0, so the magic word is stored as 6 by hand. Other magic
            // words come out as 0, and the check after the loop rejects them.
            fields.push_back(word == "P6" ? 6 : std::atoi(word.c_str()));
            at = end;
        }
    }
    if (fields.size() < 4 || fields[0] != 6) return r;
    r.w = fields[1];
    r.h = fields[2];
    // The position stands on the single whitespace byte after the fourth field, and the pixels
    // begin one byte later. Skipping more would shift all channels whenever the first pixel has
    // the value of a space.
    r.px = data.substr(at + 1);
    return r;
}

// Gives the bytes of one fixture by file name and makes the whole set on first use, so a test
// needs no set-up of its own.
ByteVec picture(const char* name) { return test::read_bytes(picture_fixtures() / name); }

TEST(X1aPictures, BecomeCmykAndRenderAsTheirX4Selves) {
    Document doc = test::one_page(400, 300);
    doc.images["jpg"] = share_bytes(picture("photo.jpg"));
    doc.images["png"] = share_bytes(picture("photo.png"));
    doc.images["opaque"] = share_bytes(picture("opaque_alpha.png"));
    doc.pages[0].objs = {test::make_obj({20, 20, 160, 80}, Picture{"jpg", 1.0f}),
                         test::make_obj({20, 150, 160, 80}, Picture{"png", 1.0f}),
                         test::make_obj({250, 20, 80, 80}, Picture{"opaque", 1.0f})};
    const ByteVec bytes = x1a_ok(doc);
    const auto path = write_pdf(bytes, "x1a_pictures.pdf");
    expect_no_rgb_nor_transparency(path);

    test::Parsed p = test::parse(bytes);
    QPDFObjectHandle xobjects = p.pages[0].getKey("/Resources").getKey("/XObject");
    int jpegs = 0, flates = 0;
    for (const std::string& key : xobjects.getKeys()) {
        QPDFObjectHandle dict = xobjects.getKey(key).getDict();
        // This loop runs over all of the page's XObjects, so the totals after it also say that
        // nothing besides the three pictures was added as one.
        EXPECT_EQ(dict.getKey("/ColorSpace").getName(), "/DeviceCMYK");
        EXPECT_FALSE(dict.hasKey("/SMask"));
        const std::string filter = dict.getKey("/Filter").getName();
        jpegs += filter == "/DCTDecode";
        flates += filter == "/FlateDecode";
        // Pictures keep their own resolution.
        EXPECT_TRUE(dict.getKey("/Width").getIntValue() == 64 || dict.getKey("/Width").getIntValue() == 8);
    }
    // The JPEG stays a JPEG, while both PNGs are stored without loss, the one with an alpha
    // channel included.
    EXPECT_EQ(jpegs, 1);
    EXPECT_EQ(flates, 2);

    // The print export in RGB against the CMYK file, at the pictures' middle
    // rows, in three renderers: the same colours within what a conversion to
    // press inks and back loses (no inverted or swapped channels).
    Result<ByteVec> x4 = build_print_pdf_bytes(doc, font_registry(), PrintOptions{kTime});
    ASSERT_TRUE(x4.ok());
    const auto x4_path = write_pdf(*x4, "x4_pictures.pdf");
    auto render = [&](const std::string& tool, const std::filesystem::path& pdf) {
        const auto out = pdf.string() + "." + tool + ".ppm";
        std::string cmd;
        // With -singlefile, pdftoppm appends ".ppm" to the name it is given, so it gets the name
        // without the ending and still writes to the path in out.
        if (tool == "poppler") cmd = "pdftoppm -r 72 -singlefile " + quote(pdf) + " " + quote(pdf.string() + ".poppler");
        if (tool == "mupdf") cmd = "mutool draw -q -r 72 -c rgb -F pnm -o " + quote(out) + " " + quote(pdf) + " 1";
        if (tool == "gs") cmd = "gs -q -o " + quote(out) + " -r72 -sDEVICE=ppmraw " + quote(pdf);
        auto r = run(cmd);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        return read_ppm_with_comments(out);
    };
    for (const char* tool : {"poppler", "mupdf", "gs"}) {
        SCOPED_TRACE(tool);
        const test::Raster a = render(tool, x4_path), b = render(tool, path);
        ASSERT_EQ(a.w, b.w);
        ASSERT_GT(a.w, 0);
        const int m = 42;  // the trim's offset in the media box at 72 dpi
        // MuPDF here has no colour management: its CMYK is a naive formula
        // that makes dark what has much of all four inks, so it serves for
        // the second check only.
        for (auto [x, y] : {std::pair{30, 60}, {100, 60}, {170, 60}, {30, 190}, {100, 190}, {170, 190}, {290, 60}}) {
            if (std::string(tool) == "mupdf") break;
            // At 72 dpi one pixel is one point, so a page position plus the offset is a pixel
            // position. The points sit halfway down the pictures: y = 60 is the middle of 20 to
            // 100, and y = 190 the middle of 150 to 230.
            const auto ca = a.at(m + x, m + y), cb = b.at(m + x, m + y);
            // Wide enough for the loss through press inks, narrow enough for a channel mistake: in
            // the blue square, 0, 128, 255, swapping red and blue would move both by 255.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(ca[k], cb[k], 60) << x << "," << y << " channel " << k;
        }
        // The JPEG and the PNG of the same gradient agree closely.
        for (int x : {30, 100, 170}) {
            // Compares two places within the one CMYK rendering, so the renderer's own colour
            // handling cancels out and the tolerance can be small. That is why MuPDF takes part
            // here too.
            const auto j = b.at(m + x, m + 60), q = b.at(m + x, m + 190);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(j[k], q[k], 12) << x << " channel " << k;
        }
    }
}

// ---- Refusals ------------------------------------------------------------------

TEST(X1aRefusals, WriteOverIsRefusedAndX4StaysAvailable) {
    const Document card = make_template(3);
    Result<ByteVec> base = build_pdf_bytes(card, font_registry());
    ASSERT_TRUE(base.ok());
    Document over = test::one_page(card.pages[0].w, card.pages[0].h);
    // The base is a PDF of another template made by the ordinary export, and the page shows its
    // first page as background. This makes the document one that writes over an existing PDF.
    over.base_pdf = share_bytes(*base);
    over.pages[0].bg = BgPdfPage{0};
    over.pages[0].objs = {test::make_obj({10, 10, 50, 50}, Shape{ShapeKind::Rect, Rgba{0, 0, 255, 255}, std::nullopt, 0})};
    Result<ByteVec> r = x1a(over);
    // Has to stop the test, because the error read next exists only when the call failed.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Unsupported);
    EXPECT_EQ(r.error().text, "書き込み先のPDFはCMYKに変換できません。PDF/X-4で書き出してください");
    EXPECT_TRUE(build_print_pdf_bytes(over, font_registry(), PrintOptions{kTime}).ok());
    // The command line says the same.
    const auto in = save(over, "x1a_over.hmly");
    auto cli = run(std::string(HM_CLI_PATH) + " export " + quote(in) + " " + quote(test::temp_dir() / "over.pdf") +
                   " --print --x1a");
    EXPECT_EQ(cli.exit_code, 1);
    EXPECT_NE(cli.out.find("書き込み先のPDFはCMYKに変換できません"), std::string::npos) << cli.out;
}

// Translucent things become CMYK pictures of their boxes at 350 dpi, cut
// from the RGB print file's rendering: the page looks as the X-4 file does,
// nothing translucent is left, and text elsewhere stays text.
TEST(X1aFlattening, TranslucentAreasBecomeCmykPictures) {
    TextBox faint = test::text_box("Faint");
    faint.color = {200, 0, 0, 128};
    struct Case {
        const char* name;
        ObjKind kind;
        const char* image;
    };
    const Case cases[] = {
        {"translucent fill over text", Shape{ShapeKind::Rect, Rgba{0, 0, 255, 100}, Stroke{2, {0, 0, 0, 255}}, 0}, ""},
        {"translucent text", faint, ""},
        {"translucent line", Line{LineDir::Up, Stroke{4, {0, 128, 0, 90}}}, ""},
        {"picture with translucent pixels", Picture{"half", 1.0f}, "half.png"},
        {"picture opacity", Picture{"photo", 0.5f}, "photo.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = test::one_page(400, 300);
        // The image is stored under the name its Picture refers to, so the two cannot drift apart.
        // Cases without a picture have an empty file name and skip this.
        if (*c.image) doc.images[std::holds_alternative<Picture>(c.kind) ? std::get<Picture>(c.kind).image : ""] =
                          share_bytes(picture(c.image));
        const R area{100, 100, 144, 72};
        doc.pages[0].objs = {test::make_obj({60, 120, 280, 40}, test::text_box("Under the glass")),
                             test::make_obj({20, 240, 300, 40}, test::text_box("Outside")),
                             test::make_obj(area, c.kind)};
        const ByteVec bytes = x1a_ok(doc);
        const auto path = write_pdf(bytes, "x1a_flat.pdf");
        expect_no_rgb_nor_transparency(path);

        test::Parsed p = test::parse(bytes);
        // The first flattened area of a page has this name. A missing key gives qpdf's null object
        // and not an exception, so the stream check below is what catches an area that was not
        // flattened.
        QPDFObjectHandle flat = p.pages[0].getKey("/Resources").getKey("/XObject").getKey("/HMFlat0");
        ASSERT_TRUE(flat.isStream());
        EXPECT_EQ(flat.getDict().getKey("/ColorSpace").getName(), "/DeviceCMYK");
        // The box and a little room for a stroke, at 350 dpi.
        const long long w = flat.getDict().getKey("/Width").getIntValue();
        // The area is 144 pt wide, which is exactly 700 pixels at 350 dpi. With 12 pt of room the
        // upper bound is 156 × 350 / 72, rounded to 758.
        EXPECT_GE(w, std::lround(area.w * 350 / 72));
        EXPECT_LE(w, std::lround((area.w + 12) * 350 / 72));
        // One picture is enough: the text lying partly under the translucent thing is cut into the
        // same picture and does not get a second one.
        EXPECT_FALSE(p.pages[0].getKey("/Resources").getKey("/XObject").hasKey("/HMFlat1"));

        auto words = run("pdftotext " + quote(path) + " -");
        EXPECT_NE(words.out.find("Outside"), std::string::npos) << words.out;

        Result<ByteVec> x4 = build_print_pdf_bytes(doc, font_registry(), PrintOptions{kTime});
        ASSERT_TRUE(x4.ok());
        const auto x4_path = write_pdf(*x4, "x4_flat.pdf");
        for (const char* tool : {"poppler", "gs"}) {
            SCOPED_TRACE(tool);
            auto render = [&](const std::filesystem::path& pdf) {
                const auto out = pdf.string() + "." + tool + ".ppm";
                const std::string cmd =
                    std::string(tool) == "gs"
                        ? "gs -q -o " + quote(out) + " -r72 -sDEVICE=ppmraw " + quote(pdf)
                        : "pdftoppm -r 72 -singlefile " + quote(pdf) + " " + quote(pdf.string() + ".poppler");
                EXPECT_EQ(run(cmd).exit_code, 0);
                return read_ppm_with_comments(out);
            };
            const test::Raster a = render(x4_path), b = render(path);
            ASSERT_EQ(a.w, b.w);
            ASSERT_GT(a.w, 0);
            // Block by block (6 × 6 pixels): single pixels at the edges of
            // text differ between a 72 dpi rendering and a 350 dpi picture of
            // it; colours within what press inks and back lose, as pictures.
            const int m = 42;
            for (int by = 100; by < 172; by += 6)
                for (int bx = 100; bx < 244; bx += 6)
                    for (int k = 0; k < 3; ++k) {
                        // The sums cover 36 pixels of one channel in each rendering, and the
                        // averages are compared. The blocks tile the object's box exactly, 24
                        // across and 12 down, so a shifted or missing part fails at its own place,
                        // which the message names.
                        long sa = 0, sb = 0;
                        for (int y = by; y < by + 6; ++y)
                            for (int x = bx; x < bx + 6; ++x) {
                                sa += a.at(m + x, m + y)[k];
                                sb += b.at(m + x, m + y)[k];
                            }
                        EXPECT_NEAR(sa / 36.0, sb / 36.0, 60) << bx << "," << by << " channel " << k;
                    }
        }
    }
}

TEST(X1aFlattening, ATranslucentBackgroundFlattensTheWholePage) {
    Document doc = test::one_page(300, 200, {test::make_obj({20, 20, 200, 40}, test::text_box("On top"))});
    doc.pages[0].bg = BgColor{{255, 200, 0, 128}};
    const ByteVec bytes = x1a_ok(doc);
    expect_no_rgb_nor_transparency(write_pdf(bytes, "x1a_bg.pdf"));
    test::Parsed p = test::parse(bytes);
    QPDFObjectHandle flat = p.pages[0].getKey("/Resources").getKey("/XObject").getKey("/HMFlat0");
    ASSERT_TRUE(flat.isStream());
    // The bleed box: 3 mm more on every side.
    EXPECT_NEAR(flat.getDict().getKey("/Width").getIntValue(), (300 + 2 * kBleed) * 350 / 72, 2);
    EXPECT_NEAR(flat.getDict().getKey("/Height").getIntValue(), (200 + 2 * kBleed) * 350 / 72, 2);
}

TEST(X1aRefusals, CommandLineProfileAndUsage) {
    const auto in = save(red_band_page(), "x1a_band.hmly");
    const std::string cli = std::string(HM_CLI_PATH) + " export " + quote(in) + " ";
    const auto out = test::temp_dir() / "x1a_cli.pdf";

    auto bad = run(cli + quote(out) + " --print --x1a --profile /usr/share/color/icc/sRGB.icc");
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.out.find("このプロファイルはCMYKの出力用ではありません: /usr/share/color/icc/sRGB.icc"),
              std::string::npos)
        << bad.out;
    // A refused export must not leave a file behind. This has to be checked before the successful
    // export further down, which writes to the same path.
    EXPECT_FALSE(std::filesystem::exists(out));
    auto missing = run(cli + quote(out) + " --print --x1a --profile " + quote(test::temp_dir() / "none.icc"));
    EXPECT_EQ(missing.exit_code, 1);
    // Four ways to get the usage wrong: --x1a without --print, --profile without --x1a, --profile
    // with no file after it, and --x1a given twice. They exit with 2, while a well-formed command
    // whose export fails exits with 1.
    for (const char* args : {" --x1a", " --print --profile x.icc", " --print --x1a --profile", " --print --x1a --x1a"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(run(cli + quote(out) + args).exit_code, 2);
    }

    // A profile of the user's: written into the output intent as it is.
    const auto profile = test::temp_dir() / "user.icc";
    const ByteSpan fogra = cmyk_output_profile();
    // The user's file is a byte-for-byte copy of the built-in profile. The output intent still
    // says Custom, where the template exports say FOGRA39, so the identifier follows from the
    // option being given and not from the profile's content.
    test::write_bytes(profile, ByteVec(fogra.begin(), fogra.end()));
    auto good = run(cli + quote(out) + " --print --x1a --profile " + quote(profile));
    ASSERT_EQ(good.exit_code, 0) << good.out;
    test::Parsed p = test::parse(test::read_bytes(out));
    QPDFObjectHandle intent = p.pdf->getRoot().getKey("/OutputIntents").getArrayItem(0);
    EXPECT_EQ(intent.getKey("/OutputConditionIdentifier").getUTF8Value(), "Custom");
    EXPECT_EQ(intent.getKey("/Info").getUTF8Value(), "Coated FOGRA39 (ISO 12647-2:2004)");
    const std::string data = test::decoded(intent.getKey("/DestOutputProfile"));
    EXPECT_EQ(ByteVec(data.begin(), data.end()), ByteVec(fogra.begin(), fogra.end()));
}

// ---- Preflight -----------------------------------------------------------------

// A CMYK output profile that prints every colour with all four inks in equal
// parts (black: 400 %), made with Little CMS itself.
ByteVec heavy_ink_profile() {
    // Builds the profile from nothing, with a table for each direction, and returns it as bytes.
    // The version is set to 2.1, so the callbacks below use the version 2 Lab encoding; mixing in
    // the version 4 one would shift the lightness.
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(desc, "en", "US", "Heavy ink");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
    // Writing a tag stores a copy in the profile, so the caller still owns the description and
    // frees it. The same holds for the two pipelines further down, each written under three tags
    // before it is freed.
    cmsMLUfree(desc);
    auto to_lab = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
        // Each ink lets through one minus its amount, and the product of the four is the
        // lightness, with no colour. Four inks at 0.159 leave 0.841 to the fourth power, which is
        // 0.5, or L = 50.
        double keep = 1;
        for (int i = 0; i < 4; ++i) keep *= 1.0 - in[i] / 65535.0;
        cmsCIELab lab{keep * 100, 0, 0};
        cmsFloat2LabEncodedV2(out, &lab);
        return 1;
    };
    auto to_cmyk = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
        cmsCIELab lab;
        cmsLabEncoded2FloatV2(&lab, in);
        // The inverse of to_lab for equal inks: the fourth root shares the darkness among the
        // four. L = 0 gives 1 for each, 400 % together; L = 50 gives about 0.159 each. Version 2
        // Lab can encode lightness slightly above 100, and the clamps keep that from becoming
        // negative ink, which would wrap round to a large value in the unsigned output.
        const double ink = std::clamp(1.0 - std::pow(std::clamp(lab.L / 100.0, 0.0, 1.0), 0.25), 0.0, 1.0);
        for (int i = 0; i < 4; ++i) out[i] = static_cast<cmsUInt16Number>(std::lround(ink * 65535));
        return 1;
    };
    // The table to Lab has 9 steps for each of four inks and the one back has 17 for each of three
    // Lab values. Sampling fills every node by calling the function above. A stage belongs to its
    // pipeline once inserted, so only the pipelines are freed.
    cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* a2b_clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(a2b_clut, to_lab, nullptr, 0);
    cmsPipelineInsertStage(a2b, cmsAT_END, a2b_clut);
    cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 4);
    cmsStage* b2a_clut = cmsStageAllocCLut16bit(nullptr, 17, 3, 4, nullptr);
    cmsStageSampleCLut16bit(b2a_clut, to_cmyk, nullptr, 0);
    cmsPipelineInsertStage(b2a, cmsAT_END, b2a_clut);
    // The same table serves all the rendering intents, so the inks do not depend on which one the
    // converter asks for.
    for (auto tag : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag}) cmsWriteTag(p, tag, a2b);
    for (auto tag : {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag}) cmsWriteTag(p, tag, b2a);
    cmsPipelineFree(a2b);
    cmsPipelineFree(b2a);
    cmsUInt32Number size = 0;
    // The first call has no buffer and only reports the size; the second writes into a buffer of
    // that size. The profile is closed after that, since both calls read from it.
    cmsSaveProfileToMem(p, nullptr, &size);
    ByteVec out(size);
    cmsSaveProfileToMem(p, out.data(), &size);
    cmsCloseProfile(p);
    return out;
}

TEST(X1aPreflight, ThinTextInSeveralInksAndInkAboveTheLimit) {
    const CmykConverter fogra = default_converter();
    const ByteVec heavy_bytes = heavy_ink_profile();
    auto heavy = make_cmyk_converter(heavy_bytes);
    ASSERT_TRUE(heavy.ok()) << heavy.error().text;
    // The cases below count on this profile's black going well over the 350 % limit. Checked
    // first, a mistake in the profile shows here and not as a missing finding.
    ASSERT_GT(total_ink_percent(vector_cmyk(**heavy, 0, 0, 0)), 380);

    auto text = [](float size, Rgba c) {
        TextBox t = test::text_box("小さな文字", "DejaVu Sans", size);
        t.color = c;
        return t;
    };
    const Rgba red{220, 30, 30, 255}, grey{80, 80, 80, 255}, black{0, 0, 0, 255};
    struct Case {
        const char* name;
        ObjKind kind;
        bool heavy_profile;
        bool black_as_k;
        std::vector<FindingKind> want;
    };
    // The sizes put the limit for thin text at 7 pt, with 7 itself allowed. Small grey text passes
    // only while it is printed in black ink alone, and the same holds for black text under the
    // heavy profile. The black fill is over limit even with the setting on, since at 200 × 100 pt,
    // about 71 × 35 mm, it counts as large and keeps its rich black.
    const Case cases[] = {
        {"6 pt red", text(6, red), false, true, {FindingKind::ThinRichText}},
        {"6.9 pt red", text(6.9f, red), false, true, {FindingKind::ThinRichText}},
        {"7 pt red", text(7, red), false, true, {}},
        {"6 pt grey", text(6, grey), false, true, {}},
        {"6 pt grey, setting off", text(6, grey), false, false, {FindingKind::ThinRichText}},
        {"black text, heavy profile", text(12, black), true, true, {}},
        {"black text, heavy profile, setting off", text(12, black), true, false, {FindingKind::InkLimit}},
        {"large black fill, heavy profile", Shape{ShapeKind::Rect, black, std::nullopt, 0}, true, true,
         {FindingKind::InkLimit}},
        {"dark picture, heavy profile", Picture{"dark", 1.0f}, true, true, {FindingKind::InkLimit}},
        {"dark picture", Picture{"dark", 1.0f}, false, true, {}},
        {"translucent shape", Shape{ShapeKind::Rect, Rgba{0, 0, 255, 10}, std::nullopt, 0}, false, true,
         {FindingKind::Translucent}},
        {"picture with translucent pixels", Picture{"half", 1.0f}, false, true, {FindingKind::Translucent}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = test::one_page(595.27563f, 841.8898f, {test::make_obj({50, 50, 200, 100}, c.kind)});
        // Both pictures are in every document, though few cases place one on the page. The wanted
        // lists are exact, so this also shows that an unplaced picture causes no finding.
        doc.images["dark"] = share_bytes(picture("dark.png"));
        doc.images["half"] = share_bytes(picture("half.png"));
        const auto findings = preflight_x1a(doc, c.heavy_profile ? **heavy : *fogra, c.black_as_k);
        std::vector<FindingKind> got;
        for (const auto& f : findings) {
            got.push_back(f.kind);
            EXPECT_EQ(f.page, 0u);
            EXPECT_EQ(f.object_id, doc.pages[0].objs[0].id);
            if (f.kind == FindingKind::InkLimit) {
                EXPECT_TRUE(f.message.starts_with("総インキ量が350%を超えています: ")) << f.message;
                EXPECT_TRUE(f.message.ends_with("%")) << f.message;
            }
            if (f.kind == FindingKind::ThinRichText) {
                EXPECT_EQ(f.message, "細い文字が多色になっています");
            }
        }
        // Compares the whole list, so a finding too many, a repeated one or a different order
        // fails as well as a missing one.
        EXPECT_EQ(got, c.want);
    }

    // The command line: the print findings, then these, and the profile's
    // own numbers.
    Document doc = test::one_page(595.27563f, 841.8898f,
                                  {test::make_obj({50, 50, 200, 100}, text(6, red)),
                                   test::make_obj({50, 200, 200, 200}, Shape{ShapeKind::Rect, black, std::nullopt, 0})});
    const auto pkg = save(doc, "x1a_preflight.hmly");
    const auto heavy_path = test::temp_dir() / "heavy.icc";
    test::write_bytes(heavy_path, heavy_bytes);
    auto r = run_stdout(std::string(HM_CLI_PATH) + " check --print --x1a --profile " + quote(heavy_path) + " " +
                        quote(pkg));
    // Findings are warnings: the check prints them and still exits with 0.
    EXPECT_EQ(r.exit_code, 0);
    // The page index in a finding starts at 0, as checked above, but the printed line counts from
    // 1.
    EXPECT_NE(r.out.find("警告: 1ページ目 (id " + std::to_string(doc.pages[0].objs[0].id) +
                         "): 細い文字が多色になっています\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("警告: 1ページ目 (id " + std::to_string(doc.pages[0].objs[1].id) +
                         "): 総インキ量が350%を超えています: 400%\n"),
              std::string::npos)
        << r.out;
    auto plain = run_stdout(std::string(HM_CLI_PATH) + " check --print --x1a " + quote(pkg));
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_NE(plain.out.find("細い文字が多色になっています"), std::string::npos);
    // The same package with the default profile: the thin text is still reported, but that
    // profile's rich black stays within the limit, so the ink warning depends on the chosen
    // profile and not on the black shape alone.
    EXPECT_EQ(plain.out.find("総インキ量"), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace hm
