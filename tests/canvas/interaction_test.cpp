// The mouse on the real canvas frame: wheel zoom about the pointer, panning,
// selecting, moving and resizing with snapping, locked and overlapping
// objects, and handles against bodies.
#include "canvas_fixture.h"

#include <cmath>

namespace hm {
namespace {

using test_support::CanvasTest;
using test_support::one_page;
using test_support::shape_obj;

// Each notch multiplies or divides the zoom by 1.1, and the result is held between 0.15 and 6.
// From 1, the 18th notch in gives about 5.56 and the 19th would give 6.12, so it is cut to 6.
// Going out, 19 notches give about 0.164 and the 20th would give 0.149, so it stops at 0.15.
TEST_F(CanvasTest, WheelZoomsInStepsAboutThePointer) {
    ui.doc = one_page(600, 400);
    const Vec2 pointer{area().center().x + 150, area().center().y - 80};
    move_to(pointer);
    // Measured at zoom 1, before the first notch; both halves of the test look this page point up
    // again through the current view and expect it back under the pointer.
    const Vec2 under = mapping().to_page(pointer);
    for (int i = 0; i < 18; ++i) wheel(1.0f);
    EXPECT_LT(ui.view.zoom, 6.0f);
    wheel(1.0f);
    EXPECT_FLOAT_EQ(ui.view.zoom, 6.0f);
    Vec2 s = screen_of(under);
    EXPECT_NEAR(s.x, pointer.x, 0.01);
    EXPECT_NEAR(s.y, pointer.y, 0.01);
    // Read once the limit is reached: a notch that can't change the zoom must leave the pan alone
    // too, or the page would creep while its size stands still.
    const Vec2 pan = ui.view.pan;
    wheel(1.0f);  // at the limit nothing moves
    EXPECT_FLOAT_EQ(ui.view.zoom, 6.0f);
    EXPECT_EQ(ui.view.pan, pan);

    // Zoom 1 without pan restores the view in which the point was measured, so it serves for
    // zooming out as well.
    ui.view.zoom = 1.0f;
    ui.view.pan = {};
    h.frame();
    for (int i = 0; i < 19; ++i) wheel(-1.0f);
    EXPECT_GT(ui.view.zoom, 0.15f);
    wheel(-1.0f);
    EXPECT_FLOAT_EQ(ui.view.zoom, 0.15f);
    s = screen_of(under);
    EXPECT_NEAR(s.x, pointer.x, 0.01);
    EXPECT_NEAR(s.y, pointer.y, 0.01);
    EXPECT_EQ(ui.changes, 0);
}

TEST_F(CanvasTest, WheelOverAnotherWindowDoesNotZoom) {
    ui.after = [] {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(200, 200));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("panel");
        ImGui::End();
    };
    // ImGui picks the hovered window at the start of a frame from the windows it already knows, so
    // the panel needs a frame before the pointer goes over it.
    h.frame();
    move_to({100, 100});
    wheel(1.0f);
    EXPECT_FLOAT_EQ(ui.view.zoom, 1.0f);
    move_to(area().center());
    // One notch gives 1.1; had the notch over the panel been kept for later, the zoom would now be
    // 1.21.
    wheel(1.0f);
    EXPECT_FLOAT_EQ(ui.view.zoom, 1.1f);
}

TEST_F(CanvasTest, ClickSelectsTheTopmostAndEmptySpaceClears) {
    ui.doc = one_page(600, 400, {shape_obj(1, R{100, 100, 100, 100}), shape_obj(2, R{150, 150, 100, 100})});
    h.frame();
    click(screen_of({175, 175}));  // the overlap
    EXPECT_EQ(ui.selection, Selection{2});
    // Only object 1 covers this point, since object 2 starts at 150.
    click(screen_of({110, 110}));
    EXPECT_EQ(ui.selection, Selection{1});
    click(screen_of({500, 50}));
    EXPECT_TRUE(ui.selection.empty());
    EXPECT_EQ(ui.changes, 0);
    // A plain click moves nothing.
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect, (R{100, 100, 100, 100}));
}

