// The pages panel's pictures through the real per-frame update: drawn on the
// thumbnails' worker, again only for a page that changed, and only for the
// entries in view.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/history.h"
#include "app/commands.h"
#include "app/thumbnails.h"
#include "templates/templates.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
using hm::test_app::Ui;

class PagePictures : public Ui {
protected:
    // Frames until the worker has nothing left to draw.
    void until_drawn() {
        for (int i = 0; i < 3000; ++i) {
            h.frame();
            if (state.thumbnails && !state.thumbnails->busy()) {
                h.frames(3);
                if (!state.thumbnails->busy()) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "thumbnails still drawing";
    }
    std::size_t drawn() const { return state.thumbnails ? state.thumbnails->drawn() : 0; }
};

TEST_F(PagePictures, DrawnOnceAndAgainOnlyWhenThePageChanges) {
    until_drawn();  // the blank page the state starts with
    const std::size_t start = drawn();
    state.document = make_template(1);
    state.document.pages.push_back(make_template(4).pages[0]);
    state.document.pages.push_back(Page{A4_W, A4_H, BgColor{Rgba{200, 0, 0, 255}}, {}});
    until_drawn();
    EXPECT_EQ(drawn() - start, 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(state.thumbnails->problem("page:" + std::to_string(i)), "");
    h.frames(20);
    EXPECT_EQ(drawn() - start, 3u);  // nothing changed: nothing drawn
    // An edit on the second page draws that page alone.
    choose_page(state, 1);
    insert_shape(state, ShapeKind::Rect);
    until_drawn();
    EXPECT_EQ(drawn() - start, 4u);
    // During an edit gesture (a drag, a field's session) the old picture
    // stays; it is drawn once, when the gesture ends.
    begin_edit(state);
    for (int i = 0; i < 20; ++i) {
        state.document.pages[1].objs.back().rect.x += 2;
        keep_edit(state);
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(state.edit_before);
    EXPECT_EQ(drawn() - start, 4u);
    EXPECT_FALSE(state.thumbnails->busy());
    end_edit(state);
    until_drawn();
    EXPECT_EQ(drawn() - start, 5u);
    undo(state);  // the drag
    until_drawn();
    EXPECT_EQ(drawn() - start, 6u);
    // Undo brings the old page back: drawn again, as it is now.
    undo(state);
    until_drawn();
    EXPECT_EQ(drawn() - start, 7u);
    // A picture's bytes replaced under the same key count as a change.
    state.document.images["img1"] = share_bytes(test_app::make_bmp(4, 4));
    state.document.pages[2].objs.push_back(Obj{99, R{10, 10, 50, 50}, Picture{"img1", 1.0f}});
    until_drawn();
    EXPECT_EQ(drawn() - start, 8u);
    state.document.images["img1"] = share_bytes(test_app::make_bmp(4, 4));
    until_drawn();
    EXPECT_EQ(drawn() - start, 9u);
}

TEST_F(PagePictures, OnlyTheEntriesInViewAreDrawn) {
    state.document.pages.assign(200, make_template(4).pages[0]);
    until_drawn();
    EXPECT_GE(drawn(), 2u);
    EXPECT_LE(drawn(), 12u);
    // The list follows a page far down; its neighbours are drawn then.
    const std::size_t before = drawn();
    choose_page(state, 150);
    until_drawn();
    EXPECT_GT(drawn(), before);
    EXPECT_LE(drawn(), before + 12);
    EXPECT_TRUE(shown("ページ 151"));
}

}  // namespace
