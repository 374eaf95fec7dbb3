// Faces with CFF outlines in the PDF: the subset program itself (read back
// by FreeType glyph by glyph), its size, and exported pages checked with
// pdffonts, pdftotext, MuPDF, Poppler and pdf.js, and against the TrueType
// form of the same font.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <string>
#include <vector>

#include "helpers.h"
#include "pdfjs.h"
#include "fonts/cff.h"
#include "pdf_export/cff_subset.h"
#include "pdf_export/pdf_export.h"

namespace hm {
namespace {

namespace fs = std::filesystem;
using test::make_obj;
using test::quote;
using test::run;

const fs::path NOTO_CJK = "/usr/share/fonts/opentype/noto";
const fs::path NOTO_SANS = NOTO_CJK / "NotoSansCJK-Regular.ttc";
const fs::path URW = "/usr/share/fonts/opentype/urw-base35";
const fs::path NIMBUS = URW / "NimbusSans-Regular.otf";
const fs::path BIZ = "/usr/share/fonts/truetype/bizud-gothic";

// What FreeType reads of one glyph, unscaled.
struct Outline {
    int points = -1, contours = -1;
    FT_BBox box{};
    friend bool operator==(const Outline& a, const Outline& b) {
        return a.points == b.points && a.contours == b.contours && a.box.xMin == b.box.xMin &&
               a.box.yMin == b.box.yMin && a.box.xMax == b.box.xMax && a.box.yMax == b.box.yMax;
    }
};

std::vector<Outline> outlines(const ByteVec& bytes, long face_index, const std::vector<std::uint16_t>& glyphs) {
    FT_Library lib;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    std::vector<Outline> out;
    if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), face_index, &face) != 0) {
        ADD_FAILURE() << "FreeType does not open the font";
        FT_Done_FreeType(lib);
        return out;
    }
    for (std::uint16_t g : glyphs) {
        Outline o;
        if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
            o.points = face->glyph->outline.n_points;
            o.contours = face->glyph->outline.n_contours;
            FT_Outline_Get_CBox(&face->glyph->outline, &o.box);
        }
        out.push_back(o);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return out;
}

FacePtr load(const fs::path& path, std::uint32_t index = 0) {
    auto face = load_face_uncached({path, index});
    EXPECT_TRUE(face) << path;
    return face ? *face : nullptr;
}

std::vector<std::uint16_t> glyphs_of(const LoadedFace& face, std::u32string_view text) {
    std::vector<std::uint16_t> out{0};
    for (char32_t ch : text) out.push_back(face.glyph_for(ch).value_or(0));
    return out;
}

// Glyph i of the subset is requested glyph i, a repeated glyph included,
// with the outline the face gives it: for the CID-keyed Noto Sans CJK JP
// and for the name-keyed Nimbus Sans, which comes out CID-keyed.
TEST(CffSubset, GlyphIOfTheProgramIsRequestedGlyphI) {
    const struct {
        fs::path file;
        std::u32string text;
        bool cid_keyed;
    } cases[] = {
        {NOTO_SANS, U"漢字かなカナ、。ー（A", true},
        {NIMBUS, U"Hamburgéß0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        FacePtr face = load(c.file);
        ASSERT_TRUE(face);
        const ByteVec file = test::read_bytes(c.file);
        std::vector<std::uint16_t> glyphs = glyphs_of(*face, c.text);
        glyphs.push_back(glyphs[2]);  // a second slot for one glyph, as a 縦中横 variant takes
        auto cff = subset_cff(file, 0, glyphs);
        ASSERT_TRUE(cff) << cff.error().text;
        auto parsed = parse_cff(*cff);
        ASSERT_TRUE(parsed) << parsed.error().cause;
        EXPECT_TRUE(parsed->cid_keyed);
        EXPECT_EQ(parsed->charstrings.count(), glyphs.size());
        std::vector<std::uint16_t> in_order(glyphs.size());
        for (std::size_t i = 0; i < in_order.size(); ++i) in_order[i] = static_cast<std::uint16_t>(i);
        const auto want = outlines(file, 0, glyphs), got = outlines(*cff, 0, in_order);
        ASSERT_EQ(want.size(), got.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i], want[i]) << "glyph " << i << " (" << glyphs[i] << ")";
            if (i > 0) EXPECT_GT(got[i].points, 0) << "glyph " << i;  // Nimbus Sans has an empty .notdef
        }
    }
}

