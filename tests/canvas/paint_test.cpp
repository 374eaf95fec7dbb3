// What one real canvas frame paints, read back from the paint record and,
// where it matters, from the ImDrawList itself.
#include "canvas_fixture.h"

#include <imgui_internal.h>

#include <cmath>

#include "layout/layout.h"

namespace hm {
namespace {

using test_support::CanvasTest;
using test_support::one_page;
using test_support::png_bytes;
using test_support::shape_obj;
using Kind = PaintOp::Kind;

// The page fill and the fill of the selection handles share this white, so a query by it returns
// both; a test that counts white rectangles has to add the page to the handles.
constexpr Rgba kWhite{255, 255, 255, 255};
// Paint records carry no role, so the tests tell grid lines from a line object or a broken
// picture's cross by this colour alone.
constexpr Rgba kGrid{200, 210, 225, 100};
constexpr Rgba kSelection{0, 120, 215, 255};

// Sets no document and relies on the one the fixture starts with. A selection there would break
// the count of one white fill, since handles are white too.
TEST_F(CanvasTest, A4AtZoomOneIsCentredAndTrueToSize) {
    h.frame();
    const ScreenRect a = area();
    const auto fills = ops(Kind::FillRect, kWhite);
    ASSERT_EQ(fills.size(), 1u);  // the page
    const Vec2 mn = fills[0].points[0], mx = fills[0].points[1];
    EXPECT_FLOAT_EQ(mx.x - mn.x, A4_W);
    EXPECT_NEAR(mx.y - mn.y, A4_H, 1e-3);
    EXPECT_FLOAT_EQ((mn.x + mx.x) / 2, a.center().x);
    EXPECT_FLOAT_EQ((mn.y + mx.y) / 2, a.center().y);
    // Background first, then the shadow 4 points down and right, then the page.
    ASSERT_GE(ui.record.size(), 3u);
    // The indexes pin the paint order: each entry covers the ones before it, so a shadow recorded
    // after the page would lie on top of it.
    EXPECT_EQ(ui.record[0].colour, (Rgba{220, 224, 230, 255}));
    EXPECT_EQ(ui.record[1].colour, (Rgba{0, 0, 0, 40}));
    EXPECT_FLOAT_EQ(ui.record[1].points[0].x, mn.x + 4);
    EXPECT_FLOAT_EQ(ui.record[1].radius, 2.0f);
}

// Both halves give a page index with no page behind it, 3 past the end and then 0 in an empty
// document. The frame has to stop before it paints even the background.
TEST_F(CanvasTest, NoPageNoPaint) {
    ui.page = 3;
    h.frame();
    EXPECT_TRUE(ui.record.empty());
    ui.doc.pages.clear();
    ui.page = 0;
    h.frame();
    EXPECT_TRUE(ui.record.empty());
}

TEST_F(CanvasTest, GridLinesOnlyWithSnappingAndFromHalfZoom) {
    ui.doc = one_page(600, 400);
    // Reads the record of the latest frame, so a frame must run between a change to the view and
    // the next count. A line is vertical when both ends share one x; all others count as
    // horizontal.
    auto count = [&](bool vertical) {
        int n = 0;
        for (const PaintOp& op : ops(Kind::Line, kGrid)) {
            EXPECT_FLOAT_EQ(op.width, 0.5f);
            if ((op.points[0].x == op.points[1].x) == vertical) ++n;
        }
        return n;
    };
    h.frame();
    // Lines stand on both page edges: 600 / 10 + 1 = 61 across and 400 / 10 + 1 = 41 down, at the
    // view's starting pitch of 10.
    EXPECT_EQ(count(true), 61);
    EXPECT_EQ(count(false), 41);

    // 0.4 lies below the limit and 0.5 exactly on it, so the pair shows that half zoom itself
    // still gets the whole grid.
    ui.view.zoom = 0.4f;
    h.frame();
    EXPECT_EQ(count(true), 0);
    ui.view.zoom = 0.5f;
    h.frame();
    EXPECT_EQ(count(true), 61);

    ui.view.snap_to_grid = false;
    h.frame();
    EXPECT_EQ(count(true), 0);
    ui.view.snap_to_grid = true;
    // With snapping back on, only the pitch of zero can keep the grid away. Stepping by it would
    // never reach the page's far edge.
    ui.view.grid_size = 0;
    h.frame();
    EXPECT_EQ(count(true), 0);
}

TEST_F(CanvasTest, GridOfAHugePageWithATinyPitchStaysWithinTheView) {
    // Walking the whole page would take about 1e30 / 1e-6 = 1e36 steps each way, so the painter
    // has to limit both the range and the spacing of the lines for this frame to end.
    ui.doc = one_page(1e30f, 1e30f);
    ui.view.grid_size = 1e-6f;
    h.frame();
    const auto lines = ops(Kind::Line, kGrid);
    const ScreenRect a = area();
    // Lines at least GRID_MIN_SPACING apart give at most width / spacing verticals and height /
    // spacing horizontals; the 4 allows for the extra line at the ends of each range and for
    // rounding.
    EXPECT_LE(lines.size(), static_cast<std::size_t>((a.width() + a.height()) / GRID_MIN_SPACING + 4));
    for (const PaintOp& op : lines) {
        // For a horizontal line these two checks mean that it is cut to the view, not merely that
        // it crosses it; one point of slack is allowed on either side.
        EXPECT_GE(op.points[0].x, a.min.x - 1);
        EXPECT_LE(op.points[1].x, a.max.x + 1);
    }
}

TEST_F(CanvasTest, EllipseIsACircleOrA32PointPolygon) {
    // Sides of 100 and 100.5 still count as equal and give a circle. Its radius comes from the
    // shorter side, 100 / 2 = 50, where the longer one would give 50.25.
    Obj round = shape_obj(1, R{10, 10, 100, 100.5f}, ShapeKind::Ellipse);
    std::get<Shape>(round.kind).stroke = Stroke{2.0f, Rgba{0, 0, 0, 255}};
    ui.doc = one_page(600, 400, {round});
    h.frame();
    const auto circles = ops(Kind::FillCircle);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_FLOAT_EQ(circles[0].radius, 50.0f);
    ASSERT_EQ(ops(Kind::StrokeCircle).size(), 1u);
    EXPECT_FLOAT_EQ(ops(Kind::StrokeCircle)[0].width, 2.0f);

    // A difference of 2 is too much for a circle, so fill and outline both have to switch to the
    // polygon; the limit lies somewhere between 0.5 and 2.
    ui.doc.pages[0].objs[0].rect = R{10, 10, 100, 102};
    h.frame();
    EXPECT_TRUE(ops(Kind::FillCircle).empty());
    const auto polys = ops(Kind::FillPolygon);
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys[0].points.size(), 32u);
    ASSERT_EQ(ops(Kind::StrokePolygon).size(), 1u);
}

TEST_F(CanvasTest, StrokesNeverThinnerThanHalfAPoint) {
    Obj thin = shape_obj(1, R{10, 10, 100, 50});
    std::get<Shape>(thin.kind).stroke = Stroke{0.1f, Rgba{0, 0, 0, 255}};
    Obj wide = shape_obj(2, R{10, 100, 100, 50});
    std::get<Shape>(wide.kind).stroke = Stroke{3.0f, Rgba{0, 0, 0, 255}};
    ui.doc = one_page(600, 400, {thin, wide});
    h.frame();
    const auto strokes = ops(Kind::StrokeRect, Rgba{0, 0, 0, 255});
    // Records follow the order of the objects on the page, so index 0 is the thin stroke, raised
    // from 0.1 to 0.5, and index 1 the wide one.
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_FLOAT_EQ(strokes[0].width, 0.5f);
    EXPECT_FLOAT_EQ(strokes[1].width, 3.0f);
    ui.view.zoom = 2.0f;
    h.frame();
    // Stroke widths are in page units and grow with the zoom: 3 × 2 = 6.
    EXPECT_FLOAT_EQ(ops(Kind::StrokeRect, Rgba{0, 0, 0, 255})[1].width, 6.0f);
}

TEST_F(CanvasTest, LinesRunByDirection) {
    Line up;
    up.dir = LineDir::Up;
    up.stroke = Stroke{1.0f, Rgba{10, 20, 30, 255}};
    // Both lines fill the same box, so only their different colours let the queries below tell
    // them apart.
    Line down = up;
    down.dir = LineDir::Down;
    down.stroke.color = Rgba{40, 50, 60, 255};
    ui.doc = one_page(600, 400, {Obj{1, R{10, 10, 100, 50}, up}, Obj{2, R{10, 10, 100, 50}, down}});
    h.frame();
    const auto u = ops(Kind::Line, up.stroke.color);
    ASSERT_EQ(u.size(), 1u);
    // Page y grows downwards, so Up starts at the lower left, y = 10 + 50 = 60, and ends at the
    // upper right, (110, 10). The comparison is exact, so painting must map points just as
    // screen_of does.
    EXPECT_EQ(u[0].points[0], screen_of({10, 60}));
    EXPECT_EQ(u[0].points[1], screen_of({110, 10}));
    const auto d = ops(Kind::Line, down.stroke.color);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].points[0], screen_of({10, 10}));
    EXPECT_EQ(d[0].points[1], screen_of({110, 60}));
}