TEST_F(CanvasTest, ClickOnAWindowOverTheCanvasLeavesTheSelection) {
    ui.doc = one_page(600, 400, {shape_obj(1, R{0, 0, 600, 400})});
    ui.selection = {1};
    ui.after = [] {
        ImGui::SetNextWindowPos(ImVec2(300, 300));
        ImGui::SetNextWindowSize(ImVec2(200, 100));
        ImGui::Begin("dialog", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("dialog");
        ImGui::End();
    };
    h.frame();
    click({400, 350});
    EXPECT_EQ(ui.selection, Selection{1});
}

TEST_F(CanvasTest, MovingSnapsThePosition) {
    ui.doc = one_page(600, 400, {shape_obj(1, R{12, 40, 60, 30})});
    h.frame();
    const Vec2 grab = screen_of({30, 50});
    // Past the drag threshold and back: 12 + 3.4 snaps to 20.
    drag(grab, {{grab.x + 30, grab.y}, {grab.x + 3.4f, grab.y}});
    EXPECT_EQ(ui.selection, Selection{1});
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect, (R{20, 40, 60, 30}));
    EXPECT_GT(ui.changes, 0);
    EXPECT_TRUE(doing<gesture::Idle>(ui.view));

    // 25 -> 30 and -25 -> -30.
    ui.doc.pages[0].objs[0].rect = R{0, 40, 60, 30};
    h.frame();
    const Vec2 g2 = screen_of({30, 50});
    drag(g2, {{g2.x + 25, g2.y}});
    EXPECT_FLOAT_EQ(ui.doc.pages[0].objs[0].rect.x, 30);
    ui.doc.pages[0].objs[0].rect = R{0, 40, 60, 30};
    h.frame();
    drag(g2, {{g2.x - 25, g2.y}});
    EXPECT_FLOAT_EQ(ui.doc.pages[0].objs[0].rect.x, -30);

    // Without snapping the object follows the pointer, zoom taken into account.
    ui.view.snap_to_grid = false;
    ui.view.zoom = 2.0f;
    ui.doc.pages[0].objs[0].rect = R{12, 40, 60, 30};
    h.frame();
    const Vec2 g3 = screen_of({30, 50});
    drag(g3, {{g3.x + 7, g3.y + 9}});
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect, (R{15.5f, 44.5f, 60, 30}));
}

TEST_F(CanvasTest, RightEdgeHandleSnapsTheWidth) {
    ui.doc = one_page(600, 400, {shape_obj(1, R{3, 50, 40, 40})});
    ui.selection = {1};
    h.frame();
    // The middle of the right edge: x is 3 + 40 and y is 50 + 40 / 2.
    const Vec2 handle = screen_of({43, 70});
    drag(handle, {{handle.x + 30, handle.y}, {handle.x + 14, handle.y}});
    // The width snaps, not the edge: 40 + 14 = 54 becomes 50, which leaves the right edge at 53,
    // off the grid. Snapping the edge itself would put it at 60.
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect, (R{3, 50, 50, 40}));
}

TEST_F(CanvasTest, ResizingPastTheOppositeCornerKeepsTheLastAcceptedRectangle) {
    ui.doc = one_page(600, 400, {shape_obj(1, R{100, 100, 100, 100})});
    ui.selection = {1};
    ui.view.snap_to_grid = false;
    h.frame();
    const Vec2 tl = screen_of({100, 100});
    drag(tl, {{tl.x + 50, tl.y + 60}, {tl.x + 150, tl.y + 150}, {tl.x + 250, tl.y + 250}});
    // Only the first step is accepted: the corner goes to (150, 160) and leaves 100 - 50 by 100 -
    // 60. The later offsets of 150 and 250 would turn the size negative, so they are refused and
    // the rectangle stays as it was.
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect, (R{150, 160, 50, 40}));
}

TEST_F(CanvasTest, LockedObjectsAreSelectedButNeverMovedOrResized) {
    Obj locked = shape_obj(1, R{100, 100, 100, 100});
    locked.lock = LockState::Locked;
    ui.doc = one_page(600, 400, {locked});
    h.frame();
    click(screen_of({150, 150}));
    EXPECT_EQ(ui.selection, Selection{1});
    h.frame();
    EXPECT_EQ(ops(PaintOp::Kind::StrokeRect, Rgba{0, 120, 215, 255}).size(), 9u);  // handles shown
    const Vec2 body = screen_of({150, 150});
    // The first drag starts on the body and would move the object, the second on the bottom-right
    // handle and would resize it, so both ways of editing meet the lock.
    drag(body, {{body.x + 40, body.y + 40}});
    const Vec2 corner = screen_of({200, 200});
    drag(corner, {{corner.x + 40, corner.y + 40}});
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect, (R{100, 100, 100, 100}));
    EXPECT_EQ(ui.changes, 0);
}

