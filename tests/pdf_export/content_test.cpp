// Page content streams, numbers, transparency, resources and the file frame.
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <charconv>

#include <cmath>
#include <limits>
#include <random>

#include "helpers.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/print.h"
#include "pdf_export/writer.h"

namespace hm {
namespace {

using test::make_obj;
using test::one_page;

// Compares the exporter's output with exact expected text at three levels: single numbers and
// compressed blocks, the operator lines of one page, and whole files read back through QPDF. Small
// builders make a 200 by 100 page with chosen objects, and content_of runs build_page_content on
// it in a fresh ExportContext, so names and graphics states from one case cannot leak into the
// next. The file tests go through build_pdf_bytes and test::parse and look at the object graph
// instead of the raw bytes. The last test works on the context directly: use_gstate has to
// register a state before merge_resource_use can place it in a page's resources.
TEST(FormatPdfNumber, ThreeDecimalsTrimmed) {
    // The float nearest 0.0005 lies slightly above the tie, so it goes up to 0.001, while
    // 0.0004999 drops to 0. A negative value that rounds to nothing loses its sign, and NaN and
    // infinity become 0 because PDF has no way to write them.
    const struct {
        float v;
        const char* want;
    } cases[] = {
        {1.0f, "1"},          {0.5f, "0.5"},       {0.50196f, "0.502"},   {-0.0004f, "0"},
        {2.5f, "2.5"},        {0.0005f, "0.001"},  {-0.0f, "0"},          {0.0f, "0"},
        {-1.25f, "-1.25"},    {595.27563f, "595.276"}, {841.8898f, "841.89"}, {100.0f, "100"},
        {-0.0005f, "-0.001"}, {1e6f, "1000000"},   {0.0004999f, "0"},     {-12.3456f, "-12.346"},
        {std::numeric_limits<float>::quiet_NaN(), "0"},
        {std::numeric_limits<float>::infinity(), "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_pdf_number(c.v), c.want) << c.v;
}

// Whole thousandths as printing with three decimals rounds them (ties to
// even), over floats of every size the writer meets.
TEST(FormatPdfNumber, SameAsPrintingWithThreeDecimals) {
    // The seed is fixed, so a failing value turns up again on the next run with the same standard
    // library.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int i = 0; i < 200000; ++i) {
        const float scale = std::pow(10.0f, static_cast<float>(i % 8) - 2);  // 0.01 to 100000
        float v = unit(rng) * scale;
        // Multiples of 1/2000 are whole or half thousandths, such as 2469/2000 = 1.2345. The float
        // lands on the tie or just beside it, where a formatter that rounds carelessly goes wrong.
        // Five and eight share no factor, so each of the eight scales gets such values.
        if (i % 5 == 0) v = std::round(v * 2000) / 2000;  // near the ties
        char buf[64];
        // Widening a float to double is exact, so to_chars rounds the very value the formatter
        // received.
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 3);
        // Trailing zeros go first and the point after them. 100 prints as 100.000, is stripped to
        // "100." and then to 100; the loop stops at the point, so the zeros of the whole part
        // survive.
        std::string want(buf, r.ptr);
        while (want.back() == '0') want.pop_back();
        if (want.back() == '.') want.pop_back();
        // A tiny negative such as -0.0002 prints as -0.000 and has shrunk to -0 by now; the writer
        // is expected to give a plain 0.
        if (want == "-0") want = "0";
        // ASSERT stops at the first mismatch instead of flooding the log with up to 200000 lines.
        ASSERT_EQ(format_pdf_number(v), want) << v;
    }
    EXPECT_EQ(format_pdf_number(0.0625f), "0.062");  // an exact tie goes to even
    // The expected text is two thousand million for an input of twenty thousand million: a finite
    // value this large comes out capped, not as its own digits.
    EXPECT_EQ(format_pdf_number(2.0e10f), "2000000000");
}

// Compressed streams inflate (with zlib, another coder) to what went in,
// and are kept only when more than 19 bytes shorter: the compressor's own
// one-shot result decides.
TEST(CompressRule, InflatesBackAndKeptOnlyWhenItSaves) {
    std::mt19937 rng(3);
    // The lambda draws from the shared generator, so the bytes depend on the order of the calls;
    // adding a call in between changes the later inputs.
    auto noise = [&](std::size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(rng());
        return s;
    };
    std::vector<std::string> inputs = {"", "q\n", std::string(27, 'a'), std::string(28, 'a'),
                                       std::string(1000, 'a'), noise(300000)};
    std::string page;
    // The same operators with one changing number, as real page content looks, so this input has
    // plenty to save.
    for (int i = 0; i < 3000; ++i) page += "BT\n0 0 0 rg\n/HMF1 18 Tf\n1 0 0 1 40 " + std::to_string(i) + " Tm\n<0001> Tj\nET\n";
    inputs.push_back(page);
    // Around the 19-byte line: noise that compresses to about its own
    // size, followed by a run that saves a little more each time.
    const std::string head = noise(200);
    // Input lengths run from 200 to 279 bytes. The random head hardly compresses and the run costs
    // almost nothing, so somewhere along the way the result changes from dropped to kept.
    for (std::size_t run = 0; run < 80; ++run) inputs.push_back(head + std::string(run, 'x'));

    int kept = 0, dropped = 0;
    for (const std::string& in : inputs) {
        auto got = compress_if_smaller(in);
        if (got) {
            // The comparison is strict: a 1000-byte input may be kept at 980 bytes but not at 981.
            // An input of 27 bytes would need a stream under 8 bytes, which is why the branch for
            // dropped inputs looks only at longer ones.
            EXPECT_LT(got->size() + 19, in.size());
            // uncompress reads size as the room in the buffer and overwrites it with the length it
            // produced, so back is cut to that length before the comparison.
            uLongf size = static_cast<uLongf>(in.size());
            std::string back(in.size(), '\0');
            ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &size,
                                 reinterpret_cast<const Bytef*>(got->data()), static_cast<uLong>(got->size())),
                      Z_OK);
            back.resize(size);
            // Comparing inside EXPECT_TRUE keeps up to 300000 bytes of binary out of a failure
            // message.
            EXPECT_TRUE(back == in) << in.size() << " bytes";
        } else if (in.size() > 27) {
            // Dropped: the whole compressed stream would not have saved enough.
            libdeflate_compressor* c = libdeflate_alloc_compressor(4);
            // libdeflate returns 0 when the output does not fit. A buffer of the bound's size
            // rules that out, so n is a real length.
            std::string whole(libdeflate_zlib_compress_bound(c, in.size()), '\0');
            const std::size_t n = libdeflate_zlib_compress(c, in.data(), in.size(), whole.data(), whole.size());
            libdeflate_free_compressor(c);
            // This is the exact opposite of the condition for kept streams, so no length falls
            // between the two checks.
            EXPECT_GE(n + 19, in.size()) << in.size() << " bytes";
        }
        (got ? kept : dropped)++;
    }
    // Guards the loop itself: if one branch were hardly taken, its checks would pass while proving
    // little.
    EXPECT_GT(kept, 5);
    EXPECT_GT(dropped, 5);
}

