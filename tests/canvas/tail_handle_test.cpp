// The bubble's tail handle: drawn at the tip with the selection, dragged to
// put the tip anywhere (inside the body hides the tail), in the bubble's
// own frame when it is turned.
#include <gtest/gtest.h>

#include "canvas_fixture.h"

namespace hm::test_support {
namespace {

Obj bubble_obj(std::uint64_t id, R r, float rotation = 0) {
    Shape s;
    s.kind = ShapeKind::Bubble;
    s.fill = Rgba{255, 255, 255, 255};
    s.stroke = Stroke{1.5f, Rgba{0, 0, 0, 255}};
    s.tail = {0.2f, 1.5f};
    return Obj{id, r, s, LockState::Free, rotation};
}

const Shape& shape_of(const Document& d) { return std::get<Shape>(d.pages[0].objs[0].kind); }

TEST_F(CanvasTest, TailHandleDragsTheTipAndOnlyTheTip) {
    ui.doc = one_page(600, 400, {bubble_obj(1, R{200, 100, 100, 60})});
    ui.selection = {1};
    h.frame();
    // The handle stands at the tip, (220, 190), as a yellow diamond.
    const auto diamonds = ops(PaintOp::Kind::FillPolygon, Rgba{255, 200, 0, 255});
    ASSERT_EQ(diamonds.size(), 1u);
    const Vec2 tip = screen_of({220, 190});
    EXPECT_NEAR((diamonds[0].points[0].x + diamonds[0].points[2].x) / 2, tip.x, 0.01);
    EXPECT_NEAR((diamonds[0].points[0].y + diamonds[0].points[2].y) / 2, tip.y, 0.01);
    // Dragged out to the right, (400, 130): tail (2, 0.5); the box stays.
    drag(tip, {{tip.x + 20, tip.y}, screen_of({400, 130})});
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect, (R{200, 100, 100, 60}));
    EXPECT_NEAR(shape_of(ui.doc).tail[0], 2.0f, 1e-4);
    EXPECT_NEAR(shape_of(ui.doc).tail[1], 0.5f, 1e-4);
    EXPECT_EQ(ui.selection, Selection{1});
    // Into the body: the tail is gone from the outline, the tip kept.
    drag(screen_of({400, 130}), {{screen_of({380, 130})}, screen_of({250, 120})});
    EXPECT_NEAR(shape_of(ui.doc).tail[0], 0.5f, 1e-4);
    EXPECT_NEAR(shape_of(ui.doc).tail[1], 1.0f / 3, 1e-4);
}

TEST_F(CanvasTest, TurnedBubbleTailFollowsThePointerInItsFrame) {
    ui.doc = one_page(600, 400, {bubble_obj(1, R{200, 100, 100, 60}, 90)});
    ui.selection = {1};
    h.frame();
    // The tip (220, 190) turned a quarter about (250, 130) stands at (190, 100).
    const Vec2 tip = screen_of({190, 100});
    // Pulled to (150, 130): in the unturned frame (250, 230), tail (0.5, 2.167).
    drag(tip, {{tip.x - 10, tip.y}, screen_of({150, 130})});
    EXPECT_NEAR(shape_of(ui.doc).tail[0], 0.5f, 1e-3);
    EXPECT_NEAR(shape_of(ui.doc).tail[1], 130.0f / 60, 1e-3);
    EXPECT_EQ(ui.doc.pages[0].objs[0].rotation, 90);
}

TEST_F(CanvasTest, OtherShapesHaveNoTailHandle) {
    Obj star = bubble_obj(1, R{200, 100, 100, 60});
    std::get<Shape>(star.kind).kind = ShapeKind::Star;
    ui.doc = one_page(600, 400, {star});
    ui.selection = {1};
    h.frame();
    EXPECT_TRUE(ops(PaintOp::Kind::FillPolygon, Rgba{255, 200, 0, 255}).empty());
}

}  // namespace
}  // namespace hm::test_support
