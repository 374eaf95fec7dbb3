// The pages panel through the real per-frame update: duplicating, dragging
// a page to another place, a size in millimetres and the background colour.
#include <gtest/gtest.h>
#include <imgui.h>

#include "ui_fixture.h"

namespace {

using namespace hm;
using hm::test_app::Ui;

class Pages : public Ui {
protected:
    std::vector<Page>& pages() { return state.document.pages; }
    void type_in(const char* field, const char* text) {
        h.frames(2);
        h.click_at(centre_of(field));
        h.type(text);
        h.press(ImGuiKey_Enter);
    }
    // Three pages told apart by how many objects they hold (1, 2, 3).
    void three_pages() {
        for (int p = 0; p < 3; ++p) {
            if (p > 0) add_page(state);
            for (int i = 0; i <= p; ++i) insert_shape(state, ShapeKind::Rect);
        }
        h.frames(2);
    }
    std::vector<std::size_t> counts() {
        std::vector<std::size_t> out;
        for (const Page& p : pages()) out.push_back(p.objs.size());
        return out;
    }
};

TEST_F(Pages, DuplicateCopiesTheCurrentPageWithNewIdsAfterIt) {
    three_pages();
    choose_page(state, 1);
    pages()[1].bg = BgColor{Rgba{1, 2, 3, 255}};
    const std::size_t steps = state.undo_stack.size();
    click("⧉ ページを複製");
    EXPECT_EQ(counts(), (std::vector<std::size_t>{1, 2, 2, 3}));
    EXPECT_EQ(state.current_page, 2u);
    EXPECT_EQ(pages()[2].bg, pages()[1].bg);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(pages()[2].objs[i].rect, pages()[1].objs[i].rect);
        EXPECT_NE(pages()[2].objs[i].id, pages()[1].objs[i].id);
        // Ids are unique in the whole document.
        for (const Page& p : pages())
            for (const Obj& o : p.objs)
                if (&o != &pages()[2].objs[i]) EXPECT_NE(o.id, pages()[2].objs[i].id);
    }
    EXPECT_EQ(state.status, "ページを複製しました。");
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    undo(state);
    EXPECT_EQ(counts(), (std::vector<std::size_t>{1, 2, 3}));
}

TEST_F(Pages, DraggingAPageMovesItAndTheShownPageFollows) {
    three_pages();
    choose_page(state, 0);
    h.frames(2);
    const std::size_t steps = state.undo_stack.size();
    drag_at(centre_of("ページ 1"), centre_of("ページ 3"));
    EXPECT_EQ(counts(), (std::vector<std::size_t>{2, 3, 1}));
    EXPECT_EQ(state.current_page, 2u);  // still the page that was shown
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    // Upwards, with another page shown: that one keeps showing.
    choose_page(state, 1);  // holds 3
    h.frames(2);
    drag_at(centre_of("ページ 3"), centre_of("ページ 1"));
    EXPECT_EQ(counts(), (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(pages()[state.current_page].objs.size(), 3u);
    // Dropped on itself: nothing.
    drag_at(centre_of("ページ 2"), centre_of("ページ 2"));
    EXPECT_EQ(counts(), (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(state.undo_stack.size(), steps + 2);
}

TEST_F(Pages, ASizeInMillimetresAndPapersThatKeepTheOrientation) {
    const std::size_t steps = state.undo_stack.size();
    type_in("##幅", "100");
    EXPECT_FLOAT_EQ(pages()[0].w, 100 * 72 / 25.4f);
    EXPECT_FLOAT_EQ(pages()[0].h, A4_H);  // the other side untouched, to the bit
    type_in("##高さ", "2");  // below the least: 10 mm
    EXPECT_FLOAT_EQ(pages()[0].h, 10 * 72 / 25.4f);
    type_in("##高さ", "5000");
    EXPECT_FLOAT_EQ(pages()[0].h, 1000 * 72 / 25.4f);
    EXPECT_EQ(state.undo_stack.size(), steps + 3);
    // A paper from the list keeps a landscape page landscape.
    set_landscape(state);
    set_page_paper(state, 0);  // A3
    EXPECT_GT(pages()[0].w, pages()[0].h);
    EXPECT_NEAR(pages()[0].w, 1190.55f, 0.01f);
    EXPECT_EQ(state.status, "用紙サイズを A3 (297×420mm) に変更しました。");
    undo(state);
    EXPECT_FLOAT_EQ(pages()[0].w, 1000 * 72 / 25.4f);  // the landscape custom size before
}

TEST_F(Pages, BackgroundColourOnAndOff) {
    click("背景色");
    ASSERT_TRUE(std::holds_alternative<BgColor>(pages()[0].bg));
    click("背景色");
    EXPECT_TRUE(std::holds_alternative<BgWhite>(pages()[0].bg));
    undo(state);
    EXPECT_TRUE(std::holds_alternative<BgColor>(pages()[0].bg));
    // A page written over a PDF keeps the PDF behind it.
    pages()[0].bg = BgPdfPage{0};
    h.frames(2);
    EXPECT_FALSE(shown("背景色"));
    set_page_background(state, Rgba{0, 0, 0, 255});
    EXPECT_TRUE(std::holds_alternative<BgPdfPage>(pages()[0].bg));
}

}  // namespace
