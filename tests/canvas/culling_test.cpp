// The canvas draws only objects that can show in its area, and draws the
// others from items kept between frames: an object that shows one pixel is
// never left out (turned ones, thick lines, text running past its box, a
// picture's label included), and what is drawn follows every edit, undo,
// face and picture that comes in.
#include "canvas_fixture.h"

#include "canvas/drawings.h"

namespace hm {
namespace {

using test_support::CanvasTest;
using test_support::one_page;
using test_support::png_bytes;
using Kind = PaintOp::Kind;

constexpr Rgba kLabel{160, 160, 160, 255};  // a picture still loading

Rgba colour_of(int i) { return Rgba{static_cast<std::uint8_t>(10 + i), 90, 170, 255}; }

Obj filled(std::uint64_t id, R r, Rgba fill, float rotation = 0) {
    Shape s;
    s.fill = fill;
    Obj o{id, r, s};
    o.rotation = rotation;
    return o;
}

TextBox text(const char* s, Rgba colour, float size = 10) {
    TextBox box;
    box.text = s;
    box.font = "BIZ UDPGothic";
    box.size = size;
    box.color = colour;
    box.padding = 0;
    return box;
}

class CullingTest : public CanvasTest {
protected:
    // The page zoomed to 400 %: only its middle shows. `lo` and `hi` are
    // the area's corners in page points.
    Vec2 lo, hi;
    void zoom_in(std::vector<Obj> objs) {
        ui.doc = one_page(600, 400, std::move(objs));
        ui.view.zoom = 4.0f;
        h.frames(2);
        lo = mapping().to_page(area().min);
        hi = mapping().to_page(area().max);
    }
    void show(std::vector<Obj> objs) {
        ui.doc.pages[0].objs = std::move(objs);
        h.frames(2);
    }
    bool drawn(Kind kind, Rgba c) const { return !ops(kind, c).empty(); }
};

TEST_F(CullingTest, AnObjectIsLeftOutOnlyWhenNoPixelOfItCanShow) {
    zoom_in({});
    const float mid_x = (lo.x + hi.x) / 2, mid_y = (lo.y + hi.y) / 2;
    auto line = [](std::uint64_t id, R r, float width, Rgba c) {
        Line l;
        l.stroke = Stroke{width, c};
        return Obj{id, r, l};
    };
    struct Case {
        const char* what;
        Obj obj;
        Kind kind;
        bool shows;
    };
    const Case cases[] = {
        {"a quarter point inside the left edge", filled(1, R{lo.x - 50, mid_y, 50.25f, 20}, colour_of(1)),
         Kind::FillRect, true},
        {"ten points left of it", filled(2, R{lo.x - 60, mid_y, 50, 20}, colour_of(2)), Kind::FillRect, false},
        {"below the bottom, far off", filled(3, R{mid_x, hi.y + 30, 50, 20}, colour_of(3)), Kind::FillRect, false},
        // A flat bar above the top edge stands up into the area when turned.
        {"turned up into the area", filled(4, R{mid_x - 50, lo.y - 32, 100, 4}, colour_of(4), 90), Kind::FillRect,
         true},
        {"turned, still above it", filled(5, R{mid_x - 50, lo.y - 62, 100, 4}, colour_of(5), 90), Kind::FillRect,
         false},
        {"a flat bar half a point into the top edge", filled(6, R{mid_x - 50, lo.y - 3.5f, 100, 4}, colour_of(6)),
         Kind::FillRect, true},
        // Its diagonal ends a point right of the area; the round end reaches in.
        {"a thick line's round end", line(7, R{hi.x + 1, mid_y, 50, 40}, 10, colour_of(7)), Kind::Line, true},
        {"a thin line past the right edge", line(8, R{hi.x + 4, mid_y, 50, 40}, 1, colour_of(8)), Kind::Line, false},
        // A narrow box above the area whose text runs down into it.
        {"text running out of its box into the area",
         Obj{9, R{mid_x, lo.y - 40, 22, 10},
             text("本日開店、全品セール中です。お早めにお越しください。ご来店をお待ちしております。", colour_of(9))},
         Kind::Glyph, true},
        {"text that fits its box above the area", Obj{10, R{mid_x, lo.y - 40, 200, 14}, text("本日開店", colour_of(10))},
         Kind::Glyph, false},
        // A tiny picture just left of the area: its "loading" label is wider.
        {"a loading picture's label", Obj{11, R{lo.x - 8, mid_y + 40, 4, 4}, Picture{"img404", 1}}, Kind::Text, true},
    };
    std::vector<Obj> objs;
    for (const Case& c : cases) objs.push_back(c.obj);
    show(objs);
    for (const Case& c : cases) {
        const Rgba colour = std::visit(
            [](const auto& k) {
                using K = std::decay_t<decltype(k)>;
                if constexpr (std::is_same_v<K, Shape>) return *k.fill;
                else if constexpr (std::is_same_v<K, Line>) return k.stroke.color;
                else if constexpr (std::is_same_v<K, TextBox>) return k.color;
                else return kLabel;
            },
            c.obj.kind);
        EXPECT_EQ(drawn(c.kind, colour), c.shows) << c.what;
    }
}

// Every angle, the object's turned corner a quarter point (a pixel) inside
// the left edge: the object is drawn; ten points out it is not.
TEST_F(CullingTest, TurnedObjectsAreJudgedByTheirTurnedCorners) {
    zoom_in({});
    const float mid_y = (lo.y + hi.y) / 2;
    for (float out : {-0.25f, 10.0f}) {
        std::vector<Obj> objs;
        for (int i = 0; i < 24; ++i) {
            Obj o = filled(static_cast<std::uint64_t>(i + 1), R{0, mid_y, 60, 12}, colour_of(i), 15.0f * i);
            const R b = turned_bounds(o);
            o.rect.x += (lo.x - out) - (b.x + b.w);  // its right-most point `out` points left of the area
            objs.push_back(o);
        }
        show(objs);
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(drawn(Kind::FillRect, colour_of(i)), out < 0) << 15 * i << "° " << out << " points out";
    }
}

// Panning or zooming out brings left-out objects back.
TEST_F(CullingTest, ObjectsComeBackIntoViewWithAPanOrAZoom) {
    zoom_in({filled(1, R{10, 10, 20, 20}, colour_of(1))});
    ASSERT_FALSE(drawn(Kind::FillRect, colour_of(1)));
    ui.view.zoom = 1.0f;
    h.frame();
    EXPECT_TRUE(drawn(Kind::FillRect, colour_of(1)));
    ui.view.zoom = 4.0f;
    h.frame();
    EXPECT_FALSE(drawn(Kind::FillRect, colour_of(1)));
    ui.view.pan = Vec2{(300 - 20) * 4.0f, (200 - 20) * 4.0f};
    h.frame();
    EXPECT_TRUE(drawn(Kind::FillRect, colour_of(1)));
}

int glyphs_of(const PaintRecord& record, char32_t ch) {
    int n = 0;
    for (const PaintOp& op : record) n += op.kind == Kind::Glyph && op.ch == ch;
    return n;
}

TEST_F(CanvasTest, KeptItemsFollowEditsAndUndo) {
    const Rgba a{200, 20, 20, 255}, b{20, 200, 20, 255};
    ui.doc = one_page(600, 400, {filled(1, R{10, 10, 50, 50}, a), Obj{2, R{100, 10, 300, 40}, text("あい", a, 20)}});
    h.frames(2);
    const std::size_t built = ui.view.drawings->built;
    h.frames(2);
    EXPECT_EQ(ui.view.drawings->built, built) << "nothing changed, nothing made again";
    const Document before = ui.doc;

    std::get<Shape>(ui.doc.pages[0].objs[0].kind).fill = b;
    std::get<TextBox>(ui.doc.pages[0].objs[1].kind).text = "かき";
    h.frame();
    EXPECT_TRUE(ops(Kind::FillRect, a).empty());
    EXPECT_EQ(ops(Kind::FillRect, b).size(), 1u);
    EXPECT_EQ(glyphs_of(ui.record, U'あ'), 0);
    EXPECT_EQ(glyphs_of(ui.record, U'か'), 1);

    // A narrower box lays its text out again on two lines.
    ui.doc.pages[0].objs[1].rect.w = 25;
    h.frame();
    const auto glyphs = ops(Kind::Glyph);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_GT(glyphs[1].points[0].y, glyphs[0].points[0].y);

    // Undo puts back the document as it was, ids and all.
    ui.doc = before;
    h.frame();
    EXPECT_EQ(ops(Kind::FillRect, a).size(), 1u);
    EXPECT_TRUE(ops(Kind::FillRect, b).empty());
    EXPECT_EQ(glyphs_of(ui.record, U'あ'), 1);
    EXPECT_EQ(glyphs_of(ui.record, U'か'), 0);

    // Another document whose objects have the same ids.
    ui.doc = one_page(600, 400, {filled(2, R{10, 10, 50, 50}, b)});
    h.frame();
    EXPECT_EQ(ops(Kind::FillRect, b).size(), 1u);
    EXPECT_TRUE(ops(Kind::Glyph).empty());
}

// Dragging one object of many makes the items of that one only.
TEST_F(CanvasTest, ADragMakesTheDraggedObjectsItemsOnly) {
    std::vector<Obj> objs;
    for (int i = 0; i < 50; ++i)
        objs.push_back(filled(static_cast<std::uint64_t>(i + 1), R{10.0f + 10 * i, 10, 8, 8}, colour_of(i)));
    objs.push_back(filled(99, R{200, 200, 60, 40}, colour_of(60)));
    ui.doc = one_page(600, 400, objs);
    ui.view.snap_to_grid = false;
    h.frames(2);
    const Vec2 at = screen_of({230, 220});
    move_to(at);
    button(ImGuiMouseButton_Left, true);
    const std::size_t built = ui.view.drawings->built;
    int frames = 0;
    for (float dx = 10; dx <= 60; dx += 10, ++frames) move_to(Vec2{at.x + dx, at.y + dx / 2});
    button(ImGuiMouseButton_Left, false);
    EXPECT_GT(ui.changes, 0);
    EXPECT_LE(ui.view.drawings->built - built, static_cast<std::size_t>(frames));
    const R moved_to = ui.doc.pages[0].objs.back().rect;
    EXPECT_NE(moved_to.x, 200.0f);
    const auto moved = ops(Kind::FillRect, colour_of(60));
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].points[0], screen_of({moved_to.x, moved_to.y}));
}

// A picture's items are kept while it decodes: the label first, the
// picture once it has come in.
TEST_F(CanvasTest, APictureShowsOnceDecodedThoughItsItemsAreKept) {
    Document d = one_page(600, 400);
    const std::string key = add_image(d, png_bytes(64, 64, Rgba{0, 0, 255, 255}));
    d.pages[0].objs.push_back(Obj{1, R{100, 100, 80, 60}, Picture{key, 1}});
    ui.doc = d;
    h.frame();
    const std::size_t built = ui.view.drawings->built;
    ASSERT_TRUE(settle());
    EXPECT_EQ(ops(Kind::Image).size(), 1u);
    EXPECT_TRUE(ops(Kind::Text, kLabel).empty());
    EXPECT_EQ(ui.view.drawings->built, built);
}

}  // namespace
}  // namespace hm