// Content of the first page of a one-page document (page 200 x 100).
std::string content_of(const Page& page, Document* doc_out = nullptr, PageResourceUse* use_out = nullptr) {
    // The shared empty document serves pages that refer to nothing in it. A caller whose page
    // needs document data passes its own through doc_out, which is read here and not written.
    static Document empty;
    const Document& doc = doc_out ? *doc_out : empty;
    ExportContext ctx = new_export_context(doc, font_registry());
    std::string out;
    PageResourceUse use;
    Status st = build_page_content(ctx, page, out, use);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().text);
    if (use_out) *use_out = use;
    return out;
}

Page page_with(std::vector<Obj> objs, PageBg bg = BgWhite{}) {
    Page p;
    p.w = 200;
    p.h = 100;
    p.bg = bg;
    p.objs = std::move(objs);
    return p;
}

// The object is taken by value, so the caller's copy keeps its rotation.
Obj turned(Obj o, float degrees) {
    o.rotation = degrees;
    return o;
}

Shape shape(ShapeKind kind, std::optional<Rgba> fill, std::optional<Stroke> stroke = {}, float radius = 0) {
    Shape s;
    s.kind = kind;
    s.fill = fill;
    s.stroke = stroke;
    s.radius = radius;
    return s;
}

TEST(PageContent, OperatorLinesByCase) {
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255};
    // Layout y counts down from the top and PDF y up from the bottom. On a page 100 high, this box
    // has its lower edge at 100 - 20 - 40 = 40, hence "10 40 30 40 re" in the cases below.
    const R box{10, 20, 30, 40};
    TextBox framed = test::text_box("");
    framed.fill = Rgba{255, 255, 0, 255};
    TextBox bordered_only = test::text_box("");
    // Width 0 draws no border, yet the half-transparent colour still opens a group: the expected
    // output is a q and Q pair with nothing between them but the state.
    bordered_only.stroke = Stroke{0, Rgba{0, 0, 0, 128}};
    // State names carry the fill alpha, then the stroke alpha, so HMGS128_255 has a translucent
    // fill. Radius 20 on a box 10 high becomes 5, and its curves use control points 5 * 0.5523 =
    // 2.761 past the straight part, as in 37.761. A turn keeps the centre fixed: for 90 degrees
    // the matrix takes (25, 60) to x = 60 - 35 = 25 and y = 85 - 25 = 60.
    const struct {
        const char* name;
        Page page;
        const char* want;
    } cases[] = {
        {"white empty page", page_with({}), ""},
        {"colour background", page_with({}, BgColor{red}), "1 0 0 rg\n0 0 200 100 re\nf\n"},
        {"translucent background", page_with({}, BgColor{Rgba{255, 0, 0, 128}}),
         "q /HMGS128_255 gs\n1 0 0 rg\n0 0 200 100 re\nf\nQ\n"},
        {"pdf page background", page_with({}, BgPdfPage{0}), ""},
        {"zero-width stroke and no fill paints nothing",
         page_with({make_obj(box, shape(ShapeKind::Rect, std::nullopt, Stroke{0, black}))}), ""},
        {"filled rectangle", page_with({make_obj(box, shape(ShapeKind::Rect, blue))}),
         "0 0 1 rg\n10 40 30 40 re\nf\n"},
        {"filled and stroked", page_with({make_obj(box, shape(ShapeKind::Rect, blue, Stroke{1.5f, black}))}),
         "0 0 1 rg\n0 0 0 RG\n1.5 w\n10 40 30 40 re\nB\n"},
        {"stroke only", page_with({make_obj(box, shape(ShapeKind::Rect, std::nullopt, Stroke{2, red}))}),
         "1 0 0 RG\n2 w\n10 40 30 40 re\nS\n"},
        {"translucent fill", page_with({make_obj(box, shape(ShapeKind::Rect, Rgba{0, 0, 255, 128}))}),
         "q /HMGS128_255 gs\n0 0 1 rg\n10 40 30 40 re\nf\nQ\n"},
        {"round rect radius limited to half the height",
         page_with({make_obj(R{0, 0, 40, 10}, shape(ShapeKind::RoundRect, black, {}, 20))}),
         "0 0 0 rg\n5 90 m\n35 90 l\n37.761 90 40 92.239 40 95 c\n40 95 l\n"
         "40 97.761 37.761 100 35 100 c\n5 100 l\n2.239 100 0 97.761 0 95 c\n0 95 l\n"
         "0 92.239 2.239 90 5 90 c h\nf\n"},
        {"round rect with a tiny radius is a rectangle",
         page_with({make_obj(R{0, 0, 40, 10}, shape(ShapeKind::RoundRect, black, {}, 0.005f))}),
         "0 0 0 rg\n0 90 40 10 re\nf\n"},
        {"round rect with a negative radius is a rectangle",
         page_with({make_obj(R{0, 0, 40, 10}, shape(ShapeKind::RoundRect, black, {}, -3))}),
         "0 0 0 rg\n0 90 40 10 re\nf\n"},
        {"ellipse", page_with({make_obj(R{0, 0, 20, 10}, shape(ShapeKind::Ellipse, black))}),
         "0 0 0 rg\n20 95 m\n20 97.761 15.523 100 10 100 c\n4.477 100 0 97.761 0 95 c\n"
         "0 92.239 4.477 90 10 90 c\n15.523 90 20 92.239 20 95 c h\nf\n"},
        {"line down", page_with({make_obj(box, Line{LineDir::Down, Stroke{2, Rgba{0, 128, 0, 255}}})}),
         "0 0.502 0 RG\n2 w 1 J\n10 80 m 40 40 l S\n"},
        {"line up", page_with({make_obj(box, Line{LineDir::Up, Stroke{2, Rgba{0, 128, 0, 255}}})}),
         "0 0.502 0 RG\n2 w 1 J\n10 40 m 40 80 l S\n"},
        {"translucent line", page_with({make_obj(box, Line{LineDir::Down, Stroke{1, Rgba{0, 0, 0, 64}}})}),
         "q /HMGS255_64 gs\n0 0 0 RG\n1 w 1 J\n10 80 m 40 40 l S\nQ\n"},
        {"text frame fill", page_with({make_obj(box, framed)}), "1 1 0 rg\n10 40 30 40 re\nf\n"},
        {"text frame group looks at presence, not width", page_with({make_obj(box, bordered_only)}),
         "q /HMGS255_128 gs\nQ\n"},
        // About the centre (25, 60 on paper), clockwise as seen on the page.
        {"quarter-turned rectangle: one cm for the object",
         page_with({turned(make_obj(box, shape(ShapeKind::Rect, blue)), 90)}),
         "q\n0 -1 1 0 -35 85 cm\n0 0 1 rg\n10 40 30 40 re\nf\nQ\n"},
        {"turned translucent line", page_with({turned(make_obj(box, Line{LineDir::Up, Stroke{1, Rgba{0, 0, 0, 64}}}), 30)}),
         "q\n0.866 -0.5 0.5 0.866 -26.651 20.538 cm\nq /HMGS255_64 gs\n0 0 0 RG\n1 w 1 J\n10 40 m 40 80 l S\nQ\nQ\n"},
        {"a turned frame and text share one cm", page_with({turned(make_obj(box, framed), 180)}),
         "q\n-1 0 0 -1 50 120 cm\n1 1 0 rg\n10 40 30 40 re\nf\nQ\n"},
        {"objects in stacking order",
         page_with({make_obj(box, shape(ShapeKind::Rect, red)), make_obj(box, shape(ShapeKind::Rect, blue))}),
         "1 0 0 rg\n10 40 30 40 re\nf\n0 0 1 rg\n10 40 30 40 re\nf\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_of(c.page), c.want) << c.name;
}

TEST(PageContent, PictureWithoutImageDataFailsNamingIt) {
    Picture missing;
    missing.image = "img99";
    Document doc;
    ExportContext ctx = new_export_context(doc, font_registry());
    std::string out;
    PageResourceUse use;
    Status st = build_page_content(ctx, page_with({make_obj(R{10, 20, 30, 40}, missing)}), out, use);
    // The error text is read next, which makes sense only for a failed status, so the test has to
    // stop here if the build succeeded.
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text, "画像が見つかりません: img99");
}

