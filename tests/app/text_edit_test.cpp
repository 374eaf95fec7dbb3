// Text edited on the canvas through the real per-frame update: starting by
// Enter and by double click, the keys, typing, the clipboard, the input
// method's composition, the history step, and what ends it.
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/text_editing.h"
#include "canvas/geometry.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
using hm::test_app::Ui;

// BIZ UDGothic is fixed-pitch: kana 1 em. 20 pt, 4 pt padding: a frame 68 pt
// long holds three kana per line.
class EditUi : public Ui {
protected:
    std::string clipboard;
    const R frame{100, 100, 68, 120};

    void SetUp() override {
        Ui::SetUp();
        state.system_clipboard.get_text = [this] { return std::optional<std::string>(clipboard); };
        state.system_clipboard.set_text = [this](const std::string& s) { clipboard = s; };
        TextBox box;
        box.text = "あいうえお\nか";
        box.font = "BIZ UDGothic";
        box.size = 20;
        box.padding = 4;
        state.document.pages[0].objs = {Obj{1, frame, box}};
        state.document.next_id = 2;
        state.selection = {1};
        (void)font_registry();
        h.frames(3);
    }
    TextBox& box() { return std::get<TextBox>(state.document.pages[0].objs[0].kind); }
    const TextEdit& edit() const { return state.canvas.edit; }
    ImVec2 screen(float x, float y) const {
        const auto item = h.find("##canvas");
        EXPECT_TRUE(item);
        const Page& p = state.document.pages[0];
        const ImVec2 c = item ? item->center() : ImVec2();
        const PageMapping m{{c.x, c.y}, state.canvas.pan, {p.w, p.h}, state.canvas.zoom};
        const Vec2 s = m.to_screen(Vec2{frame.x + x, frame.y + y});
        return {s.x, s.y};
    }
};

TEST_F(EditUi, EnterStartsTypingEditsAndTheSessionIsOneStep) {
    const std::size_t steps = state.undo_stack.size();
    h.press(ImGuiKey_Enter);
    ASSERT_TRUE(editing(edit()));
    EXPECT_EQ(edit().caret, box().text.size());
    EXPECT_EQ(box().text, "あいうえお\nか");  // the Enter that starts is not typed
    h.type("きく");
    h.press(ImGuiKey_Backspace);
    h.press(ImGuiKey_Enter);
    h.type("x");
    EXPECT_EQ(box().text, "あいうえお\nかき\nx");
    EXPECT_TRUE(state.changed);
    // Delete edits the text, never deletes the box.
    h.press(ImGuiKey_LeftArrow);
    h.press(ImGuiKey_Delete);
    EXPECT_EQ(box().text, "あいうえお\nかき\n");
    ASSERT_EQ(state.document.pages[0].objs.size(), 1u);
    h.press(ImGuiKey_Escape);
    EXPECT_FALSE(editing(edit()));
    EXPECT_EQ(state.selection, Selection{1});  // Escape ends editing, the box stays selected
    ASSERT_EQ(state.undo_stack.size(), steps + 1);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(box().text, "あいうえお\nか");
    // No change, no step; Ctrl+Enter ends too.
    h.press(ImGuiKey_Enter);
    h.press(ImGuiKey_LeftArrow);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Enter);
    EXPECT_FALSE(editing(edit()));
    EXPECT_EQ(state.undo_stack.size(), steps);
}

TEST_F(EditUi, CtrlZWhileEditingEndsTheSessionAndUndoesIt) {
    h.press(ImGuiKey_Enter);
    h.type("x");
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_FALSE(editing(edit()));
    EXPECT_EQ(box().text, "あいうえお\nか");
    h.press(ImGuiMod_Ctrl | ImGuiKey_Y);
    EXPECT_EQ(box().text, "あいうえお\nかx");
}

