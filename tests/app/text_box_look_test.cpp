// A text box's own look in the properties panel, "書式のコピー" and
// "書式の貼り付け", and new boxes taking the last look the user gave one.
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/text_look.h"
#include "model/json.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
using hm::test_app::Ui;

class Look : public Ui {
protected:
    // The fonts known before the first frame: a registry finishing its scan
    // mid-test would add the panel's overset line and move its rows between
    // finding an item and clicking it.
    Look() { (void)font_registry(); }
    // A new box's look: the defaults, in the family new boxes take (the one
    // last chosen, or an installed default, not an uninstalled name).
    TextLook default_look(const TextBox& made) const {
        TextLook want = look_of(TextBox{});
        want.font = made.font;
        return want;
    }
    TextBox& box(std::size_t i = 0) { return std::get<TextBox>(state.document.pages.at(0).objs.at(i).kind); }
    void type_in(const char* field, const char* text) {
        scroll_to(field);
        h.click_at(centre_of(field));
        h.type(text);
        h.press(ImGuiKey_Enter);
    }
};

TEST_F(Look, FillBorderPlacePaddingAndLineGapOfATextBox) {
    insert_text_box(state);
    h.frames(2);
    const std::size_t steps = state.undo_stack.size();
    click_in_panel("塗りつぶし##box");
    ASSERT_TRUE(box().fill);
    EXPECT_EQ(*box().fill, (Rgba{255, 255, 255, 255}));
    click_in_panel("枠線##box");
    ASSERT_TRUE(box().stroke);
    EXPECT_EQ(box().stroke->width, 1.0f);
    type_in("##枠の太さ:", "2.5");
    EXPECT_FLOAT_EQ(box().stroke->width, 2.5f);
    for (const auto& [label, place] : {std::pair{"中##valign", VAlign::Middle}, std::pair{"下##valign", VAlign::Bottom},
                                       std::pair{"上##valign", VAlign::Top}}) {
        click(label);
        EXPECT_EQ(box().valign, place) << label;
    }
    type_in("##余白:", "12");
    EXPECT_FLOAT_EQ(box().padding, 12);
    type_in("##行間:", "1.8");
    EXPECT_FLOAT_EQ(box().line_gap, 1.8f);
    // Out of range is brought in.
    type_in("##行間:", "99");
    EXPECT_FLOAT_EQ(box().line_gap, 5.0f);
    // Each change one step: fill, border, width, three places, padding, two gaps.
    EXPECT_EQ(state.undo_stack.size(), steps + 9);
    click_in_panel("枠線##box");
    EXPECT_FALSE(box().stroke);
    EXPECT_FALSE(shown("##枠の太さ:"));
    // Undone one by one.
    undo(state);
    EXPECT_TRUE(box().stroke);
}

TEST_F(Look, ColumnsNameTheirPlacesRightCentreLeft) {
    insert_text_box(state);
    box().writing_mode = WritingMode::Vertical;
    h.frames(2);
    scroll_to("右##valign");
    EXPECT_TRUE(shown("列の位置:") || shown("右##valign"));
    click_in_panel("左##valign");
    EXPECT_EQ(box().valign, VAlign::Bottom);
}

TEST_F(Look, NewBoxesTakeTheLastLookTheUserGave) {
    insert_text_box(state);
    h.frames(2);
    // Only shown, nothing changed: new boxes keep the defaults.
    insert_text_box(state);
    EXPECT_EQ(look_of(box(1)), default_look(box(1)));
    type_in("##サイズ:", "40");
    click_in_panel("太字 (Bold)");
    click_in_panel("中##valign");
    insert_text_box(state);
    const TextBox& made = box(2);
    EXPECT_EQ(made.size, 40);
    EXPECT_EQ(made.weight, FontWeight::Bold);
    EXPECT_EQ(made.valign, VAlign::Middle);
    EXPECT_EQ(made.text, TextBox{}.text);  // the look, not the words
    // Another document starts from the defaults again.
    new_document_command(state);
    insert_text_box(state);
    EXPECT_EQ(look_of(box()), default_look(box()));
}

TEST_F(Look, FormatCopyAndPasteByKeysAndPanel) {
    insert_text_box(state);
    insert_text_box(state);
    insert_shape(state, ShapeKind::Rect);
    TextBox& source = box(0);
    source.font = "BIZ UDPGothic";
    source.size = 28;
    source.color = Rgba{200, 0, 0, 255};
    source.weight = FontWeight::Bold;
    source.halign = HAlign::Center;
    source.valign = VAlign::Bottom;
    source.fill = Rgba{255, 240, 200, 255};
    source.stroke = Stroke{2, Rgba{0, 0, 120, 255}};
    source.text = "見出し";
    const std::uint64_t first = state.document.pages[0].objs[0].id;
    state.selection = {first};
    h.frames(2);
    h.press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_C);
    ASSERT_TRUE(state.format_clip);
    EXPECT_EQ(*state.format_clip, look_of(box(0)));
    // Onto the other box and the shape at once, in one step.
    state.selection = {state.document.pages[0].objs[1].id, state.document.pages[0].objs[2].id};
    const std::size_t steps = state.undo_stack.size();
    h.press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_V);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    EXPECT_EQ(look_of(box(1)), look_of(box(0)));
    EXPECT_EQ(box(1).text, TextBox{}.text);
    const Shape& shape = std::get<Shape>(state.document.pages[0].objs[2].kind);
    EXPECT_EQ(shape.fill, box(0).fill);
    EXPECT_EQ(shape.stroke, box(0).stroke);
    EXPECT_EQ(state.status, "書式を貼り付けました。");
    // Pasting the same again changes nothing and records nothing.
    h.press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_V);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    undo(state);
    EXPECT_EQ(look_of(box(1)), default_look(box(1)));
    // The panel's buttons: on a text box both, on a shape only pasting, once
    // there is something to paste.
    state.format_clip.reset();
    state.selection = {state.document.pages[0].objs[2].id};
    h.frames(2);
    EXPECT_FALSE(shown("🖌️ 書式の貼り付け"));
    state.selection = {first};
    click_in_panel("🖌️ 書式のコピー");
    EXPECT_TRUE(state.format_clip);
    state.selection = {state.document.pages[0].objs[1].id};
    click_in_panel("🖌️ 書式の貼り付け");
    EXPECT_EQ(look_of(box(1)), look_of(box(0)));
    state.selection = {state.document.pages[0].objs[2].id};
    scroll_to("🖌️ 書式の貼り付け");
    EXPECT_TRUE(shown("🖌️ 書式の貼り付け"));
    EXPECT_FALSE(shown("🖌️ 書式のコピー"));
}

TEST(LookJson, BoxesWithoutTheNewFieldsWriteTheSameBytes) {
    // A document from before: what the panel never touched is written as it was read.
    Document doc = new_document();
    doc.pages[0].objs.push_back(Obj{1, R{10, 10, 200, 50}, TextBox{}, LockState::Free});
    doc.next_id = 2;
    Result<std::string> json_written = write_document_json(doc);
    ASSERT_TRUE(json_written);
    const std::string json = *json_written;
    Result<Document> back = read_document_json(json);
    ASSERT_TRUE(back);
    Result<std::string> again = write_document_json(*back);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, json);
}

}  // namespace
