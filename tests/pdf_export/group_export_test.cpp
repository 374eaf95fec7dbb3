// A group in every export: the page renders as the same page with the
// group's children placed by hand where the group shows them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "display/display.h"
#include "fonts/fonts.h"
#include "helpers.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/preflight.h"
#include "pdf_export/print.h"
#include "pdf_export/sheets.h"
#include "pdf_export/x1a.h"

namespace {

using namespace hm;
namespace fs = std::filesystem;

Shape filled(Rgba c) {
    Shape s;
    s.fill = c;
    s.stroke = Stroke{2, Rgba{0, 0, 0, 255}};
    return s;
}

Obj with_id(std::uint64_t id, R r, ObjKind k, float rotation = 0) {
    Obj o{id, r, std::move(k), LockState::Free};
    o.rotation = rotation;
    return o;
}

// A group turned a quarter: its children at (20, 80) and (60, 80) about the
// centre (70, 90); by hand they stand at (50, 50) and (40, 100), turned 90°.
// The text box sits near the top edge, for the preflight.
struct Pair {
    Document grouped, by_hand;
};

Pair quarter_turned_pair() {
    const Shape blue = filled(Rgba{0, 0, 255, 255});
    TextBox text = test::text_box("GROUPED", "DejaVu Sans", 12);
    text.fill = Rgba{255, 255, 0, 255};
    Line line;
    line.stroke = Stroke{3, Rgba{255, 0, 0, 255}};
    Obj g;
    g.id = 1;
    g.kind = Group{{with_id(2, {20, 80, 40, 20}, blue), with_id(3, {60, 80, 60, 20}, text)}};
    fit_group(g);
    g.rotation = 90;
    Pair p;
    p.grouped = test::one_page(200, 200, {with_id(4, {0, 150, 200, 40}, line), g});
    p.by_hand = test::one_page(200, 200,
                               {with_id(4, {0, 150, 200, 40}, line), with_id(2, {50, 50, 40, 20}, blue, 90),
                                with_id(3, {40, 100, 60, 20}, text, 90)});
    return p;
}

std::string render(const ByteVec& pdf, const fs::path& dir, const std::string& name) {
    test_support::write_bytes(dir / (name + ".pdf"), pdf);
    auto r = test::run("pdftoppm -r 72 -singlefile " + test_support::quote(dir / (name + ".pdf")) + " " +
                       test_support::quote(dir / name));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return test_support::read_text(dir / (name + ".ppm"));
}

}  // namespace

TEST(GroupExport, EveryExportRendersTheGroupAsItsChildren) {
    const Pair p = quarter_turned_pair();
    const fs::path dir = test::temp_dir();
    const FontRegistry& fonts = font_registry();
    struct Export {
        const char* name;
        std::function<Result<ByteVec>(const Document&)> build;
    };
    SheetLayout sheet;
    sheet.cell_w = 200 / 72.0f * 25.4f;
    sheet.cell_h = 200 / 72.0f * 25.4f;
    sheet.columns = 1;
    sheet.rows = 1;
    const Export exports[] = {
        {"pdf", [&](const Document& d) { return build_pdf_bytes(d, fonts); }},
        {"print", [&](const Document& d) { return build_print_pdf_bytes(d, fonts, PrintOptions{}); }},
        {"x1a", [&](const Document& d) { return build_x1a_pdf_bytes(d, fonts); }},
        {"sheets", [&](const Document& d) { return build_sheet_pdf_bytes(d, sheet, fonts); }},
    };
    for (const Export& e : exports) {
        auto grouped = e.build(p.grouped);
        auto by_hand = e.build(p.by_hand);
        ASSERT_TRUE(grouped.ok()) << e.name << ": " << grouped.error().text;
        ASSERT_TRUE(by_hand.ok()) << e.name;
        test::expect_qpdf_check(*grouped);
        const std::string a = render(*grouped, dir, std::string(e.name) + "-grouped");
        const std::string b = render(*by_hand, dir, std::string(e.name) + "-by-hand");
        EXPECT_GT(a.size(), 100u) << e.name;
        EXPECT_TRUE(a == b) << e.name << ": the grouped page renders differently";
    }
    // The page is not blank where the turned shape stands: blue at (70, 70).
    const test::Raster r = test::read_ppm(dir / "pdf-grouped.ppm");
    EXPECT_EQ(r.at(70, 70), (std::array<int, 3>{0, 0, 255}));

    // The preflight names the children, by their own ids.
    auto ids = [&](const Document& d) {
        std::vector<std::pair<std::uint64_t, FindingKind>> out;
        for (const PreflightFinding& f : preflight_print(d, fonts)) out.emplace_back(f.object_id, f.kind);
        return out;
    };
    EXPECT_EQ(ids(p.grouped), ids(p.by_hand));

}