TEST_F(EditUi, ArrowsHomeEndShiftSelectionAndTheClipboard) {
    h.press(ImGuiKey_Enter);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Home);
    EXPECT_EQ(edit().caret, 0u);
    h.press(ImGuiKey_RightArrow);
    h.press(ImGuiKey_DownArrow);  // い → the same place on the next line: お
    EXPECT_EQ(edit().caret, 12u);
    h.press(ImGuiKey_Home);
    EXPECT_EQ(edit().caret, 9u);
    h.press(ImGuiMod_Shift | ImGuiKey_End);
    h.press(ImGuiMod_Shift | ImGuiKey_UpArrow);
    EXPECT_EQ(edit().anchor, 9u);
    EXPECT_EQ(edit().caret, 6u);  // straight up from the end of えお: before う
    h.press(ImGuiMod_Ctrl | ImGuiKey_C);
    EXPECT_EQ(clipboard, "う");
    h.press(ImGuiMod_Ctrl | ImGuiKey_End);
    h.press(ImGuiMod_Ctrl | ImGuiKey_V);
    EXPECT_EQ(box().text, "あいうえお\nかう");
    // Another program's text with CR LF comes in with plain line feeds.
    clipboard = "A\r\nB";
    h.press(ImGuiMod_Ctrl | ImGuiKey_V);
    EXPECT_EQ(box().text, "あいうえお\nかうA\nB");
    h.press(ImGuiMod_Ctrl | ImGuiKey_A);
    h.press(ImGuiMod_Ctrl | ImGuiKey_X);
    EXPECT_EQ(clipboard, "あいうえお\nかうA\nB");
    EXPECT_EQ(box().text, "");
    ASSERT_EQ(state.document.pages[0].objs.size(), 1u);  // the object clipboard is not touched
    h.press(ImGuiKey_Escape);
    // Each paste a step, then the session with the cut.
    EXPECT_EQ(state.undo_stack.size(), 3u);
}

TEST_F(EditUi, ColumnsTakeUpDownAlongAndLeftRightAcross) {
    box().writing_mode = WritingMode::Vertical;
    state.document.pages[0].objs[0].rect = R{100, 100, 120, 68};
    h.frame();
    h.press(ImGuiKey_Enter);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Home);
    h.press(ImGuiKey_DownArrow);
    EXPECT_EQ(edit().caret, 3u);
    h.press(ImGuiKey_LeftArrow);  // the next column, on the left
    EXPECT_EQ(edit().caret, 12u);
    h.press(ImGuiKey_RightArrow);
    EXPECT_EQ(edit().caret, 3u);
    h.press(ImGuiKey_UpArrow);
    EXPECT_EQ(edit().caret, 0u);
    h.press(ImGuiKey_End);
    EXPECT_EQ(edit().caret, 9u);
}

TEST_F(EditUi, CompositionStaysOutOfTheDocumentUntilCommitted) {
    h.press(ImGuiKey_Enter);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Home);
    h.press(ImGuiKey_RightArrow);
    const std::size_t steps = state.undo_stack.size();
    composition_edit(state.ime.composition, "かんじ", 0, 3);
    h.frames(2);
    EXPECT_EQ(edit().preedit, "かんじ");
    EXPECT_EQ(edit().preedit_segment, 3);
    EXPECT_EQ(box().text, "あいうえお\nか");
    // Committed: the text at the caret, the caret after it.
    composition_clear(state.ime.composition);
    h.type("漢字");
    EXPECT_EQ(box().text, "あ漢字いうえお\nか");
    EXPECT_EQ(edit().caret, 9u);
    EXPECT_TRUE(edit().preedit.empty());
    h.press(ImGuiKey_Escape);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
}