TEST(PageContent, ResourceUseNamesTheGraphicsStates) {
    PageResourceUse use;
    // The fill has alpha 0 and an opaque stroke, and the background has alpha 7. Both pairs must
    // be recorded; a state left out of the use would be named in the content but absent from the
    // page's resources.
    content_of(page_with({make_obj(R{0, 0, 10, 10}, shape(ShapeKind::Rect, Rgba{0, 0, 0, 0},
                                                         Stroke{1, Rgba{0, 0, 0, 255}}))},
                         BgColor{Rgba{1, 2, 3, 7}}),
               nullptr, &use);
    EXPECT_EQ(use.alphas, (std::set<AlphaPair>{{7, 255}, {0, 255}}));
    EXPECT_TRUE(use.fonts.empty());
    EXPECT_TRUE(use.images.empty());
}

TEST(NewFile, OneWhitePage) {
    Document doc = one_page(A4_W, A4_H);
    doc.title = "無題";
    auto bytes = build_pdf_bytes(doc, font_registry());
    ASSERT_TRUE(bytes.ok()) << bytes.error().text;
    const std::string text(bytes->begin(), bytes->end());
    EXPECT_EQ(text.substr(0, 8), "%PDF-1.7");
    EXPECT_NE(text.find("/Type /XRef"), std::string::npos) << "cross-reference stream";

    test::Parsed p = test::parse(*bytes);
    // Must stop here on a wrong count, since p.pages[0] is indexed below.
    ASSERT_EQ(p.pages.size(), 1u);
    QPDFObjectHandle root = p.pdf->getRoot();
    EXPECT_EQ(root.getKey("/Type").getName(), "/Catalog");
    QPDFObjectHandle pages = root.getKey("/Pages");
    EXPECT_EQ(pages.getKey("/Type").getName(), "/Pages");
    EXPECT_EQ(pages.getKey("/Count").getIntValue(), 1);
    QPDFObjectHandle page = p.pages[0];
    // Object numbers are compared because the parent link has to lead to the very node found from
    // the catalog, not to an equal copy.
    EXPECT_EQ(page.getKey("/Parent").getObjGen(), pages.getObjGen());
    QPDFObjectHandle mb = page.getKey("/MediaBox");
    ASSERT_EQ(mb.getArrayNItems(), 4);
    EXPECT_TRUE(mb.getArrayItem(0).isInteger());
    EXPECT_TRUE(mb.getArrayItem(1).isInteger());
    EXPECT_TRUE(mb.getArrayItem(2).isReal());
    EXPECT_NEAR(mb.getArrayItem(2).getNumericValue(), A4_W, 1e-4);
    EXPECT_NEAR(mb.getArrayItem(3).getNumericValue(), A4_H, 1e-4);
    QPDFObjectHandle contents = page.getKey("/Contents");
    EXPECT_TRUE(contents.isStream());
    // Empty content cannot save 19 bytes, so the compression rule leaves it as it is and no filter
    // may be declared.
    EXPECT_FALSE(contents.getDict().hasKey("/Filter"));
    EXPECT_EQ(test::raw(contents), "");
    EXPECT_TRUE(page.getKey("/Resources").isDictionary());
    EXPECT_TRUE(page.getKey("/Resources").getKeys().empty());

    QPDFObjectHandle info = p.pdf->getTrailer().getKey("/Info");
    EXPECT_EQ(info.getKey("/Producer").getStringValue(), "Hanamori Layout");
    EXPECT_EQ(info.getKey("/Creator").getStringValue(), "Hanamori Layout");
    // The bytes are the mark FE FF followed by 7121 and 984C, one UTF-16 unit for each of the two
    // characters.
    EXPECT_EQ(info.getKey("/Title").getStringValue(), std::string("\xFE\xFF\x71\x21\x98\x4C", 6));
    EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "無題");
    // The object layer prints the string the way it writes it.
    EXPECT_EQ(info.getKey("/Title").unparse(), "<feff7121984c>");
}

