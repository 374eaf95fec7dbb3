// The canvas's edges through the real frame: scrollbars that reach every part
// of the page, rulers that guides are dragged out of (and back onto to go),
// guides moved and locked, and moves snapping to guides and margins.
#include "canvas_fixture.h"

#include "canvas/rulers.h"

#include <array>

namespace hm {
namespace {

using test_support::CanvasTest;
using test_support::one_page;
using test_support::shape_obj;

class EdgesTest : public CanvasTest {
protected:
    ScreenRect item(const char* id) const {
        const auto it = h.find(id);
        EXPECT_TRUE(it) << id;
        if (!it) return {};
        return {{it->min.x, it->min.y}, {it->max.x, it->max.y}};
    }
    // The thumb of a scrollbar as the frame paints it.
    ScreenRect thumb(const char* id) const {
        const ScreenRect track = item(id);
        for (const PaintOp& op : ops(PaintOp::Kind::FillRect))
            if (op.radius > 0 && track.contains(op.points[0]) && track.contains(op.points[1]))
                return {op.points[0], op.points[1]};
        ADD_FAILURE() << "no thumb on " << id;
        return {};
    }
};

TEST_F(EdgesTest, TheRegionHasRulersAndScrollbarsAroundThePageArea) {
    const ScreenRect canvas = area(), top = item("##ruler_top"), left = item("##ruler_left");
    const ScreenRect h_bar = item("##hscroll"), v_bar = item("##vscroll");
    EXPECT_EQ(top.min.x, canvas.min.x);
    EXPECT_EQ(top.max.y, canvas.min.y);
    EXPECT_EQ(left.max.x, canvas.min.x);
    EXPECT_EQ(h_bar.min.y, canvas.max.y);
    EXPECT_EQ(v_bar.min.x, canvas.max.x);
    EXPECT_GT(top.height(), 10.0f);
    // Without them the page area is the whole region again.
    ui.view.rulers = false;
    ui.view.scrollbars = false;
    h.frame();
    EXPECT_FALSE(h.find("##ruler_top"));
    EXPECT_FALSE(h.find("##hscroll"));
    EXPECT_EQ(area().min.x, left.min.x);
    EXPECT_EQ(area().max.y, h_bar.max.y);
}

TEST_F(EdgesTest, ScrollbarsReachEveryEdgeOfAZoomedPage) {
    ui.doc = one_page(A4_W, A4_H);
    ui.view.zoom = 3.0f;
    h.frame();
    // Dragging the thumb to the track's end shows the page's right edge; the
    // drag goes on below the bar, off the canvas.
    ScreenRect t = thumb("##hscroll");
    const ScreenRect track = item("##hscroll");
    drag(t.center(), {{t.center().x + 40, t.center().y}, {track.max.x + 200, track.max.y + 60}});
    EXPECT_FALSE(doing<gesture::Pan>(ui.view));
    ScreenRect page = mapping().page_rect();
    EXPECT_LE(page.max.x, area().max.x);
    EXPECT_GE(page.max.x, area().min.x);
    // And back to the left edge, then the bottom with the other bar.
    t = thumb("##hscroll");
    drag(t.center(), {{track.min.x - 300, t.center().y}});
    page = mapping().page_rect();
    EXPECT_GE(page.min.x, area().min.x);
    EXPECT_LE(page.min.x, area().max.x);
    t = thumb("##vscroll");
    drag(t.center(), {{t.center().x, item("##vscroll").max.y + 300}});
    page = mapping().page_rect();
    EXPECT_LE(page.max.y, area().max.y);
    EXPECT_GE(page.max.y, area().min.y);
    EXPECT_EQ(ui.changes, 0);
    EXPECT_FLOAT_EQ(ui.view.zoom, 3.0f);
}

TEST_F(EdgesTest, APressBesideTheThumbScrollsByMostOfAView) {
    ui.doc = one_page(A4_W, A4_H);
    ui.view.zoom = 3.0f;
    h.frame();
    const ScreenRect t = thumb("##vscroll");
    const float y0 = ui.view.pan.y;
    click({t.center().x, t.max.y + 5});  // below: the view goes down the page
    EXPECT_FLOAT_EQ(ui.view.pan.y, y0 - area().height() * 0.9f);
    EXPECT_FALSE(doing<gesture::Pan>(ui.view));
}

TEST_F(EdgesTest, AGuideIsDraggedOutOfARulerAndBackOntoItToGo) {
    ui.doc = one_page(600, 400);
    h.frame();
    const ScreenRect top = item("##ruler_top"), left = item("##ruler_left");
    const Vec2 at = screen_of({200, 150});
    // From the top ruler: a horizontal guide where the pointer lets go.
    drag({at.x, top.center().y}, {{at.x, at.y - 30}, at});
    ASSERT_EQ(ui.doc.pages[0].guides.size(), 1u);
    EXPECT_FALSE(ui.doc.pages[0].guides[0].vertical);
    EXPECT_NEAR(ui.doc.pages[0].guides[0].at, 150.0f, 1e-3);
    EXPECT_GT(ui.changes, 0);
    EXPECT_FALSE(ui.view.pressing);
    // It is drawn across the page area in the guide colour.
    const auto lines = ops(PaintOp::Kind::FillRect, PAGE_GUIDE_COLOUR);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points[0].y, std::floor(at.y));
    EXPECT_EQ(lines[0].points[0].x, area().min.x);
    EXPECT_EQ(lines[0].points[1].x, area().max.x);
    // From the left ruler, but let go over the ruler again: nothing stays.
    drag({left.center().x, at.y + 40}, {{at.x, at.y + 40}, {left.center().x, at.y + 40}});
    EXPECT_EQ(ui.doc.pages[0].guides.size(), 1u);
    // The first one moved down, then dragged back onto the top ruler: gone.
    const Vec2 on_guide{screen_of({450, 150}).x, at.y + 1};
    drag(on_guide, {{on_guide.x, on_guide.y + 20}, {on_guide.x, on_guide.y + 50}});
    ASSERT_EQ(ui.doc.pages[0].guides.size(), 1u);
    // It follows the pointer, not where the press was on it.
    EXPECT_NEAR(ui.doc.pages[0].guides[0].at, 150.0f + 51.0f / ui.view.zoom, 1e-3);
    const Vec2 moved{on_guide.x, on_guide.y + 50};
    drag(moved, {{moved.x, moved.y - 20}, {moved.x, top.center().y}});
    EXPECT_TRUE(ui.doc.pages[0].guides.empty());
}

TEST_F(EdgesTest, LockedGuidesStayAndAnObjectOverAGuideIsPickedFirst) {
    ui.doc = one_page(600, 400, {shape_obj(1, R{300, 50, 100, 100})});
    ui.doc.pages[0].guides = {PageGuide{true, 100}, PageGuide{true, 350}};
    ui.view.guides_locked = true;
    h.frame();
    const Vec2 g = screen_of({100, 300});
    drag(g, {{g.x + 30, g.y}, {g.x + 60, g.y}});
    EXPECT_EQ(ui.doc.pages[0].guides[0].at, 100.0f);
    EXPECT_TRUE(ui.selection.empty());  // a band on the empty page
    ui.view.guides_locked = false;
    // Where the guide crosses an object, the press takes the object.
    const Vec2 on_both = screen_of({350, 100});
    drag(on_both, {{on_both.x + 20, on_both.y}});
    EXPECT_EQ(ui.doc.pages[0].guides[1].at, 350.0f);
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect.x, 320.0f);
    // Unlocked, the free one moves.
    drag(g, {{g.x + 30, g.y}, {g.x + 60, g.y}});
    EXPECT_NEAR(ui.doc.pages[0].guides[0].at, 100.0f + 60.0f / ui.view.zoom, 1e-3);
}

