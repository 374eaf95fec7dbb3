#include <gtest/gtest.h>

#include "display/display.h"
#include "model/enum_names.h"
#include "model/json.h"

namespace hm {
namespace {

Obj object(ObjKind kind, R rect = R{10, 20, 100, 50}) { return Obj{1, rect, std::move(kind), LockState::Free}; }

TEST(DisplayList, EachKindGivesItsItemsInPaperSpace) {
    const float H = 800;
    // A rectangle: one path of one `re` from the lower-left corner.
    {
        const ObjectDrawing d = paint_object(object(Shape{ShapeKind::Rect, Rgba{1, 2, 3, 255}, {}, 0}), H, {});
        ASSERT_EQ(d.items.size(), 1u);
        const auto& p = std::get<PathItem>(d.items[0].what);
        EXPECT_EQ(p.figure, Figure::Rect);
        ASSERT_EQ(p.path.verbs, std::vector<PathVerb>{PathVerb::Rect});
        EXPECT_EQ(p.path.pts[0], (Pt{10, 730}));
        EXPECT_EQ(p.path.pts[1], (Pt{100, 50}));
        EXPECT_TRUE(d.matrix.identity());
    }
    // An ellipse: four quarters, closed; a round rectangle too small to
    // round is a plain rectangle.
    {
        const auto d = paint_object(object(Shape{ShapeKind::Ellipse, {}, Stroke{}, 0}), H, {});
        const auto& p = std::get<PathItem>(d.items[0].what);
        EXPECT_EQ(p.path.verbs.size(), 6u);
        EXPECT_EQ(p.path.verbs.back(), PathVerb::Close);
        EXPECT_EQ(p.path.pts.front(), (Pt{110, 755}));
        const auto tiny = paint_object(object(Shape{ShapeKind::RoundRect, Rgba{}, {}, 0.001f}), H, {});
        EXPECT_EQ(std::get<PathItem>(tiny.items[0].what).path.verbs, std::vector<PathVerb>{PathVerb::Rect});
    }
    // A line runs along its diagonal: Up from bottom-left to top-right.
    {
        const auto d = paint_object(object(Line{LineDir::Up, Stroke{}}), H, {});
        const auto& p = std::get<PathItem>(d.items[0].what);
        EXPECT_EQ(p.figure, Figure::Segment);
        EXPECT_EQ(p.path.pts[0], (Pt{10, 730}));
        EXPECT_EQ(p.path.pts[1], (Pt{110, 780}));
    }
    // A text box: its frame, then its glyphs when a layouter is given.
    {
        int laid_out = 0;
        const TextLayouter layouter = [&](const TextBox&, const R&) {
            ++laid_out;
            return TextLayout{};
        };
        TextBox framed;
        framed.fill = Rgba{1, 2, 3, 255};
        const auto frame_only = paint_object(object(framed), H, {});
        EXPECT_EQ(frame_only.items.size(), 1u);
        EXPECT_TRUE(paint_object(object(TextBox{}), H, {}).items.empty());  // nothing to paint but its text
        const Obj box = object(framed);
        const auto d = paint_object(box, H, layouter);
        ASSERT_EQ(d.items.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<PathItem>(d.items[0].what));
        EXPECT_TRUE(std::holds_alternative<GlyphsItem>(d.items[1].what));
        EXPECT_EQ(laid_out, 1);
    }
    // A picture: its key and rectangle.
    {
        const Obj pic = object(Picture{"img3", 0.5f});  // the item points into it
        const auto d = paint_object(pic, H, {});
        const auto& im = std::get<ImageItem>(d.items[0].what);
        EXPECT_EQ(*im.key, "img3");
        EXPECT_EQ(im.rect, (R{10, 20, 100, 50}));
    }
}

TEST(DisplayList, MatricesCompose) {
    const Matrix scale{2, 0, 0, 2, 0, 0}, shift{1, 0, 0, 1, 5, 7};
    EXPECT_EQ(then(scale, shift).apply(Pt{1, 1}), (Pt{7, 9}));
    EXPECT_EQ(then(shift, scale).apply(Pt{1, 1}), (Pt{12, 16}));
}

// Every name of every table reads back as its value through the JSON form.
TEST(EnumNames, EveryNameRoundTripsThroughJson) {
    Document doc = new_document();
    for (std::size_t k = 0; k < SHAPE_KIND_COUNT; ++k)
        doc.pages[0].objs.push_back(Obj{allocate_id(doc), R{0, 0, 10, 10}, Shape{static_cast<ShapeKind>(k), {}, {}, 0}, {}});
    for (std::size_t k = 0; k < LINE_DIR_COUNT; ++k)
        doc.pages[0].objs.push_back(
            Obj{allocate_id(doc), R{0, 0, 10, 10}, Line{static_cast<LineDir>(k), Stroke{}}, static_cast<LockState>(k)});
    for (std::size_t k = 0; k < HALIGN_COUNT * VALIGN_COUNT; ++k) {
        TextBox t;
        t.halign = static_cast<HAlign>(k % HALIGN_COUNT);
        t.valign = static_cast<VAlign>(k / HALIGN_COUNT);
        t.weight = static_cast<FontWeight>(k % FONT_WEIGHT_COUNT);
        t.writing_mode = static_cast<WritingMode>(k % WRITING_MODE_COUNT);
        doc.pages[0].objs.push_back(Obj{allocate_id(doc), R{0, 0, 10, 10}, t, {}});
    }
    const auto json = write_document_json(doc);
    ASSERT_TRUE(json);
    for (std::string_view n : SHAPE_KIND_NAMES) EXPECT_NE(json->find("\"" + std::string(n) + "\""), std::string::npos);
    auto back = read_document_json(*json);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(back->pages, doc.pages);
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

// Turning keeps the centre and goes clockwise as seen on the page: the
// top-left corner of a turned square ends at its top-right.
TEST(DisplayList, TurningGoesClockwiseAboutTheCentre) {
    const float H = 100;
    const R r{10, 10, 20, 20};  // paper centre (20, 80)
    for (float deg : {0.0f, 30.0f, 90.0f, 180.0f, 270.0f}) {
        const Matrix m = turning(r, deg, H);
        const Pt c = m.apply(Pt{20, 80});
        EXPECT_NEAR(c.x, 20, 1e-4);
        EXPECT_NEAR(c.y, 80, 1e-4);
    }
    const Pt top_left = turning(r, 90, H).apply(Pt{10, 90});
    EXPECT_EQ(top_left, (Pt{30, 90}));
    const Pt t30 = turning(r, 30, H).apply(Pt{20, 90});  // top middle moves right
    EXPECT_NEAR(t30.x, 25, 1e-4);
    EXPECT_TRUE(turning(r, 0, H).identity());
    Obj o{1, r, Shape{}, LockState::Free, 90};
    EXPECT_EQ(paint_object(o, H, {}).matrix, turning(r, 90, H));
}

}  // namespace
}  // namespace hm