TEST_F(CanvasTest, StraightAlphaColoursReachTheDrawListAsTheyAre) {
    Obj half = shape_obj(1, R{10, 10, 100, 50});
    std::get<Shape>(half.kind).fill = Rgba{255, 0, 0, 128};
    Obj clear = shape_obj(2, R{10, 100, 100, 50});
    std::get<Shape>(clear.kind).fill = Rgba{0, 255, 0, 0};
    ui.doc = one_page(600, 400, {half, clear});
    h.frame();
    ASSERT_EQ(ops(Kind::FillRect, Rgba{255, 0, 0, 128}).size(), 1u);
    // A fill with zero alpha is left out of the record altogether, not recorded as an invisible
    // rectangle.
    EXPECT_TRUE(ops(Kind::FillRect, Rgba{0, 255, 0, 0}).empty());
    // ImGui blends straight alpha: the vertex colour is the document's bytes,
    // so half-transparent red over the white page comes out pink.
    ImDrawData* data = ImGui::GetDrawData();
    // ImGui's draw data describes the last rendered frame and is valid only until the next one
    // begins, so it is read here before any further frame.
    ASSERT_NE(data, nullptr);
    int red = 0, green = 0;
    for (ImDrawList* list : data->CmdLists)
        for (const ImDrawVert& v : list->VtxBuffer) {
            if (v.col == IM_COL32(255, 0, 0, 128)) ++red;
            // The mask drops the alpha byte, so a green vertex would be counted even at alpha
            // zero; the clear shape must leave no geometry at all.
            if ((v.col & 0x00FFFFFF) == (IM_COL32(0, 255, 0, 0) & 0x00FFFFFF)) ++green;
        }
    // A filled rectangle needs at least its four corners; the exact number depends on how ImGui
    // builds the shape, so only the lower bound is checked.
    EXPECT_GE(red, 4);
    EXPECT_EQ(green, 0);
}