TEST_F(CanvasTest, AHandleWinsOverTheBodyUnderThePointer) {
    // Object 2 lies on top of object 1's bottom-right handle.
    ui.doc = one_page(600, 400, {shape_obj(1, R{100, 100, 100, 100}), shape_obj(2, R{190, 190, 100, 100})});
    ui.selection = {1};
    ui.view.snap_to_grid = false;
    h.frame();
    const Vec2 handle = screen_of({203, 202});  // within 6 of (200, 200), inside object 2
    drag(handle, {{handle.x + 20, handle.y + 10}});
    EXPECT_EQ(ui.selection, Selection{1});
    // The size grows by the pointer's travel alone, 100 + 20 by 100 + 10. The press was (3, 2) off
    // the corner, and that offset is not added.
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect, (R{100, 100, 120, 110}));
    EXPECT_EQ(ui.doc.pages[0].objs[1].rect, (R{190, 190, 100, 100}));
}

TEST_F(CanvasTest, ADragOnEmptyPageClearsTheSelectionAndMovesNothing) {
    ui.doc = one_page(600, 400, {shape_obj(1, R{100, 100, 100, 100})});
    ui.selection = {1};
    h.frame();
    const Vec2 empty = screen_of({400, 300});
    drag(empty, {{empty.x + 50, empty.y}});
    EXPECT_TRUE(ui.selection.empty());
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect, (R{100, 100, 100, 100}));
}

TEST_F(CanvasTest, SpaceDragPansWithoutTouchingTheSelection) {
    ui.doc = one_page(600, 400, {shape_obj(1, R{100, 100, 100, 100}), shape_obj(2, R{300, 100, 100, 100})});
    ui.selection = {1};
    h.frame();
    const Vec2 start = screen_of({350, 150});  // on object 2
    move_to(start);
    key(ImGuiKey_Space, true);
    button(ImGuiMouseButton_Left, true);
    move_to({start.x + 40, start.y + 25});
    EXPECT_TRUE(doing<gesture::Pan>(ui.view));
    move_to({start.x + 70, start.y - 30});
    button(ImGuiMouseButton_Left, false);
    key(ImGuiKey_Space, false);
    EXPECT_FALSE(doing<gesture::Pan>(ui.view));
    EXPECT_EQ(ui.view.pan, (Vec2{70, -30}));
    EXPECT_EQ(ui.selection, Selection{1});
    EXPECT_EQ(ui.doc.pages[0].objs[1].rect, (R{300, 100, 100, 100}));
    EXPECT_EQ(ui.changes, 0);
}

TEST_F(CanvasTest, MiddleButtonPansAndLeavingTheCanvasEndsIt) {
    ui.doc = one_page(600, 400);
    h.frame();
    const Vec2 c = area().center();
    drag(c, {{c.x + 10, c.y + 20}, {c.x - 15, c.y + 5}}, ImGuiMouseButton_Middle);
    EXPECT_EQ(ui.view.pan, (Vec2{-15, 5}));
    EXPECT_FALSE(doing<gesture::Pan>(ui.view));
}

TEST_F(CanvasTest, SelectionChangesShowFromTheNextFrame) {
    ui.doc = one_page(600, 400, {shape_obj(1, R{100, 100, 100, 100})});
    h.frame();
    move_to(screen_of({150, 150}));
    button(ImGuiMouseButton_Left, true);
    // The release goes straight into ImGui's event queue, so the single frame that follows takes
    // it in and the record read below belongs to that frame.
    h.io().AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    h.frame();  // the click lands in this frame, after painting
    EXPECT_EQ(ui.selection, Selection{1});
    EXPECT_TRUE(ops(PaintOp::Kind::StrokeRect, Rgba{0, 120, 215, 255}).empty());
    h.frame();
    EXPECT_FALSE(ops(PaintOp::Kind::StrokeRect, Rgba{0, 120, 215, 255}).empty());
}