// A group turned by 30°, nested in another: the page matches the children
// placed by hand within anti-aliasing, and pdftotext reads the texts whole,
// in stacking order.
TEST(GroupExport, NestedTurnedGroupAndTextOrder) {
    const FontRegistry& fonts = font_registry();
    Obj inner;
    inner.id = 10;
    inner.kind = Group{{with_id(11, {40, 40, 80, 30}, test::text_box("FIRST", "DejaVu Sans", 14)),
                        with_id(12, {40, 90, 80, 30}, test::text_box("SECOND", "DejaVu Sans", 14))}};
    fit_group(inner);
    inner.rotation = 30;
    Obj outer;
    outer.id = 13;
    outer.kind = Group{{with_id(14, {20, 140, 60, 30}, filled(Rgba{0, 128, 0, 255})), inner}};
    fit_group(outer);
    const Document grouped = test::one_page(200, 200, {outer});
    // By hand: a 30° turn about the inner group's centre (80, 80).
    Document by_hand = test::one_page(200, 200, {});
    by_hand.pages[0].objs.push_back(with_id(14, {20, 140, 60, 30}, filled(Rgba{0, 128, 0, 255})));
    for (const Obj& c : std::get<Group>(inner.kind).objs) {
        const float cx = c.rect.x + c.rect.w / 2 - 80, cy = c.rect.y + c.rect.h / 2 - 80;
        const float co = std::cos(3.14159265f / 6), si = std::sin(3.14159265f / 6);
        Obj o = c;
        o.rect.x = 80 + cx * co - cy * si - c.rect.w / 2;
        o.rect.y = 80 + cx * si + cy * co - c.rect.h / 2;
        o.rotation = 30;
        by_hand.pages[0].objs.push_back(o);
    }
    const fs::path dir = test::temp_dir();
    auto a = build_pdf_bytes(grouped, fonts);
    auto b = build_pdf_bytes(by_hand, fonts);
    ASSERT_TRUE(a.ok() && b.ok());
    render(*a, dir, "a");
    render(*b, dir, "b");
    const test::Raster ra = test::read_ppm(dir / "a.ppm"), rb = test::read_ppm(dir / "b.ppm");
    ASSERT_EQ(ra.px.size(), rb.px.size());
    int differing = 0;
    for (std::size_t i = 0; i < ra.px.size(); ++i)
        if (std::abs(static_cast<unsigned char>(ra.px[i]) - static_cast<unsigned char>(rb.px[i])) > 40) ++differing;
    EXPECT_LT(differing, 30);

    test_support::write_bytes(dir / "a.pdf", *a);
    auto text = test::run("pdftotext -raw " + test_support::quote(dir / "a.pdf") + " -");
    ASSERT_EQ(text.exit_code, 0);
    const auto first = text.out.find("FIRST"), second = text.out.find("SECOND");
    ASSERT_NE(first, std::string::npos) << text.out;
    ASSERT_NE(second, std::string::npos) << text.out;
    EXPECT_LT(first, second);

    // The display list gives the children of both groups, each once.
    const std::vector<ObjectDrawing> list = paint_page(grouped.pages[0], nullptr);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, 14u);
    EXPECT_EQ(list[2].id, 12u);
    EXPECT_FALSE(list[2].matrix.identity());

}