TEST_F(CanvasTest, PicturesTintedByOpacityOrShownBroken) {
    Document d = one_page(600, 400);
    const std::string good = add_image(d, png_bytes(4, 3, Rgba{0, 0, 255, 255}));
    const std::string bad = add_image(d, ByteVec{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    struct Case {
        float opacity;
        std::optional<std::uint8_t> alpha;  // none: nothing drawn
    };
    // 0.5 × 255 = 127.5 is cut to 127, 1.7 is held at 255 and -1 draws nothing. Four objects
    // therefore give three image records, and the third record belongs to the fourth case.
    const Case cases[] = {{0.5f, 127}, {1.7f, 255}, {-1.0f, std::nullopt}, {1.0f, 255}};
    std::uint64_t id = 1;
    for (const Case& c : cases) d.pages[0].objs.push_back(Obj{id++, R{10, 10, 50, 40}, Picture{good, c.opacity}});
    d.pages[0].objs.push_back(Obj{id++, R{100, 100, 80, 60}, Picture{bad, 1.0f}});
    ui.doc = d;
    // Has to succeed before the records are read, because a picture still loading paints a label
    // instead of an image.
    ASSERT_TRUE(settle());
    const auto images = ops(Kind::Image);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].colour, (Rgba{255, 255, 255, 127}));
    EXPECT_EQ(images[1].colour, (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(images[2].colour, (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(images[0].points[0], screen_of({10, 10}));
    EXPECT_EQ(images[0].points[1], screen_of({60, 50}));
    // The undecodable one: a grey box with a cross, never "loading".
    auto broken = ops(Kind::FillRect, Rgba{200, 200, 200, 255});
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].points[0], screen_of({100, 100}));
    EXPECT_EQ(ops(Kind::Line, Rgba{120, 120, 120, 255}).size(), 2u);
    EXPECT_TRUE(ops(Kind::Text, Rgba{160, 160, 160, 255}).empty());
    // A picture whose bytes are not there yet still says it is loading, at 14 × zoom.
    ui.doc.pages[0].objs.push_back(Obj{id++, R{300, 100, 80, 60}, Picture{"img99", 1.0f}});
    ui.view.zoom = 2.0f;
    h.frame();
    auto labels = ops(Kind::Text, Rgba{160, 160, 160, 255});
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].text, "🖼️ 画像読込中");
    EXPECT_FLOAT_EQ(labels[0].size, 28.0f);
    // The texture reaches the draw list as an image command.
    bool textured = false;
    // The texture was noted one frame earlier, at zoom 1, and is looked for in the frame at zoom
    // 2, so this also needs the picture to keep its texture across frames and zoom changes.
    for (ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawCmd& cmd : list->CmdBuffer)
            if (cmd.TexRef._TexData == images[0].texture) textured = true;
    EXPECT_TRUE(textured);
}