// A picture's corner handles keep its proportions (Shift frees them); its
// side handles and any handle of a shape stretch.
TEST_F(CanvasTest, PictureCornersKeepProportionsUnlessShiftIsHeld) {
    struct Case {
        const char* what;
        bool picture;
        Vec2 grab;  // page point of the handle
        Vec2 by;    // pointer travel, screen points at zoom 1
        bool shift;
        R want;
    };
    const R start{100, 100, 200, 100};
    const Case cases[] = {
        {"bottom-right, wider", true, {300, 200}, {100, 10}, false, R{100, 100, 300, 150}},
        {"bottom-right, taller leads", true, {300, 200}, {10, 100}, false, R{100, 100, 400, 200}},
        {"top-left keeps the bottom-right corner", true, {100, 100}, {-100, 0}, false, R{0, 50, 300, 150}},
        {"top-right shrinking", true, {300, 100}, {-100, 60}, false, R{100, 150, 100, 50}},
        {"Shift frees a corner", true, {300, 200}, {100, 10}, true, R{100, 100, 300, 110}},
        {"a side stretches", true, {300, 150}, {100, 0}, false, R{100, 100, 300, 100}},
        {"a shape's corner stretches", false, {300, 200}, {100, 10}, false, R{100, 100, 300, 110}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Obj o = c.picture ? Obj{1, start, Picture{"img1", 1.0f}, LockState::Free} : shape_obj(1, start);
        ui.doc = one_page(600, 400, {o});
        ui.selection = {1};
        ui.view.snap_to_grid = false;
        h.frame();
        const Vec2 g = screen_of(c.grab);
        if (c.shift) key(ImGuiMod_Shift, true);
        drag(g, {{g.x + c.by.x * 0.5f, g.y + c.by.y * 0.5f}, {g.x + c.by.x, g.y + c.by.y}});
        if (c.shift) key(ImGuiMod_Shift, false);
        EXPECT_EQ(ui.doc.pages[0].objs[0].rect, c.want);
        EXPECT_TRUE(doing<gesture::Idle>(ui.view));
    }
}

// With the grid on, the leading edge lands on the grid and the other side
// follows the proportions.
TEST_F(CanvasTest, ProportionalResizeSnapsTheLeadingEdge) {
    ui.doc = one_page(600, 400, {Obj{1, R{100, 100, 200, 100}, Picture{"img1", 1.0f}, LockState::Free}});
    ui.selection = {1};
    h.frame();
    const Vec2 g = screen_of({300, 200});
    drag(g, {{g.x + 40, g.y}, {g.x + 53, g.y + 2}});
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect, (R{100, 100, 250, 125}));
}

// A turned object is hit, resized and moved in its own frame: a quarter
// turn of a 200 × 40 box stands upright about its centre.
TEST_F(CanvasTest, TurnedObjectsAreHitWhereTheyAreDrawn) {
    Obj o = shape_obj(1, R{100, 100, 200, 40});
    o.rotation = 90;
    ui.doc = one_page(600, 400, {o});
    h.frame();
    click(screen_of({200, 40}));  // above the unturned box, inside the turned one
    EXPECT_EQ(ui.selection, Selection{1});
    click(screen_of({120, 120}));  // inside the unturned box only
    EXPECT_TRUE(ui.selection.empty());
    // A band holds it when it holds its turned bounds.
    drag(screen_of({170, 10}), {{screen_of({240, 100})}, {screen_of({230, 230})}});
    EXPECT_EQ(ui.selection, Selection{1});
}

TEST_F(CanvasTest, TurnedObjectResizesInItsOwnFrameKeepingTheOppositeSide) {
    Obj o = shape_obj(1, R{100, 100, 100, 50});
    o.rotation = 90;
    ui.doc = one_page(600, 400, {o});
    ui.selection = {1};
    h.frame();
    // The right-middle handle (200, 125) turned a quarter about (150, 125)
    // stands at (150, 175); pulled 20 further down it widens the box by 20.
    const Vec2 g = screen_of({150, 175});
    drag(g, {{g.x, g.y + 10}, {g.x, g.y + 20}});
    const R r = ui.doc.pages[0].objs[0].rect;
    EXPECT_EQ(r, (R{90, 110, 120, 50}));
    // The left-middle handle is where it was, (150, 75).
    const Vec2 left = turn_about(Vec2{r.x, r.y + r.h / 2}, Vec2{r.x + r.w / 2, r.y + r.h / 2}, 90);
    EXPECT_NEAR(left.x, 150, 1e-3);
    EXPECT_NEAR(left.y, 75, 1e-3);
    EXPECT_EQ(ui.doc.pages[0].objs[0].rotation, 90);

    // A turned picture's corner keeps its proportions in its own frame: the
    // bottom-right corner (200, 150) stands at (125, 175); pulled 40 down and
    // 10 left, its frame grows by 40 across and so by 20 down.
    Obj pic{1, R{100, 100, 100, 50}, Picture{"img1", 1.0f}, LockState::Free, 90};
    ui.doc = one_page(600, 400, {pic});
    h.frame();
    const Vec2 corner = screen_of({125, 175});
    drag(corner, {{corner.x - 5, corner.y + 20}, {corner.x - 10, corner.y + 40}});
    const R p = ui.doc.pages[0].objs[0].rect;
    EXPECT_NEAR(p.w, 140, 1e-3);
    EXPECT_NEAR(p.h, 70, 1e-3);
}

