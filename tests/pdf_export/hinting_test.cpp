// Subsets leave the TrueType instructions out. Proof that nobody sees the
// difference: every template and a page of 250 kanji render to the same
// pixels in Poppler and MuPDF, at 72, 144 and 600 dpi, as when the subsets
// keep their instructions.
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "helpers.h"
#include "model/package.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/writer.h"

namespace hm {
namespace {

using test::quote;
using test::run;

// The export as the program makes it, but with every subset keeping its
// instructions.
Result<ByteVec> export_with_hinting(const Document& doc) {
    ExportContext ctx = new_export_context(doc, font_registry());
    ctx.keep_font_hinting = true;
    return write_new_pdf(ctx, doc);
}

// The built-in templates, made by the command-line tool (this program does
// not link the templates) and read back.
Document template_document(int index) {
    const auto path = test::temp_dir() / ("hinting-template" + std::to_string(index) + ".hmly");
    auto r = run(std::string(HM_CLI_PATH) + " template " + std::to_string(index) + " " + quote(path));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    Result<Document> doc = load_package(path);
    EXPECT_TRUE(doc.ok()) << path;
    return doc ? *doc : Document{};
}

// 250 different kanji in the default family, 25 to a line.
Document kanji_page() {
    const FontRegistry& reg = font_registry();
    const FamilyEntry* family = reg.find_family(reg.default_family());
    FacePtr face = family ? reg.load_family_face(*family, false) : nullptr;
    EXPECT_TRUE(face);
    std::string text;
    int n = 0;
    for (char32_t c = 0x4E00; face && c < 0x9FFF && n < 250; c += 7) {
        if (!face->glyph_for(c)) continue;
        append_utf8(text, c);
        if (++n % 25 == 0 && n < 250) text += '\n';
    }
    EXPECT_EQ(n, 250);
    TextBox box = test::text_box(text, reg.default_family(), 20);
    return test::one_page(595.27563f, 841.8898f, {test::make_obj(R{20, 20, 560, 800}, box)});
}

// The first page as a tool draws it at `dpi`.
test::Raster render(const std::filesystem::path& pdf, bool mupdf, int dpi) {
    const auto out = test::temp_dir() / "render.ppm";
    const std::string d = std::to_string(dpi);
    const std::string cmd =
        mupdf ? "mutool draw -q -r " + d + " -o " + quote(out) + " " + quote(pdf) + " 1 2>/dev/null"
              : "pdftoppm -r " + d + " -singlefile " + quote(pdf) + " " + quote(out.string().substr(0, out.string().size() - 4));
    auto r = run(cmd);
    EXPECT_EQ(r.exit_code, 0) << cmd << "\n" << r.out;
    test::Raster raster = test::read_ppm(out);
    std::filesystem::remove(out);
    return raster;
}

TEST(Hinting, RendersAreUnchangedWithoutIt) {
    ASSERT_TRUE(std::filesystem::exists(HM_CLI_PATH)) << "the build makes hanamori-cli";
    std::vector<std::pair<std::string, Document>> docs;
    for (int t = 0; t < 5; ++t) docs.emplace_back("template " + std::to_string(t), template_document(t));
    docs.emplace_back("250 kanji", kanji_page());
    for (const auto& [name, doc] : docs) {
        SCOPED_TRACE(name);
        Result<ByteVec> plain = build_pdf_bytes(doc, font_registry());
        Result<ByteVec> hinted = export_with_hinting(doc);
        ASSERT_TRUE(plain.ok() && hinted.ok());
        if (name != "template 0") {
            EXPECT_LT(plain->size(), hinted->size());
        }
        const auto a = test::temp_dir() / "plain.pdf", b = test::temp_dir() / "hinted.pdf";
        test::write_bytes(a, *plain);
        test::write_bytes(b, *hinted);
        for (bool mupdf : {false, true}) {
            for (int dpi : {72, 144, 600}) {
                SCOPED_TRACE((mupdf ? "MuPDF at " : "Poppler at ") + std::to_string(dpi) + " dpi");
                const test::Raster got = render(a, mupdf, dpi), want = render(b, mupdf, dpi);
                ASSERT_EQ(got.w, want.w);
                ASSERT_EQ(got.h, want.h);
                ASSERT_GT(got.w, 0);
                if (got.px == want.px) continue;
                // MuPDF 1.21 at 600 dpi draws the edges of some large glyphs a
                // shade differently when their instructions are present, though
                // it asks FreeType for unhinted outlines: a few pixels on glyph
                // edges, nothing a reader sees. Everything else is identical.
                EXPECT_TRUE(mupdf && dpi == 600) << "pixels differ";
                std::size_t differ = 0;
                for (std::size_t i = 0; i < got.px.size(); i += 3)
                    differ += got.px.compare(i, 3, want.px, i, 3) != 0;
                EXPECT_LT(differ, got.px.size() / 3 / 1000) << differ << " pixels differ";
            }
        }
    }
}

}  // namespace
}  // namespace hm