TEST_F(CanvasTest, SelectionOutlineAndEightHandlesOnlyOnItsPage) {
    ui.doc = one_page(600, 400, {shape_obj(7, R{100, 100, 80, 60})});
    ui.doc.pages.push_back(Page{600, 400, BgWhite{}, {}});
    ui.selection = {7};
    h.frame();
    const auto outlines = ops(Kind::StrokeRect, kSelection);
    // The outline is recorded before the handle borders, which is why index 0 below is the
    // outline.
    ASSERT_EQ(outlines.size(), 9u);  // the outline and eight handle borders
    EXPECT_FLOAT_EQ(outlines[0].width, 1.5f);
    EXPECT_EQ(outlines[0].points[0], screen_of({100, 100}));
    const auto handles = ops(Kind::FillRect, kWhite);
    ASSERT_EQ(handles.size(), 9u);  // the page and eight handles
    const Vec2 tl = screen_of({100, 100});
    // Index 0 is the page, so index 1 is the first handle, the top-left one: a square of 7 points
    // centred on the corner, 3.5 to each side.
    EXPECT_EQ(handles[1].points[0], (Vec2{tl.x - 3.5f, tl.y - 3.5f}));
    EXPECT_EQ(handles[1].points[1], (Vec2{tl.x + 3.5f, tl.y + 3.5f}));
    EXPECT_FLOAT_EQ(handles[1].radius, 1.0f);

    // The selection still names object 7, but the second page has no such object, so nothing may
    // be outlined there.
    ui.page = 1;
    h.frame();
    EXPECT_TRUE(ops(Kind::StrokeRect, kSelection).empty());
}

TEST_F(CanvasTest, ColouredPageBackgroundLetsTheShadowThrough) {
    ui.doc = one_page(600, 400);
    ui.doc.pages[0].bg = BgColor{Rgba{255, 240, 200, 128}};
    h.frame();
    EXPECT_EQ(ops(Kind::FillRect, Rgba{255, 240, 200, 128}).size(), 1u);
    // An opaque white sheet under the half-transparent colour would hide the shadow, which is
    // painted before the page.
    EXPECT_TRUE(ops(Kind::FillRect, kWhite).empty());
}

// ---- Text in the document's faces ----

TextBox text_box(const char* text, const char* family, FontWeight weight = FontWeight::Regular) {
    TextBox box;
    box.text = text;
    box.font = family;
    // The tests build on this size: at zoom 1.5 a glyph has to be recorded at 24 × 1.5 = 36.
    box.size = 24;
    box.weight = weight;
    return box;
}

TEST_F(CanvasTest, GlyphsSitWhereTheLayoutPutsThem) {
    const TextBox box = text_box("Hanamori 花森\n二行目", "BIZ UDPGothic");
    const R frame{40, 30, 300, 120};
    ui.doc = one_page(600, 400, {Obj{1, frame, box}});
    ui.view.zoom = 1.5f;
    h.frame();
    h.frame();  // the faces join the atlas in the first frame
    // Lays the text out again from the same box, frame and font registry as the expected result;
    // other fonts would give other advances and line breaks.
    const TextLayout layout = layout_text_box(box, frame, font_registry());
    ASSERT_EQ(layout.lines.size(), 2u);
    const auto glyphs = ops(Kind::Glyph);
    std::vector<Vec2> expected;
    for (const LayoutLine& line : layout.lines)
        for (const GlyphRun& run : line.runs)
            for (const PlacedGlyph& g : run.glyphs) {
                const Vec2 o = screen_of({frame.x, frame.y});
                // Layout positions are relative to the frame and in page units, so they are scaled
                // by the zoom and added to the frame's corner on screen. The height comes from the
                // line's baseline, shared by all its glyphs.
                expected.push_back({o.x + (line.x + g.x) * 1.5f, o.y + line.baseline * 1.5f});
            }
    ASSERT_EQ(glyphs.size(), expected.size());
    // Pairs glyphs by index, so painting has to keep the layout's order of lines, runs and glyphs.
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        EXPECT_NEAR(glyphs[i].points[0].x, expected[i].x, 1e-3) << i;
        EXPECT_NEAR(glyphs[i].points[0].y, expected[i].y, 1e-3) << i;
        EXPECT_FLOAT_EQ(glyphs[i].size, 36.0f);
        EXPECT_FALSE(glyphs[i].bold);
    }
    EXPECT_EQ(glyphs[0].ch, U'H');
    // Not the interface font: its only text on the page area is none (the
    // rulers' figures lie outside it).
    for (const PaintOp& t : ops(Kind::Text)) EXPECT_FALSE(area().contains(t.points[0])) << t.text;
}

