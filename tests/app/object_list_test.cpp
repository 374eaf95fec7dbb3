// The left panel's "オブジェクト" list: the page's objects top-most first,
// picked (also one under others), restacked by dragging, locked.
#include <gtest/gtest.h>
#include <imgui.h>

#include "ui_fixture.h"
#include "app/history.h"
#include "model/json.h"

namespace {

using namespace hm;
using hm::test_app::Ui;

class Objects : public Ui {
protected:
    std::vector<Obj>& objs() { return state.document.pages[0].objs; }
    void SetUp() override {
        Ui::SetUp();
        insert_text_box(state);
        std::get<TextBox>(objs()[0].kind).text = "秋の大感謝\n二行目";
        insert_shape(state, ShapeKind::Rect);
        insert_shape(state, ShapeKind::Ellipse);
        state.selection.clear();
        click("オブジェクト");
    }
    // The text box's row, cut to the panel's width with "…".
    std::string text_row() {
        for (const std::string& l : h.labels())
            if (l.rfind("テキスト: 秋", 0) == 0 && l.ends_with("##object")) return l;
        return "no text row";
    }
};

TEST_F(Objects, TopMostFirstAndAClickPicksOneUnderTheOthers) {
    auto ellipse = h.find("楕円##object"), rect = h.find("四角形##object"),
         text = h.find(text_row());
    ASSERT_TRUE(ellipse && rect && text);
    EXPECT_LT(ellipse->min.y, rect->min.y);
    EXPECT_LT(rect->min.y, text->min.y);
    click(text_row().c_str());
    EXPECT_EQ(state.selection, Selection{objs()[0].id});
    // Ctrl adds.
    hold(ImGuiMod_Ctrl, true);
    click("楕円##object");
    hold(ImGuiMod_Ctrl, false);
    EXPECT_EQ(state.selection.size(), 2u);
    EXPECT_EQ(state.undo_stack.size(), 3u);  // selecting is no edit
    // Back to the pages.
    click("ページ");
    EXPECT_TRUE(shown("ページ 1"));
    EXPECT_FALSE(shown("楕円##object"));
}

TEST_F(Objects, DraggingRestacksInOneStepAndThePadlockLocks) {
    const std::uint64_t ellipse = objs()[2].id;
    const std::size_t steps = state.undo_stack.size();
    drag_at(centre_of("楕円##object"), centre_of(text_row().c_str()));
    EXPECT_EQ(objs()[0].id, ellipse);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    h.frames(2);
    // The list follows: the ellipse is now last.
    EXPECT_GT(h.find("楕円##object")->min.y, h.find("四角形##object")->min.y);
    // The first padlock is the top object's (now the rectangle).
    click("🔓##lock");
    EXPECT_EQ(objs()[2].lock, LockState::Locked);
    EXPECT_TRUE(shown("🔒##lock"));
    click("🔒##lock");
    EXPECT_EQ(objs()[2].lock, LockState::Free);
    undo(state);
    EXPECT_EQ(objs()[2].lock, LockState::Locked);
}

}  // namespace

namespace {

using namespace hm;

TEST_F(Objects, TheEyeHidesInOneStepAndHiddenObjectsStayListed) {
    const std::uint64_t rect = objs()[1].id;
    const std::size_t steps = state.undo_stack.size();
    // The rectangle's eye: its row is the second from the top.
    auto row = h.find("四角形##object");
    ASSERT_TRUE(row);
    // Every row's eye bears the same label: the first one gives the column.
    auto eye = h.find("👁##eye");
    ASSERT_TRUE(eye);
    h.click_at(ImVec2(eye->center().x, row->center().y));
    h.frames(2);
    EXPECT_TRUE(objs()[1].hidden);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    EXPECT_TRUE(state.document.pages[0].objs[1].id == rect);
    // Still listed and pickable from the list, but not from the canvas.
    click("四角形##object");
    EXPECT_EQ(state.selection, Selection{rect});
    EXPECT_TRUE(shown("—##eye"));
    undo(state);
    h.frames(2);
    EXPECT_FALSE(objs()[1].hidden);
    // Saved with it: "hidden" in the JSON.
    objs()[1].hidden = true;
    auto json = write_document_json(state.document);
    ASSERT_TRUE(json.ok());
    EXPECT_NE(json.value().find("\"hidden\": true"), std::string::npos);
}

}  // namespace