// 100 characters of Noto Sans CJK JP (a 19 MB collection of 65,535 glyphs)
// embed in far less than 100 KB: the pruned glyphs and subroutines leave
// nothing behind.
TEST(CffSubset, HundredCharactersOfNotoSansCjkStayUnder100KB) {
    FacePtr face = load(NOTO_SANS);
    ASSERT_TRUE(face);
    std::u32string text;
    for (char32_t c = U'あ'; text.size() < 50; ++c) text += c;
    for (char32_t c : std::u32string(U"日本語文字組版東京都千代田区営業時間案内特売価格会員割引春夏秋冬年月曜火水木金土祝祭期間限定商品在庫"))
        if (text.size() < 100) text += c;
    ASSERT_EQ(text.size(), 100u);
    const ByteVec file = test::read_bytes(NOTO_SANS);
    auto cff = subset_cff(file, 0, glyphs_of(*face, text));
    ASSERT_TRUE(cff) << cff.error().text;
    RecordProperty("cff_bytes", static_cast<int>(cff->size()));
    EXPECT_LT(cff->size(), 100u * 1024u);
    auto parsed = parse_cff(*cff);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->charstrings.count(), 101u);
}

TEST(CffSubset, GlyphsBeyondTheFaceAndNonCffFilesFail) {
    const ByteVec noto = test::read_bytes(NOTO_SANS), dejavu = test::read_bytes(test::DEJAVU);
    auto beyond = subset_cff(noto, 0, {0, 65535});
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().kind, ErrorKind::Damaged);
    auto truetype = subset_cff(dejavu, 0, {0, 1});
    ASSERT_FALSE(truetype);
    EXPECT_EQ(truetype.error().kind, ErrorKind::Unsupported);
}

// ---- Exported pages -------------------------------------------------------------

// A horizontal and a vertical box in one family.
Document two_modes(const std::string& family, const std::string& text, const std::string& column) {
    Document doc = test::one_page(300, 240);
    TextBox h = test::text_box(text, family, 16);
    doc.pages[0].objs.push_back(make_obj(R{10, 10, 280, 60}, h));
    TextBox v = test::text_box(column, family, 18);
    v.writing_mode = WritingMode::Vertical;
    doc.pages[0].objs.push_back(make_obj(R{200, 80, 60, 150}, v));
    return doc;
}

fs::path write_pdf(const Document& doc, const FontRegistry& reg, const std::string& name) {
    auto bytes = build_pdf_bytes(doc, reg);
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().text);
    const fs::path path = test::temp_dir() / name;
    if (bytes) test::write_bytes(path, *bytes);
    return path;
}

test::Raster poppler_render(const fs::path& pdf, const std::string& stem) {
    const fs::path out = test::temp_dir() / stem;
    EXPECT_EQ(run("pdftoppm -r 144 -singlefile " + quote(pdf) + " " + quote(out)).exit_code, 0);
    return test::read_ppm(out.string() + ".ppm");
}

