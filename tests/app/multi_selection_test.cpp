// The properties panel with several objects selected: what they share is
// edited for all of them at once, "—" where they differ, one step per edit.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui_fixture.h"

namespace {

using namespace hm;
using hm::test_app::Ui;

// Exercises shared editing by building a small page, selecting everything on it and driving the
// panel through real frames. Values are changed as a user would change them, by clicks and typing,
// and then checked in the document itself. Objects are addressed by the order in which a test
// inserts them. The undo stack is counted after the set-up, so only the panel's own edit adds to
// the difference.
class Multi : public Ui {
protected:
    Obj& obj(std::size_t i) { return state.document.pages.at(0).objs.at(i); }
    TextBox& box(std::size_t i) { return std::get<TextBox>(obj(i).kind); }
    // Reads what a frame draws as text, which a lookup by label can't tell: ImGui's log is opened
    // inside the frame and copied before LogFinish empties it.
    std::string frame_text() {
        std::string text;
        h.set_ui([&] {
            ImGui::LogToBuffer();
            update_frame(state, fonts);
            text = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        h.frame();
        // Puts the plain update back. The logging callback holds a reference to the local text, so
        // it must not run after this method returns.
        h.set_ui([this] { update_frame(state, fonts); });
        return text;
    }
    void select_all_of_page() {
        state.selection.clear();
        for (const Obj& o : state.document.pages[0].objs) state.selection.push_back(o.id);
        h.frames(2);
    }
    // Sends one click and no select-all, so it relies on the field taking the typed text in place
    // of its old value; Enter confirms it.
    void type_in(const char* field, const char* text) {
        h.frames(2);
        h.click_at(centre_of(field));
        h.type(text);
        h.press(ImGuiKey_Enter);
    }
};

TEST_F(Multi, SizeAndFontShowADashWhereTheyDifferAndOneEditSetsAll) {
    insert_text_box(state);
    insert_text_box(state);
    insert_shape(state, ShapeKind::Rect);
    // Written straight into the document, so it adds no undo step; the first box keeps its 18.
    box(1).size = 30;
    select_all_of_page();
    // Both fields appear although the rectangle has no text size.
    for (const char* l : {"##multi_width", "##multi_size"})
        EXPECT_TRUE(shown(l)) << l;
    std::string text = frame_text();
    EXPECT_NE(text.find("—"), std::string::npos);
    const std::size_t steps = state.undo_stack.size();
    type_in("##multi_size", "24");
    EXPECT_EQ(box(0).size, 24);
    EXPECT_EQ(box(1).size, 24);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    // Now shared, the size shows as a number.
    EXPECT_NE(frame_text().find("24.0 pt"), std::string::npos);
    // One undo gives each box its own size back, 18 and 30, not a common one.
    undo(state);
    EXPECT_EQ(box(0).size, 18);
    EXPECT_EQ(box(1).size, 30);
}

TEST_F(Multi, ABorderWidthForShapesLinesAndBorderedBoxesOnly) {
    insert_shape(state, ShapeKind::Ellipse);
    insert_line(state);
    insert_text_box(state);  // no border: keeps none
    select_all_of_page();
    type_in("##multi_width", "3");
    EXPECT_EQ(std::get<Shape>(obj(0).kind).stroke->width, 3);
    EXPECT_EQ(std::get<Line>(obj(1).kind).stroke.width, 3);
    // The shared width changes borders that exist and doesn't create one.
    EXPECT_FALSE(box(2).stroke);
}

TEST_F(Multi, AColourFromThePickerGoesToEveryFillInOneStep) {
    insert_shape(state, ShapeKind::Rect);
    insert_shape(state, ShapeKind::RoundRect);
    insert_text_box(state);
    box(2).fill = Rgba{255, 255, 255, 255};
    insert_text_box(state);  // no fill: not given one
    std::get<Shape>(obj(1).kind).fill = Rgba{10, 20, 30, 255};
    select_all_of_page();
    EXPECT_NE(frame_text().find("—"), std::string::npos);
    const std::size_t steps = state.undo_stack.size();
    // 塗りつぶし's swatch: two rows above the border's width field, after its label.
    const ImVec2 width = h.find("##multi_width")->min;
    const ImGuiStyle& st = ImGui::GetStyle();
    const float row = ImGui::GetFrameHeight() + st.ItemSpacing.y;
    // The label stands left of the field on the same row, so taking off its width and one spacing
    // gives the row's left edge.
    const float left = width.x - ImGui::CalcTextSize("枠線の太さ:").x - st.ItemSpacing.x;
    h.click_at(ImVec2(left + ImGui::CalcTextSize("塗りつぶし:").x + st.ItemSpacing.x + ImGui::GetFrameHeight() / 2,
                      width.y - 2 * row + ImGui::GetFrameHeight() / 2));
    h.frames(2);
    click("その他の色…");  // the full picker, behind the swatches
    std::optional<hm::ui_probe::Item> popup;
    // ImGui names popup windows "##Popup_" plus an id, so only the prefix can be matched; the last
    // match is kept.
    for (const std::string& l : h.labels())
        if (l.rfind("##Popup_", 0) == 0) popup = h.find(l);
    ASSERT_TRUE(popup);
    const ImVec2 sv(popup->min.x + st.WindowPadding.x + 40, popup->min.y + st.WindowPadding.y + 40);
    // The colour changes all along the drag, yet the whole gesture must count as one step.
    drag_at(sv, ImVec2(sv.x + 30, sv.y + 20), 6);
    h.click_at(ImVec2(760, 15));  // the ribbon's empty part closes the picker
    h.frames(2);
    // The exact colour depends on the picker's layout, so the test only asks that every filled
    // object got the same one.
    const Rgba c = *std::get<Shape>(obj(0).kind).fill;
    EXPECT_EQ(*std::get<Shape>(obj(1).kind).fill, c);
    EXPECT_EQ(*box(2).fill, c);
    EXPECT_FALSE(box(3).fill);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    undo(state);
    EXPECT_EQ(*std::get<Shape>(obj(1).kind).fill, (Rgba{10, 20, 30, 255}));
}

TEST_F(Multi, PicturesAloneOfferNothingToShare) {
    insert_picture_bytes(state, hm::test_app::make_bmp(4, 4));
    insert_picture_bytes(state, hm::test_app::make_bmp(4, 4));
    select_all_of_page();
    EXPECT_FALSE(shown("##multi_width"));
    EXPECT_FALSE(shown("##multi_size"));
    // The panel still says how many objects are selected.
    EXPECT_NE(frame_text().find("2 個のオブジェクトを選択中"), std::string::npos);
}

}  // namespace
