// Cropping on the canvas: Ctrl and a side handle of a picture move that side
// over the image, which stays where it is; without Ctrl the side resizes.
#include <gtest/gtest.h>

#include <cmath>

#include "canvas_fixture.h"

namespace hm::test_support {
namespace {

const Picture& picture_of(const Document& d) { return std::get<Picture>(d.pages[0].objs[0].kind); }

TEST_F(CanvasTest, CtrlOnASideHandleCropsThePicture) {
    ui.doc = one_page(600, 400, {Obj{1, R{200, 100, 100, 80}, Picture{"none"}}});
    ui.selection = {1};
    h.frame();
    // The left side 25 points in: a quarter of the image's width goes.
    key(ImGuiMod_Ctrl, true);
    drag(screen_of({200, 140}), {screen_of({210, 140}), screen_of({225, 140})});
    key(ImGuiMod_Ctrl, false);
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect, (R{225, 100, 75, 80}));
    ASSERT_TRUE(picture_of(ui.doc).crop);
    EXPECT_NEAR(picture_of(ui.doc).crop->x, 0.25f, 1e-5);
    EXPECT_NEAR(picture_of(ui.doc).crop->w, 0.75f, 1e-5);
    EXPECT_EQ(picture_of(ui.doc).crop->h, 1.0f);
    // Pulled back out past where the image ends, it stops at its edge: no crop.
    key(ImGuiMod_Ctrl, true);
    drag(screen_of({225, 140}), {screen_of({215, 140}), screen_of({150, 140})});
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect, (R{200, 100, 100, 80}));
    EXPECT_FALSE(picture_of(ui.doc).crop);
    // The bottom up to the top: it stops the least size below it.
    drag(screen_of({250, 180}), {screen_of({250, 170}), screen_of({250, 20})});
    key(ImGuiMod_Ctrl, false);
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect, (R{200, 100, 100, MIN_OBJECT_SIZE}));
    EXPECT_NEAR(picture_of(ui.doc).crop->h, MIN_OBJECT_SIZE / 80, 1e-5);
    // Without Ctrl the side resizes and the crop stays as it was.
    const R crop = *picture_of(ui.doc).crop;
    drag(screen_of({300, 105}), {screen_of({310, 105}), screen_of({350, 105})});
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect.w, 150);
    EXPECT_EQ(*picture_of(ui.doc).crop, crop);
}

TEST_F(CanvasTest, CtrlDoesNotCropATurnedPicture) {
    Obj turned{1, R{200, 100, 100, 80}, Picture{"none"}};
    turned.rotation = 30;
    ui.doc = one_page(600, 400, {turned});
    ui.selection = {1};
    h.frame();
    key(ImGuiMod_Ctrl, true);
    // The turned picture's right handle, in its turned frame.
    const Vec2 c = screen_of({250, 140});
    const float a = 30 * 3.14159265f / 180;
    const Vec2 right{c.x + 50 * std::cos(a) * ui.view.zoom, c.y + 50 * std::sin(a) * ui.view.zoom};
    drag(right, {Vec2{right.x + 5, right.y}, Vec2{right.x + 20, right.y}});
    key(ImGuiMod_Ctrl, false);
    EXPECT_FALSE(picture_of(ui.doc).crop);
}

}  // namespace
}  // namespace hm::test_support