TEST_F(EdgesTest, MovesSnapToGuidesAndToTheMargin) {
    ui.doc = one_page(600, 400, {shape_obj(1, R{100, 100, 50, 50})});
    ui.doc.pages[0].guides = {PageGuide{true, 223}, PageGuide{false, 317}};
    ui.view.snap_to_grid = false;
    h.frame();
    // The left edge comes within the snap distance of x = 223; the bottom
    // edge of y = 317.
    const Vec2 from = screen_of({125, 125});
    const float z = ui.view.zoom;
    drag(from, {{from.x + 20, from.y}, {from.x + 121.5f * z, from.y + 165.5f * z}});
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect, (R{223, 267, 50, 50}));
    // A margin of 20 pt: the right edge snaps to 580.
    ui.doc.margin = 20;
    h.frame();
    EXPECT_EQ(ops(PaintOp::Kind::FillRect, MARGIN_COLOUR).size(), 4u);  // its four sides
    const Vec2 from2 = screen_of({248, 292});
    drag(from2, {{from2.x + 20, from2.y}, {from2.x + 305.5f * z, from2.y - 150.2f * z}});
    EXPECT_FLOAT_EQ(ui.doc.pages[0].objs[0].rect.x + 50, 580.0f);
    // No margin drawn when it is 0.
    ui.doc.margin = 0;
    h.frame();
    EXPECT_TRUE(ops(PaintOp::Kind::FillRect, MARGIN_COLOUR).empty());
}