TEST(NewFile, TitleIsUtf16WithByteOrderMarkInHex) {
    // U+1F600 lies above FFFF and needs a surrogate pair: 1F600 - 10000 = F600, whose upper ten
    // bits give D83D and lower ten DE00. An empty title still carries the mark. The literal with
    // the stray byte is split because b is a hex digit and would otherwise join the escape.
    const struct {
        const char* title;
        const char* hex;
    } cases[] = {
        {"無題", "<feff7121984c>"},
        {"Sale", "<feff00530061006c0065>"},
        {"", "<feff>"},
        {"a😀", "<feff0061d83dde00>"},
        {"a\xFF" "b", "<feff0061fffd0062>"},  // a stray byte becomes U+FFFD
    };
    for (const auto& c : cases) {
        Document doc = one_page(100, 100);
        doc.title = c.title;
        test::Parsed p = test::parse(*build_pdf_bytes(doc, font_registry()));
        EXPECT_EQ(p.pdf->getTrailer().getKey("/Info").getKey("/Title").unparse(), c.hex) << c.title;
    }
}

TEST(NewFile, TransparencySharedAcrossPages) {
    Document doc = one_page(200, 100, {make_obj(R{0, 0, 10, 10}, shape(ShapeKind::Rect, Rgba{0, 0, 0, 128}))});
    // The copy asks for the same alpha pair a second time, and the empty page after it asks for
    // none, which shows both sharing and leaving out.
    doc.pages.push_back(doc.pages[0]);
    doc.pages.push_back(page_with({}));
    test::Parsed p = test::parse(*build_pdf_bytes(doc, font_registry()));
    ASSERT_EQ(p.pages.size(), 3u);
    QPDFObjectHandle a = p.pages[0].getKey("/Resources").getKey("/ExtGState").getKey("/HMGS128_255");
    QPDFObjectHandle b = p.pages[1].getKey("/Resources").getKey("/ExtGState").getKey("/HMGS128_255");
    // Must hold before the numbers are compared: QPDF gives direct objects the number 0, so two
    // separate inline dictionaries would look equal.
    ASSERT_TRUE(a.isIndirect());
    EXPECT_EQ(a.getObjGen(), b.getObjGen());
    EXPECT_EQ(a.getKey("/Type").getName(), "/ExtGState");
    EXPECT_NEAR(a.getKey("/ca").getNumericValue(), 128 / 255.0, 1e-6);
    EXPECT_NEAR(a.getKey("/CA").getNumericValue(), 1.0, 1e-6);
    EXPECT_FALSE(p.pages[2].getKey("/Resources").hasKey("/ExtGState"));
    EXPECT_FALSE(p.pages[0].getKey("/Resources").hasKey("/Font"));
    // Counts over the whole file, so a duplicate state that no page refers to would be noticed
    // too.
    int gstates = 0;
    for (auto& o : p.pdf->getAllObjects())
        if (o.isDictionary() && o.getKey("/Type").isNameAndEquals("/ExtGState")) ++gstates;
    EXPECT_EQ(gstates, 1);
}