TEST_F(CanvasTest, BoldUsesTheBoldFaceOrEmboldensAFamilyWithoutOne) {
    ui.doc = one_page(600, 400,
                      {Obj{1, R{10, 10, 300, 60}, text_box("太字", "BIZ UDPGothic", FontWeight::Bold)},
                       Obj{2, R{10, 100, 300, 60}, text_box("太字", "IPAexGothic", FontWeight::Bold)}});
    h.frames(2);
    const auto glyphs = ops(Kind::Glyph);
    ASSERT_EQ(glyphs.size(), 4u);
    // The flag means that the painter thickens the glyph itself, not that the text is bold. Each
    // box has two glyphs, so index 0 belongs to the first box and index 2 to the second.
    EXPECT_FALSE(glyphs[0].bold);  // a real bold face
    EXPECT_TRUE(glyphs[2].bold);   // drawn emboldened
}

TEST_F(CanvasTest, GlyphsOutsideTheViewAreSkipped) {
    std::string long_line(400, 'W');
    // The box is wide enough to keep all 400 letters on one line, and it spans the middle of the
    // page's height, 180 to 240 of 400, so the line stays in view when zoomed in.
    ui.doc = one_page(600, 400, {Obj{1, R{0, 180, 20000, 60}, text_box(long_line.c_str(), "BIZ UDPGothic")}});
    ui.view.zoom = 4.0f;
    h.frames(2);
    const auto glyphs = ops(Kind::Glyph);
    EXPECT_GT(glyphs.size(), 0u);
    EXPECT_LT(glyphs.size(), 400u);
    const ScreenRect a = area();
    for (const PaintOp& g : glyphs) {
        // The recorded point is the glyph's origin, so a glyph that starts left of the view can
        // still reach into it; the left side therefore gets more slack than the right.
        EXPECT_GT(g.points[0].x, a.min.x - 2 * g.size);
        EXPECT_LT(g.points[0].x, a.max.x + g.size);
    }
}

// Text past its box: a red "+" at the box's lower right corner, and a red
// frame just outside the box while it is selected; none for text that fits.
TEST_F(CanvasTest, OversetTextIsMarked) {
    const Rgba red{220, 30, 30, 255};
    // At size 24 about four full-width characters fit across 100 and one line fits in 30, so the
    // long text overflows the first box; the four characters in the second need about 96 of its
    // 300.
    const R over{40, 30, 100, 30}, fits{40, 200, 300, 60};
    ui.doc = one_page(600, 400, {Obj{1, over, text_box("本日開店、全品¥1,980から", "BIZ UDPGothic")},
                                 Obj{2, fits, text_box("本日開店", "BIZ UDPGothic")}});
    h.frames(2);
    auto marks = ops(Kind::StrokeRect, red);
    ASSERT_EQ(marks.size(), 1u);
    const Vec2 corner = screen_of({over.x + over.w, over.y + over.h});
    // The mark's own lower right corner lies on that of the box, so the mark sits inside the box.
    EXPECT_EQ(marks[0].points[1], corner);
    EXPECT_EQ(ops(Kind::Line, red).size(), 2u);  // the "+"

    ui.selection = {1};
    h.frame();
    marks = ops(Kind::StrokeRect, red);
    ASSERT_EQ(marks.size(), 2u);
    // The frame for the selected box is recorded after the mark and stands 3 screen points outside
    // the box.
    EXPECT_EQ(marks[1].points[1], (Vec2{corner.x + 3.0f, corner.y + 3.0f}));

    ui.selection = {2};
    h.frame();
    // The one left is the first box's corner mark, which shows whether or not that box is
    // selected.
    EXPECT_EQ(ops(Kind::StrokeRect, red).size(), 1u);  // the fitting box gets nothing
}

}  // namespace
}  // namespace hm