TEST_F(EdgesTest, RulersCountMillimetresFromThePageCorner) {
    ui.doc = one_page(A4_W, A4_H);
    ui.view.zoom = 1.0f;
    h.frame();
    const ScreenRect top = item("##ruler_top");
    // The label "0" stands at the page's left edge, "100" 100 mm to its right.
    const float x0 = screen_of({0, 0}).x, x100 = screen_of({100 * MM_PT, 0}).x;
    bool zero = false, hundred = false;
    for (const PaintOp& t : ops(PaintOp::Kind::Text)) {
        if (!top.contains(t.points[0])) continue;
        if (t.text == "0") zero = zero || std::abs(t.points[0].x - (x0 + 2)) < 0.01f;
        if (t.text == "100") hundred = hundred || std::abs(t.points[0].x - (x100 + 2)) < 0.01f;
    }
    EXPECT_TRUE(zero);
    EXPECT_TRUE(hundred);
}

// The window draws without a record, and then the edges come from the
// frame before while nothing changed: the vertices must be the painted ones.
TEST(EdgesCache, ACopiedFrameDrawsWhatAPaintedOneDrew) {
    using test_support::UiHarness;
    Document doc = one_page(A4_W, A4_H, {shape_obj(1, R{100, 100, 100, 100})});
    doc.pages[0].guides = {PageGuide{true, 120}, PageGuide{false, 300}};
    doc.margin = 20;
    Selection selection;
    CanvasView view;
    view.load_faces_inline = true;
    (void)font_registry();
    UiHarness h([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        (void)show_canvas(doc, 0, selection, view, &font_registry());
        ImGui::End();
    });
    ASSERT_NE(h.font(), nullptr);
    auto vertices = [] {
        std::vector<std::array<float, 4>> out;
        const ImDrawData* d = ImGui::GetDrawData();
        for (const ImDrawList* list : d->CmdLists)
            for (int i = 0; i < list->IdxBuffer.Size; ++i) {
                const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[i]];
                out.push_back({v.pos.x, v.pos.y, v.uv.x, static_cast<float>(v.col)});
            }
        return out;
    };
    h.frames(4);  // settled: the last frames copied the edges
    const auto copied = vertices();
    view.edges_cache.reset();  // painted afresh
    h.frame();
    EXPECT_EQ(vertices(), copied);
    // Another zoom paints again, and then copies that.
    view.zoom = 2.5f;
    h.frame();
    const auto zoomed = vertices();
    EXPECT_NE(zoomed, copied);
    h.frame();
    EXPECT_EQ(vertices(), zoomed);
}

}  // namespace
}  // namespace hm
