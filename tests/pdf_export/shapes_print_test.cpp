// The shapes that point somewhere in the print export: a quarter-turned
// arrow or star keeps its turn at the edge, and a turned line folded upright
// keeps each end where it was.
#include <gtest/gtest.h>

#include "helpers.h"
#include "pdf_export/print.h"

namespace hm {
namespace {

TEST(PrintBleedShapes, PointingShapesKeepTheirTurnAndLinesTheirEnds) {
    Page page;
    page.w = 200;
    page.h = 100;
    for (ShapeKind kind : {ShapeKind::Arrow, ShapeKind::Star, ShapeKind::Triangle, ShapeKind::Bubble}) {
        Shape s;
        s.kind = kind;
        s.fill = Rgba{255, 0, 0, 255};
        Obj o = test::make_obj({-10, 20, 60, 30}, s);
        o.rotation = 90;
        page.objs = {o};
        const auto items = bleed_items(page, kBleed);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].obj.rotation, 90.0f) << static_cast<int>(kind);
        EXPECT_EQ(items[0].obj.rect, o.rect) << static_cast<int>(kind);
    }
    // A line from (120, 50) to (180, 50), arrow at its end, turned a half
    // turn: drawn from (180, 50) to (120, 50), the arrow at 120.
    Line l;
    l.stroke = Stroke{2, Rgba{0, 0, 0, 255}};
    l.end = LineEnd::Arrow;
    Obj line = test::make_obj({120, 50, 60, 0}, l);
    line.rotation = 180;
    page.objs = {line};
    const auto items = bleed_items(page, kBleed);
    ASSERT_EQ(items.size(), 1u);
    const Obj& folded = items[0].obj;
    EXPECT_EQ(folded.rotation, 0.0f);
    const Line& fl = std::get<Line>(folded.kind);
    EXPECT_EQ(fl.start, LineEnd::Arrow);
    EXPECT_EQ(fl.end, LineEnd::None);
    EXPECT_NEAR(folded.rect.x, 120, 1e-3);
}

}  // namespace
}  // namespace hm