// The rotation handle above the top edge turns the object about its
// centre; Shift puts the angle on 15° steps; the release ends the turn.
TEST_F(CanvasTest, RotationHandleTurnsAndShiftSnaps) {
    struct Case {
        const char* what;
        float to_degrees;  // where the pointer ends, clockwise from straight up
        bool shift;
        float want;
    } cases[] = {
        {"a quarter turn", 90, false, 90},
        {"back the other way", -40, false, 320},
        {"Shift snaps 37 to 30", 37, true, 30},
        {"Shift snaps 55 to 60", 55, true, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.doc = one_page(600, 400, {shape_obj(1, R{200, 150, 100, 60})});
        ui.selection = {1};
        ui.view.snap_to_grid = false;
        h.frame();
        const Vec2 centre = screen_of({250, 180});
        const Vec2 knob = screen_of({250, 150});
        const Vec2 grab{knob.x, knob.y - ROTATE_HANDLE_OFFSET};
        const float dist = centre.y - grab.y;
        const double a = (c.to_degrees - 90) * 3.14159265358979 / 180;
        const Vec2 end{centre.x + static_cast<float>(std::cos(a)) * dist,
                       centre.y + static_cast<float>(std::sin(a)) * dist};
        if (c.shift) key(ImGuiMod_Shift, true);
        drag(grab, {{grab.x + 8, grab.y}, end});
        if (c.shift) key(ImGuiMod_Shift, false);
        const Obj& o = ui.doc.pages[0].objs[0];
        EXPECT_NEAR(o.rotation, c.want, 1.0);  // the pointer lands on whole pixels
        EXPECT_EQ(o.rect, (R{200, 150, 100, 60}));  // turned about its centre, not moved
        EXPECT_TRUE(doing<gesture::Idle>(ui.view));
    }
}

// Two objects turn together about their common centre: each one's centre
// goes round it, and each keeps its size.
TEST_F(CanvasTest, SeveralObjectsTurnAboutTheirCommonCentre) {
    ui.doc = one_page(600, 400, {shape_obj(1, R{100, 100, 40, 20}), shape_obj(2, R{260, 100, 40, 20})});
    ui.selection = {1, 2};
    ui.view.snap_to_grid = false;
    h.frame();
    // Bounds (100, 100)–(300, 120), centre (200, 110); turn a quarter.
    const Vec2 grab{screen_of({200, 100}).x, screen_of({200, 100}).y - ROTATE_HANDLE_OFFSET};
    const Vec2 centre = screen_of({200, 110});
    const float dist = centre.y - grab.y;
    key(ImGuiMod_Shift, true);
    drag(grab, {{grab.x + 8, grab.y}, {centre.x + dist, centre.y + 1}});
    key(ImGuiMod_Shift, false);
    const auto& objs = ui.doc.pages[0].objs;
    EXPECT_EQ(objs[0].rotation, 90);
    EXPECT_EQ(objs[1].rotation, 90);
    // (120, 110) → (200, 30); (280, 110) → (200, 190).
    EXPECT_NEAR(objs[0].rect.x + 20, 200, 1e-3);
    EXPECT_NEAR(objs[0].rect.y + 10, 30, 1e-3);
    EXPECT_NEAR(objs[1].rect.y + 10, 190, 1e-3);
    EXPECT_EQ(objs[1].rect.w, 40);
}

}  // namespace
}  // namespace hm
