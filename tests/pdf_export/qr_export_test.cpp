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