TEST(NewFile, LargeContentIsCompressed) {
    std::vector<Obj> objs;
    for (int i = 0; i < 50; ++i)
        objs.push_back(make_obj(R{float(i), 0, 10, 10}, shape(ShapeKind::Rect, Rgba{0, 0, 0, 255})));
    test::Parsed p = test::parse(*build_pdf_bytes(one_page(200, 100, objs), font_registry()));
    QPDFObjectHandle c = p.pages[0].getKey("/Contents");
    EXPECT_TRUE(c.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
    // The 22 characters cover the colour line and the first rectangle up to its re operator, with
    // y = 100 - 0 - 10 = 90.
    EXPECT_EQ(test::decoded(c).substr(0, 22), "0 0 0 rg\n0 90 10 10 re");
}

// A PDF without pages is one viewers refuse ("Invalid page count 0"):
// neither export writes one.
TEST(NewFile, NoPagesIsRefused) {
    Document doc;
    doc.title = "";
    auto bytes = build_pdf_bytes(doc, font_registry());
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().text, "ページが1つもないためPDFを出力できません");
    auto print = build_print_pdf_bytes(doc, font_registry());
    ASSERT_FALSE(print.ok());
    // Both exports must refuse with the same words, so a change to one message has to be made in
    // the other as well.
    EXPECT_EQ(print.error().text, bytes.error().text);
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

TEST(Resources, MergeKeepsExistingEntriesAndReplacesSameNames) {
    Document doc = test::one_page(100, 100);
    ExportContext ctx = new_export_context(doc, font_registry());
    PageResourceUse use;
    // Registers the pair in the context, notes it in use and returns the name without its slash,
    // which is why "/" is put in front of it further down.
    const std::string gs = use_gstate(ctx, {128, 255}, use);
    QPDFObjectHandle old_font = ctx.pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", old_font);
    QPDFObjectHandle gstates = QPDFObjectHandle::newDictionary();
    gstates.replaceKey("/HMGS128_255", QPDFObjectHandle::newInteger(1));
    gstates.replaceKey("/G0", QPDFObjectHandle::newInteger(2));
    QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
    res.replaceKey("/Font", ctx.pdf->makeIndirectObject(fonts));  // a reference: copied inline
    res.replaceKey("/ExtGState", gstates);
    res.replaceKey("/ProcSet", QPDFObjectHandle::newArray());
    merge_resource_use(ctx, use, res);

    // The use names no font, yet the referenced table is still copied into the page. The font
    // inside it stays a reference to the same object, as the next check shows.
    EXPECT_FALSE(res.getKey("/Font").isIndirect());
    EXPECT_EQ(res.getKey("/Font").getKey("/F1").getObjGen(), old_font.getObjGen());
    EXPECT_EQ(res.getKey("/ExtGState").getKeys(), (std::set<std::string>{"/G0", "/HMGS128_255"}));
    EXPECT_EQ(res.getKey("/ExtGState").getKey("/" + gs).getObjGen(), ctx.gstates.at({128, 255}).getObjGen());
    // No picture was used, so the merge must not leave an empty table behind.
    EXPECT_FALSE(res.hasKey("/XObject"));
    EXPECT_TRUE(res.hasKey("/ProcSet"));

    // Unused entries of the tables stay out of a page's own dictionary.
    PageResourceUse none;
    // The context still holds the state registered above; the dictionary follows what the page
    // used, not what the context knows.
    EXPECT_TRUE(resource_dictionary(ctx, none).getKeys().empty());
}

}  // namespace
}  // namespace hm
