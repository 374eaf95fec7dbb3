// Hidden objects on the real canvas frame: not drawn, not hit (a click
// reaches what lies under them), not taken by a band, no snap target; the
// page's draw list leaves them out too.
#include "canvas_fixture.h"

#include "display/display.h"

namespace hm {
namespace {

using test_support::CanvasTest;
using test_support::one_page;
using test_support::shape_obj;

TEST_F(CanvasTest, HiddenObjectsAreNotDrawnHitBandedOrSnappedTo) {
    Obj top = shape_obj(2, R{100, 100, 100, 100});
    top.hidden = true;
    std::get<Shape>(top.kind).fill = Rgba{10, 200, 10, 255};
    Obj far = shape_obj(3, R{400, 100, 50, 50});
    far.hidden = true;
    ui.doc = one_page(600, 400, {shape_obj(1, R{120, 120, 40, 40}), top, far});
    ui.view.snap_to_grid = false;
    h.frame();
    EXPECT_TRUE(ops(PaintOp::Kind::FillRect, Rgba{10, 200, 10, 255}).empty());
    // A click where both lie picks the shown one under the hidden one.
    click(screen_of({140, 140}));
    EXPECT_EQ(ui.selection, Selection{1});
    // A click on the hidden one alone finds nothing.
    click(screen_of({425, 125}));
    EXPECT_TRUE(ui.selection.empty());
    // A band round everything takes only what shows.
    drag(screen_of({50, 50}), {{screen_of({300, 300}).x, screen_of({300, 300}).y}, screen_of({590, 390})});
    EXPECT_EQ(ui.selection, Selection{1});
    // Moving near the hidden one's edge (x = 400) does not snap to it.
    ui.selection = {1};
    h.frame();
    const Vec2 from = screen_of({140, 140});
    const float z = ui.view.zoom;
    drag(from, {{from.x + 20, from.y}, {from.x + 238.5f * z, from.y + 1.3f * z}});
    EXPECT_NEAR(ui.doc.pages[0].objs[0].rect.x, 358.5f, 1.0f / z);  // the toolkit floors the pointer
    EXPECT_NE(ui.doc.pages[0].objs[0].rect.x + 40, 400.0f);
    // The page's draw list (what thumbnails and exports draw) has one object.
    EXPECT_EQ(paint_page(ui.doc.pages[0], TextLayouter{}).size(), 1u);
}

}  // namespace
}  // namespace hm
