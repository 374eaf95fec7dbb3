// Rulers, guides and the margin through the real per-frame update: a guide
// dragged out of a ruler is one undo step (a right click on it takes it away),
// the corner's menu sets the margin and locks the guides, and an object
// dragged near a guide lands on it.
#include "ui_fixture.h"

#include "app/commands.h"
#include "app/history.h"
#include "canvas/geometry.h"

namespace hm {
namespace {

using test_app::Ui;

class RulersUi : public Ui {
protected:
    PageMapping mapping() const {
        const auto c = h.find("##canvas");
        const Page& p = state.document.pages.at(state.current_page);
        return PageMapping{Vec2{c->center().x, c->center().y}, state.canvas.pan, Vec2{p.w, p.h}, state.canvas.zoom};
    }
    ImVec2 screen_of(Vec2 page_point) const {
        const Vec2 s = mapping().to_screen(page_point);
        return ImVec2(s.x, s.y);
    }
};

TEST_F(RulersUi, AGuideFromTheRulerIsOneStepAndObjectsSnapToIt) {
    h.frames(2);
    const ImVec2 ruler = centre_of("##ruler_left");
    const ImVec2 to = screen_of({150, 300});
    drag_at(ImVec2(ruler.x, to.y), to);
    h.frames(2);
    ASSERT_EQ(state.document.pages[0].guides.size(), 1u);
    const PageGuide g = state.document.pages[0].guides[0];
    EXPECT_TRUE(g.vertical);
    EXPECT_NEAR(g.at, 150.0f, 1.0f / state.canvas.zoom);  // the toolkit floors the pointer
    EXPECT_EQ(state.undo_stack.size(), 1u);
    // A shape whose left edge is dragged within a few screen points of it lands on it.
    insert_shape(state, ShapeKind::Rect);
    h.frames(2);
    const R start = state.document.pages[0].objs[0].rect;
    const ImVec2 grab = screen_of({start.x + start.w / 2, start.y + start.h / 2});
    const float dx = (g.at - start.x) * state.canvas.zoom + 2.0f;  // 2 screen points past it
    drag_at(grab, ImVec2(grab.x + dx, grab.y + 37));
    h.frames(2);
    EXPECT_FLOAT_EQ(state.document.pages[0].objs[0].rect.x, g.at);
    // Undo takes the move back, then the shape, then the guide.
    undo(state);
    EXPECT_EQ(state.document.pages[0].objs[0].rect, start);
    undo(state);
    undo(state);
    EXPECT_TRUE(state.document.pages[0].guides.empty());
}

TEST_F(RulersUi, TheCornerSetsTheMarginAndLocksTheGuides) {
    click("##ruler_corner");
    h.frames(2);
    ASSERT_TRUE(shown("##margin_mm"));
    click("##margin_mm");  // one click types in the field
    h.press(ImGuiMod_Ctrl | ImGuiKey_A);
    h.type("15");
    h.press(ImGuiKey_Enter);
    h.frames(2);
    EXPECT_NEAR(state.document.margin, 15 * MM_PT, 1e-3);
    EXPECT_EQ(state.undo_stack.size(), 1u);
    // Out of range is held at the limit.
    click("##margin_mm");
    h.press(ImGuiMod_Ctrl | ImGuiKey_A);
    h.type("5000");
    h.press(ImGuiKey_Enter);
    h.frames(2);
    EXPECT_NEAR(state.document.margin, MARGIN_MM_MAX * MM_PT, 1e-3);
    click("ガイドをロック");
    EXPECT_TRUE(state.canvas.guides_locked);
    h.press(ImGuiKey_Escape);
    h.frames(2);
    // Locked: a guide stays where it is when dragged.
    state.document.pages[0].guides = {PageGuide{false, 200}};
    h.frames(2);
    const ImVec2 on = screen_of({300, 200});
    drag_at(on, ImVec2(on.x, on.y + 60));
    EXPECT_EQ(state.document.pages[0].guides[0].at, 200.0f);
    // Unlocked it moves; the whole drag is one step.
    state.canvas.guides_locked = false;
    const std::size_t steps = state.undo_stack.size();
    drag_at(on, ImVec2(on.x, on.y + 60));
    h.frames(2);
    EXPECT_NEAR(state.document.pages[0].guides[0].at, 200.0f + 60.0f / state.canvas.zoom, 1.0f / state.canvas.zoom);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
}

TEST_F(RulersUi, ARightClickOnAGuideTakesItAwayInOneStep) {
    state.document.pages[0].guides = {PageGuide{true, 100}, PageGuide{false, 400}};
    h.frames(2);
    const ImVec2 at = screen_of({100, 700});  // on the vertical one, no object there
    auto right_click = [&](ImVec2 p) {
        h.io().AddMousePosEvent(p.x, p.y);
        h.frame();
        h.io().AddMouseButtonEvent(ImGuiMouseButton_Right, true);
        h.frame();
        h.io().AddMouseButtonEvent(ImGuiMouseButton_Right, false);
        h.frames(2);
    };
    right_click(at);
    ASSERT_EQ(state.document.pages[0].guides.size(), 1u);
    EXPECT_FALSE(state.document.pages[0].guides[0].vertical);
    EXPECT_EQ(state.status, "ガイドを削除しました");
    for (const std::string& l : h.labels()) EXPECT_EQ(l.find("##menu"), std::string::npos) << l;
    undo(state);
    EXPECT_EQ(state.document.pages[0].guides.size(), 2u);
    // Locked guides stay; the page's menu opens there instead.
    state.canvas.guides_locked = true;
    right_click(at);
    EXPECT_EQ(state.document.pages[0].guides.size(), 2u);
    bool menu = false;
    for (const std::string& l : h.labels()) menu = menu || l.find("##menu") != std::string::npos;
    EXPECT_TRUE(menu);
}

TEST_F(RulersUi, ARightClickOnTheRulersOpensNoPageMenu) {
    h.frames(2);
    const ImVec2 r = centre_of("##ruler_top");
    h.io().AddMousePosEvent(r.x, r.y);
    h.frame();
    h.io().AddMouseButtonEvent(ImGuiMouseButton_Right, true);
    h.frame();
    h.io().AddMouseButtonEvent(ImGuiMouseButton_Right, false);
    h.frames(2);
    for (const std::string& l : h.labels()) EXPECT_EQ(l.find("##menu"), std::string::npos) << l;
}

}  // namespace
}  // namespace hm
