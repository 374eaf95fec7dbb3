// QR codes in the PDF: one filled path of modules, no image; the print
// check warns about codes a phone cannot read for their size.
#include <gtest/gtest.h>

#include "helpers.h"
#include "fonts/fonts.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/preflight.h"

namespace hm {
namespace {

Obj qr_obj(R r) {
    Qr q;
    q.data = "https://example.jp/";
    return test::make_obj(r, q);
}

TEST(QrPreflight, WarnsUnder15Millimetres) {
    const float mm = 72 / 25.4f;
    struct Case {
        float side_mm;
        const char* message;  // empty: no finding
    } cases[] = {{15, ""}, {14.96f, "QRコードが小さすぎます: 14.9 mm"}, {10, "QRコードが小さすぎます: 10 mm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side_mm);
        Document doc = test::one_page(595.27563f, 841.8898f);
        // The short side decides: a wide code is as small as it is high.
        doc.pages[0].objs = {qr_obj({100, 100, 80 * mm, c.side_mm * mm})};
        const auto findings = preflight_print(doc, font_registry());
        if (!*c.message) {
            EXPECT_TRUE(findings.empty());
            continue;
        }
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].kind, FindingKind::QrTooSmall);
        EXPECT_EQ(findings[0].message, c.message);
    }
}

// A coloured page or object under the four-module margin is named; one
// under the symbol only, one beside the code, a white one or one above it
// is not.
TEST(QrPreflight, WarnsOfColourUnderTheQuietZone) {
    const R code{100, 100, 100, 100};  // 29 modules with the margin: 3.45 pt each, 13.8 pt of margin
    auto shape = [](R r, Rgba fill) {
        Shape s;
        s.fill = fill;
        return test::make_obj(r, s);
    };
    const Rgba pink{255, 200, 220, 255}, white{255, 255, 255, 255};
    struct Case {
        const char* what;
        PageBg bg;
        std::vector<Obj> below, above;
        bool warned;
    } cases[] = {
        {"white page", BgWhite{}, {}, {}, false},
        {"coloured page", BgColor{pink}, {}, {}, true},
        {"nearly white page", BgColor{Rgba{250, 250, 248, 255}}, {}, {}, false},
        {"faint translucent colour", BgColor{Rgba{255, 0, 0, 20}}, {}, {}, false},
        {"coloured band under the margin", BgWhite{}, {shape({0, 90, 300, 20}, pink)}, {}, true},
        {"white band under it", BgWhite{}, {shape({0, 90, 300, 20}, white)}, {}, false},
        {"colour under the symbol only", BgWhite{}, {shape({130, 130, 40, 40}, pink)}, {}, false},
        {"colour beside the code", BgWhite{}, {shape({210, 100, 50, 50}, pink)}, {}, false},
        {"colour above the code", BgWhite{}, {}, {shape({0, 90, 300, 20}, pink)}, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc = test::one_page(595.27563f, 841.8898f);
        doc.pages[0].bg = c.bg;
        doc.pages[0].objs = c.below;
        doc.pages[0].objs.push_back(qr_obj(code));
        for (const Obj& o : c.above) doc.pages[0].objs.push_back(o);
        std::size_t warned = 0;
        for (const PreflightFinding& f : preflight_print(doc, font_registry()))
            if (f.kind == FindingKind::QrNoQuietZone) {
                ++warned;
                EXPECT_EQ(f.message, "QRコードの周りの余白に色があります");
                EXPECT_EQ(f.object_id, doc.pages[0].objs[c.below.size()].id);
            }
        EXPECT_EQ(warned, c.warned ? 1u : 0u);
    }
}

TEST(QrExport, ModulesAreOnePathAndNoImage) {
    test_support::TempDir dir{"hm_qr_export_"};
    Document doc = test::one_page(200, 200);
    doc.pages[0].objs = {qr_obj({20, 20, 160, 160})};
    const auto pdf = dir / "qr.pdf";
    ASSERT_TRUE(export_pdf(doc, pdf));
    EXPECT_EQ(test::run("qpdf --check " + test::quote(pdf)).exit_code, 0);
    const auto images = test::run("pdfimages -list " + test::quote(pdf));
    EXPECT_EQ(images.out.find("image"), images.out.rfind("image")) << images.out;  // the header only
    const auto content = test::run("qpdf --qdf --object-streams=disable " + test::quote(pdf) + " -");
    std::size_t fills = 0;
    for (std::size_t at = content.out.find("\nf\n"); at != std::string::npos; at = content.out.find("\nf\n", at + 1))
        ++fills;
    EXPECT_EQ(fills, 1u);  // all modules in one fill
    EXPECT_NE(content.out.find(" re\n"), std::string::npos);
}

}  // namespace
}  // namespace hm