TEST_F(EditUi, DoubleClickStartsAndAClickOnAFieldEnds) {
    h.click_at(screen(25, 15));
    h.click_at(screen(25, 15));
    ASSERT_TRUE(editing(edit()));
    EXPECT_EQ(edit().caret, 3u);
    h.type("z");
    EXPECT_EQ(box().text, "あzいうえお\nか");
    // A button (the zoom) leaves editing going.
    click("100%");
    EXPECT_TRUE(editing(edit()));
    // The properties panel shows the text and takes the keyboard when clicked.
    h.frame();
    ASSERT_TRUE(shown("##text"));
    click("##text");
    EXPECT_FALSE(editing(edit()));
    EXPECT_EQ(state.undo_stack.size(), 1u);
    h.type("!");
    EXPECT_EQ(box().text.back(), '!');
}

TEST_F(EditUi, APressOutsideEndsEditingAndItsDragIsAStepOfItsOwn) {
    Shape sq;
    sq.fill = Rgba{200, 80, 40, 255};
    state.document.pages[0].objs.push_back(Obj{2, R{300, 100, 60, 60}, sq});
    h.frame();
    h.press(ImGuiKey_Enter);
    h.type("x");
    // Press on the square and drag it at once: editing ends, the square moves.
    drag_at(screen(230, 30), screen(260, 60));
    EXPECT_FALSE(editing(edit()));
    const R moved = state.document.pages[0].objs[1].rect;
    EXPECT_NE(moved, (R{300, 100, 60, 60}));
    ASSERT_EQ(state.undo_stack.size(), 2u);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(state.document.pages[0].objs[1].rect, (R{300, 100, 60, 60}));
    EXPECT_EQ(box().text, "あいうえお\nかx");
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(box().text, "あいうえお\nか");
}

TEST_F(EditUi, LockedBoxesAreNotEditedAndShortcutsKeepWorking) {
    state.document.pages[0].objs[0].lock = LockState::Locked;
    h.press(ImGuiKey_Enter);
    EXPECT_FALSE(editing(edit()));
    state.document.pages[0].objs[0].lock = LockState::Free;
    h.press(ImGuiKey_Enter);
    ASSERT_TRUE(editing(edit()));
    h.type("x");
    // Ctrl+S saves while editing (here the save dialog is cancelled).
    h.press(ImGuiMod_Ctrl | ImGuiKey_S);
    EXPECT_EQ(script.asked.size(), 1u);
    EXPECT_TRUE(editing(edit()));
    // Another selection (a new box) ends it.
    click("🔤 テキスト追加");
    EXPECT_FALSE(editing(edit()));
    EXPECT_EQ(box().text, "あいうえお\nかx");
}

}  // namespace

namespace {

using namespace hm;
using hm::test_app::Ui;

TEST_F(Ui, CompositionInAFieldIsShownThereAndNeverWrittenUntilCommitted) {
    click("🔤 テキスト追加");
    h.frame();
    click("##text");
    h.press(ImGuiKey_Home);
    const ImVec2 caret = ImGui::GetCurrentContext()->PlatformImeData.InputPos;
    // As the window does: the composition drawn after the frame's widgets.
    h.set_ui([this] {
        update_frame(state, fonts);
        draw_composition(state.ime.composition, state.text_field);
    });
    composition_edit(state.ime.composition, "さくら", 1, 2);
    h.frame();
    EXPECT_EQ(state.text_field.id, ImGui::GetActiveID());
    EXPECT_TRUE(state.text_field.multiline);
    // The input method's window moves to the segment (after さ).
    EXPECT_GT(ImGui::GetCurrentContext()->PlatformImeData.InputPos.x, caret.x + 5);
    const TextBox& t = std::get<TextBox>(state.document.pages[0].objs[0].kind);
    EXPECT_EQ(t.text, "ここに文字を入力");
    const std::size_t steps = state.undo_stack.size();
    composition_clear(state.ime.composition);
    h.type("桜");
    EXPECT_EQ(t.text, "桜ここに文字を入力");
    EXPECT_EQ(state.undo_stack.size(), steps);  // one session, recorded when the field lets go
}

}  // namespace
