// Several objects on the real canvas frame: Shift/Ctrl+click, a rectangle
// from empty page area, moving and resizing them together, locked ones
// staying, and snapping to page and object lines with Alt against it.
#include "canvas_fixture.h"

namespace hm {
namespace {

using test_support::CanvasTest;
using test_support::one_page;
using test_support::shape_obj;

class Selecting : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        ui.doc = one_page(600, 400, {shape_obj(1, R{100, 100, 50, 50}), shape_obj(2, R{300, 100, 50, 50}),
                                     shape_obj(3, R{100, 250, 50, 50})});
        ui.view.snap_to_grid = false;
        h.frame();
    }
    void with_key(ImGuiKey k, const std::function<void()>& f) {
        key(k, true);
        f();
        key(k, false);
    }
    const R& rect(std::size_t i) const { return ui.doc.pages[0].objs[i].rect; }
};

TEST_F(Selecting, ShiftAndCtrlClickAddAndTakeAway) {
    click(screen_of({120, 120}));
    EXPECT_EQ(ui.selection, Selection{1});
    with_key(ImGuiMod_Shift, [&] { click(screen_of({320, 120})); });
    EXPECT_EQ(ui.selection, (Selection{1, 2}));
    with_key(ImGuiMod_Ctrl, [&] { click(screen_of({120, 270})); });
    EXPECT_EQ(ui.selection, (Selection{1, 2, 3}));
    with_key(ImGuiMod_Shift, [&] { click(screen_of({120, 120})); });
    EXPECT_EQ(ui.selection, (Selection{2, 3}));
    // Shift on empty page keeps the selection; a plain click there clears it.
    with_key(ImGuiMod_Shift, [&] { click(screen_of({500, 350})); });
    EXPECT_EQ(ui.selection, (Selection{2, 3}));
    click(screen_of({500, 350}));
    EXPECT_TRUE(ui.selection.empty());
    EXPECT_EQ(ui.changes, 0);
}

TEST_F(Selecting, ARectangleFromEmptyPageSelectsWhatItHoldsWhole) {
    drag(screen_of({90, 90}), {screen_of({200, 200}), screen_of({360, 160})});
    EXPECT_EQ(ui.selection, (Selection{1, 2}));  // 3 is only partly inside
    EXPECT_FALSE(doing<gesture::Band>(ui.view));
    EXPECT_EQ(ui.changes, 0);
    // With Shift it adds to what was selected.
    key(ImGuiMod_Shift, true);
    drag(screen_of({90, 240}), {screen_of({160, 310})});
    key(ImGuiMod_Shift, false);
    EXPECT_EQ(ui.selection, (Selection{1, 2, 3}));
}

TEST_F(Selecting, TheSelectionMovesAndResizesTogetherAndLockedObjectsStay) {
    ui.selection = {1, 2};
    ui.doc.pages[0].objs[2].lock = LockState::Locked;
    ui.selection.push_back(3);
    h.frame();
    const Vec2 grab = screen_of({120, 120});
    drag(grab, {{grab.x + 20, grab.y}, {grab.x + 13, grab.y + 7}});
    EXPECT_EQ(rect(0), (R{113, 107, 50, 50}));
    EXPECT_EQ(rect(1), (R{313, 107, 50, 50}));
    EXPECT_EQ(rect(2), (R{100, 250, 50, 50}));  // locked
    // The bounds' right-middle handle (of 1 and 2: x 113..363): twice as wide.
    ui.selection = {1, 2};
    h.frame();
    const Vec2 handle = screen_of({363, 132});
    drag(handle, {{handle.x + 20, handle.y}, {handle.x + 250, handle.y}});
    EXPECT_FLOAT_EQ(rect(0).x, 113);
    EXPECT_FLOAT_EQ(rect(0).w, 100);
    EXPECT_FLOAT_EQ(rect(1).x, 513);
    EXPECT_FLOAT_EQ(rect(1).w, 100);
}

TEST_F(Selecting, MovesSnapToPageAndObjectLinesWithAGuideAndAltTurnsItOff) {
    struct Case {
        const char* what;
        Vec2 by;      // page points dragged
        bool alt;
        R expected;   // object 1 after the move
        bool guide;
    };
    const Case cases[] = {
        {"left edge onto object 3's right edge", {48, 30}, false, R{150, 130, 50, 50}, true},
        {"centre onto the page's centre line", {173, 30}, false, R{275, 130, 50, 50}, true},
        {"Alt: exactly where dragged", {48, 30}, true, R{148, 130, 50, 50}, false},
        {"nothing near: where dragged", {30, 30}, false, R{130, 130, 50, 50}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.doc.pages[0].objs[0].rect = R{100, 100, 50, 50};
        ui.selection.clear();
        h.frame();
        const Vec2 grab = screen_of({110, 110});
        const Vec2 to{grab.x + c.by.x, grab.y + c.by.y};
        if (c.alt) key(ImGuiMod_Alt, true);
        move_to(grab);
        button(ImGuiMouseButton_Left, true);
        move_to({grab.x + 10, grab.y + 10});
        move_to(to);
        EXPECT_EQ(!ui.view.guides.empty(), c.guide);
        button(ImGuiMouseButton_Left, false);
        if (c.alt) key(ImGuiMod_Alt, false);
        EXPECT_EQ(rect(0), c.expected);
        EXPECT_TRUE(ui.view.guides.empty());  // gone with the drag
    }
}

}  // namespace
}  // namespace hm
