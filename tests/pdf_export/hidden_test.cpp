// Hidden objects are left out of every output: the plain, print and PDF/X
// exports give the bytes of the document without them, pdftotext finds none
// of their text, and the print check passes them over.
#include <gtest/gtest.h>

#include <functional>

#include "helpers.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/preflight.h"
#include "pdf_export/print.h"
#include "pdf_export/x1a.h"

namespace hm {
namespace {

TEST(HiddenObjects, NoExportHoldsThem) {
    const Rgba red{220, 30, 30, 255};
    Document shown = test::one_page(300, 200, {test::make_obj({20, 20, 200, 40}, test::text_box("visible"))});
    Document with_hidden = shown;
    Obj secret = test::make_obj({20, 100, 200, 40}, test::text_box("hidden secret"));
    secret.hidden = true;
    Obj box = test::make_obj({-250, 150, 100, 100}, Shape{ShapeKind::Rect, red, std::nullopt, 0});  // off the page too
    box.hidden = true;
    with_hidden.pages[0].objs.insert(with_hidden.pages[0].objs.begin(), secret);
    with_hidden.pages[0].objs.push_back(box);
    with_hidden.next_id = shown.next_id;

    struct Output {
        const char* what;
        std::function<Result<ByteVec>(const Document&)> make;
    };
    const Output outputs[] = {
        {"plain", [](const Document& d) { return build_pdf_bytes(d, font_registry()); }},
        {"print", [](const Document& d) { return build_print_pdf_bytes(d, font_registry()); }},
        {"x1a", [](const Document& d) { return build_x1a_pdf_bytes(d, font_registry()); }},
    };
    for (const Output& o : outputs) {
        SCOPED_TRACE(o.what);
        const Result<ByteVec> a = o.make(shown), b = o.make(with_hidden);
        ASSERT_TRUE(a.ok()) << a.error().text;
        ASSERT_TRUE(b.ok()) << b.error().text;
        EXPECT_EQ(a.value(), b.value());
        test::expect_qpdf_check(b.value());
    }
    // As a reader sees it.
    const auto dir = test::temp_dir();
    const auto pdf = dir / "hidden.pdf";
    ASSERT_TRUE(export_pdf(with_hidden, pdf, font_registry()).ok());
    const auto text = test::run("pdftotext -layout '" + pdf.string() + "' -");
    EXPECT_EQ(text.exit_code, 0);
    EXPECT_NE(text.out.find("visible"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("secret"), std::string::npos) << text.out;
    // The print check: the hidden box off the page is no finding; shown, it is.
    EXPECT_TRUE(preflight_print(with_hidden, font_registry()).empty());
    with_hidden.pages[0].objs.back().hidden = false;
    EXPECT_FALSE(preflight_print(with_hidden, font_registry()).empty());
    // Nothing hidden: the same document, no copy.
    EXPECT_FALSE(without_hidden(shown).has_value());
}

}  // namespace
}  // namespace hm