std::string squeezed(std::string s) {
    std::erase_if(s, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
    return s;
}

// Noto Sans CJK JP in both writing modes: a CIDFontType0 font over a bare
// CFF program, embedded and subset, its text extracted by Poppler and
// pdf.js, and the page drawn alike by Poppler, MuPDF and pdf.js.
TEST(CffExport, NotoSansCjkJpInEveryReader) {
    auto reg = scan_font_folders({NOTO_CJK, BIZ});
    const std::string horizontal = "春の特売、本日より。Noto Sans CJK JP";
    const std::string column = "縦書き、12月15日。";  // 12 and 15 as 縦中横: glyphs with a second slot
    const fs::path pdf = write_pdf(two_modes("Noto Sans CJK JP", horizontal, column), *reg, "noto.pdf");
    test::Parsed p = test::parse(test::read_bytes(pdf));
    int type0 = 0;
    for (auto& o : p.pdf->getAllObjects()) {
        if (!o.isDictionary() || !o.getKey("/Subtype").isNameAndEquals("/Type0")) continue;
        ++type0;
        QPDFObjectHandle cid = o.getKey("/DescendantFonts").getArrayItem(0);
        EXPECT_TRUE(cid.getKey("/Subtype").isNameAndEquals("/CIDFontType0"));
        EXPECT_FALSE(cid.hasKey("/CIDToGIDMap"));
        QPDFObjectHandle program = cid.getKey("/FontDescriptor").getKey("/FontFile3");
        ASSERT_TRUE(program.isStream());
        EXPECT_TRUE(program.getDict().getKey("/Subtype").isNameAndEquals("/CIDFontType0C"));
        const std::string bytes = test::decoded(program);
        auto parsed = parse_cff(ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(cid.getKey("/W").getArrayItem(1).getArrayNItems(), static_cast<int>(parsed->charstrings.count()));
    }
    EXPECT_EQ(type0, 2);  // the horizontal font and the vertical one over the same program

    auto fonts = run("pdffonts " + quote(pdf));
    ASSERT_EQ(fonts.exit_code, 0) << fonts.out;
    EXPECT_NE(fonts.out.find("NotoSansCJKjp-Regular"), std::string::npos) << fonts.out;
    EXPECT_NE(fonts.out.find("CID Type 0C"), std::string::npos) << fonts.out;
    EXPECT_NE(fonts.out.find("yes yes yes"), std::string::npos) << fonts.out;
    EXPECT_EQ(fonts.out.find(" no "), std::string::npos) << fonts.out;

    auto text = run("pdftotext " + quote(pdf) + " -");
    EXPECT_NE(squeezed(text.out).find(squeezed(horizontal)), std::string::npos) << text.out;
    EXPECT_NE(squeezed(text.out).find(column), std::string::npos) << text.out;

    const test::Raster poppler = poppler_render(pdf, "noto-poppler");
    const fs::path mupdf_out = test::temp_dir() / "noto-mupdf.ppm";
    auto mupdf = run("mutool draw -q -r 144 -o " + quote(mupdf_out) + " " + quote(pdf) + " 1");
    ASSERT_EQ(mupdf.exit_code, 0) << mupdf.out;
    EXPECT_EQ(mupdf.out.find("error"), std::string::npos) << mupdf.out;
    const test::Raster m = test::read_ppm(mupdf_out);
    long inked = 0;
    long unmatched = test::pdfjs::unmatched_ink(poppler, m, inked);
    EXPECT_GT(inked, 3000);
    EXPECT_LT(unmatched, inked / 200) << "MuPDF: " << unmatched << " of " << inked;

    test::pdfjs::PdfJsResult js = test::pdfjs::render_with_pdfjs(pdf, 2.0);
    ASSERT_TRUE(js.error.empty()) << js.error;
    unmatched = test::pdfjs::unmatched_ink(poppler, js.raster, inked);
    // Chromium draws Noto's thin strokes a little heavier than Poppler (3 %
    // of the ink at this size); a wrong glyph would leave half of it.
    EXPECT_LT(unmatched, inked / 20) << "pdf.js: " << unmatched << " of " << inked;
    EXPECT_NE(squeezed(js.text).find(squeezed(horizontal)), std::string::npos) << js.text;
}

// One font in both forms (Nimbus Sans as Debian ships it, with CFF
// outlines, and a TrueType copy made with fontTools): the two PDFs draw the
// same page, in Poppler and in pdf.js.
TEST(CffExport, DrawsAsTheTrueTypeFormOfTheSameFont) {
    const fs::path ttf_dir = test::temp_dir() / "nimbus-ttf";
    fs::create_directories(ttf_dir);
    auto made = run("/usr/bin/python3 " HM_TEST_DATA_DIR "/fonts/otf_to_ttf.py " + quote(NIMBUS) + " " +
                    quote(ttf_dir / "NimbusSans-Regular.ttf"));
    ASSERT_EQ(made.exit_code, 0) << made.out;
    const fs::path otf_dir = test::temp_dir() / "nimbus-otf";
    fs::create_directories(otf_dir);
    fs::copy_file(NIMBUS, otf_dir / NIMBUS.filename(), fs::copy_options::overwrite_existing);
    auto cff_reg = scan_font_folders({otf_dir}), ttf_reg = scan_font_folders({ttf_dir});
    ASSERT_TRUE(cff_reg->find_family("Nimbus Sans") && ttf_reg->find_family("Nimbus Sans"));
    ASSERT_TRUE(cff_reg->load_family_face(*cff_reg->find_family("Nimbus Sans"), false)->cff);
    ASSERT_FALSE(ttf_reg->load_family_face(*ttf_reg->find_family("Nimbus Sans"), false)->cff);
    Document doc = test::one_page(300, 120);
    doc.pages[0].objs.push_back(
        make_obj(R{10, 10, 280, 100}, test::text_box("Hamburgefonstiv 0123456789 ÆØÅ éàü ß&@", "Nimbus Sans", 20)));
    const fs::path cff_pdf = write_pdf(doc, *cff_reg, "nimbus-cff.pdf"), ttf_pdf = write_pdf(doc, *ttf_reg, "nimbus-ttf.pdf");
    const test::Raster a = poppler_render(cff_pdf, "nimbus-cff"), b = poppler_render(ttf_pdf, "nimbus-ttf");
    long inked = 0;
    long unmatched = test::pdfjs::unmatched_ink(a, b, inked);
    EXPECT_GT(inked, 2000);
    EXPECT_LT(unmatched, inked / 200) << "Poppler: " << unmatched << " of " << inked;
    test::pdfjs::PdfJsResult js = test::pdfjs::render_with_pdfjs(cff_pdf, 2.0);
    ASSERT_TRUE(js.error.empty()) << js.error;
    unmatched = test::pdfjs::unmatched_ink(b, js.raster, inked);
    EXPECT_LT(unmatched, inked / 100) << "pdf.js: " << unmatched << " of " << inked;
    auto text = run("pdftotext " + quote(cff_pdf) + " -");
    EXPECT_NE(text.out.find("Hamburgefonstiv 0123456789"), std::string::npos) << text.out;
}

// The fixture fonts of tests/data/fonts, made once for this program.
const fs::path& fixture_fonts() {
    static const fs::path root = [] {
        const auto dir = test::temp_dir() / "cff-fixture-fonts";
        auto r = run("/usr/bin/python3 " HM_TEST_DATA_DIR "/fonts/make_fixtures.py " + quote(dir));
        EXPECT_EQ(r.exit_code, 0) << r.out;
        return dir;
    }();
    return root;
}

// A CFF face whose licence forbids embedding is refused as a TrueType one is.
TEST(CffExport, RestrictedLicenceIsRefused) {
    auto reg = scan_font_folders({fixture_fonts() / "restricted-cff"});
    ASSERT_TRUE(reg->find_family("Cff Restricted"));
    Document doc = test::one_page(200, 100);
    doc.pages[0].objs.push_back(make_obj(R{10, 10, 180, 40}, test::text_box("AB", "Cff Restricted")));
    auto bytes = build_pdf_bytes(doc, *reg);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind, ErrorKind::Unsupported);
    EXPECT_NE(bytes.error().text.find("埋め込みが許可されていないフォントが使われています: Cff Restricted"), std::string::npos)
        << bytes.error().text;
}

// The damaged CFF faces that load keep their sound glyphs in the PDF; the
// character whose charstring cannot run still extracts as text.
TEST(CffExport, DamagedCffFacesKeepTheirText) {
    auto reg = scan_font_folders({fixture_fonts() / "hostile-cff"});
    for (const char* family : {"Cff Recursion", "Cff Call Tree", "Cff Missing Gsubr", "Cff Subrs Good"}) {
        SCOPED_TRACE(family);
        Document doc = test::one_page(200, 100);
        doc.pages[0].objs.push_back(make_obj(R{10, 10, 180, 40}, test::text_box("AB", family)));
        const fs::path pdf = write_pdf(doc, *reg, "hostile-cff.pdf");
        auto text = run("pdftotext " + quote(pdf) + " -");
        EXPECT_NE(text.out.find("AB"), std::string::npos) << text.out;
        auto fonts = run("pdffonts " + quote(pdf));
        EXPECT_NE(fonts.out.find("CID Type 0C"), std::string::npos) << fonts.out;
        EXPECT_EQ(run("mutool draw -q -o /dev/null " + quote(pdf) + " 2>&1").out.find("error"), std::string::npos);
    }
}

}  // namespace
}  // namespace hm
