// Every change one undo step, through the real per-frame update: canvas
// gestures, field sessions, checkboxes, the colour picker; no step for no
// change; and the question before a modified document is replaced.
#include <gtest/gtest.h>

#include "app/commands.h"
#include "canvas/geometry.h"
#include "support/test_support.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
using hm::test_app::Ui;
using hm::test_support::TempDir;

class EditHistory : public Ui {
protected:
    const Obj& obj(std::size_t i = 0) const { return state.document.pages.at(state.current_page).objs.at(i); }
    // The screen point of a page point, from the canvas item of the last frame.
    ImVec2 on_page(float x, float y) const {
        auto c = h.find("##canvas");
        const Page& p = state.document.pages.at(state.current_page);
        const float z = state.canvas.zoom;
        return ImVec2(c->center().x + state.canvas.pan.x + (x - p.w / 2) * z,
                      c->center().y + state.canvas.pan.y + (y - p.h / 2) * z);
    }
};

TEST_F(EditHistory, ACanvasDragIsOneStepAndAClickNone) {
    insert_shape(state, ShapeKind::Rect);
    state.canvas.snap_to_grid = false;
    h.frames(2);
    const std::size_t steps = state.undo_stack.size();
    const R start = obj().rect;
    const ImVec2 grab = on_page(start.x + 20, start.y + 20);
    h.click_at(grab);
    EXPECT_EQ(state.undo_stack.size(), steps);
    drag_at(grab, ImVec2(grab.x + 60, grab.y + 30));
    EXPECT_NE(obj().rect, start);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(obj().rect, start);
    // A drag that comes back where it began changed nothing: no step.
    ImGuiIO& io = h.io();
    io.AddMousePosEvent(grab.x, grab.y);
    h.frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    h.frame();
    for (float dx : {20.0f, 60.0f, 20.0f, 0.0f}) {
        io.AddMousePosEvent(grab.x + dx, grab.y);
        h.frame();
    }
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    h.frames(2);
    EXPECT_EQ(obj().rect, start);
    EXPECT_EQ(state.undo_stack.size(), steps);
}

// Turning with the rotation handle, however many frames it takes, is one
// step; undo puts the object back upright.
TEST_F(EditHistory, ATurnWithTheHandleIsOneStep) {
    insert_shape(state, ShapeKind::Rect);
    h.frames(2);
    const std::size_t steps = state.undo_stack.size();
    const R r = obj().rect;
    const ImVec2 top = on_page(r.x + r.w / 2, r.y);
    const ImVec2 grab(top.x, top.y - ROTATE_HANDLE_OFFSET);
    const ImVec2 centre = on_page(r.x + r.w / 2, r.y + r.h / 2);
    const float reach = centre.y - grab.y;
    drag_at(grab, ImVec2(centre.x + reach, centre.y), 12);
    EXPECT_NEAR(obj().rotation, 90, 2);
    EXPECT_EQ(obj().rect, r);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(obj().rotation, 0);
}

TEST_F(EditHistory, AFieldSessionIsOneStep) {
    insert_shape(state, ShapeKind::Rect);
    h.frames(2);
    const std::size_t steps = state.undo_stack.size();
    const float w = obj().rect.w;
    const ImVec2 field = centre_of("##幅:");
    drag_at(field, ImVec2(field.x + 60, field.y), 12);  // many frames, many changes
    EXPECT_GT(obj().rect.w, w + 20);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    // Clicked without a change: no step.
    h.click_at(centre_of("##高さ:"));
    h.frames(2);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    // A checkbox is a step of its own.
    click("枠線");
    EXPECT_FALSE(std::get<Shape>(obj().kind).stroke);
    EXPECT_EQ(state.undo_stack.size(), steps + 2);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_TRUE(std::get<Shape>(obj().kind).stroke);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(obj().rect.w, w);
}

TEST_F(EditHistory, TypingIntoAFieldThenUndoRestoresTheValue) {
    insert_text_box(state);
    h.frames(2);
    click("##text");
    h.type("ABC");
    h.press(ImGuiKey_Backspace);
    // Still typing: the session goes on; the step comes when it ends.
    const std::size_t steps = state.undo_stack.size();
    h.click_at(on_page(5, 5));  // away from the field: it lets go
    h.frames(2);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    undo(state);
    EXPECT_EQ(std::get<TextBox>(obj().kind).text, "ここに文字を入力");
}

TEST_F(EditHistory, AColourPickerLeftOpenIsOneStep) {
    insert_shape(state, ShapeKind::Rect);
    h.frames(2);
    const std::size_t steps = state.undo_stack.size();
    const Rgba before = *std::get<Shape>(obj().kind).fill;
    // The fill's swatch is on the row below its checkbox, after "色:".
    const auto check = h.find("塗りつぶし");
    ASSERT_TRUE(check);
    const ImGuiStyle& st = ImGui::GetStyle();
    const ImVec2 swatch(check->min.x + ImGui::CalcTextSize("色:").x + st.ItemSpacing.x + ImGui::GetFrameHeight() / 2,
                        check->max.y + st.ItemSpacing.y + ImGui::GetFrameHeight() / 2);
    h.click_at(swatch);
    h.frames(2);
    ASSERT_EQ(state.undo_stack.size(), steps);
    // The picker's square of shades sits at the popup's top-left.
    click("その他の色…");  // the full picker, behind the swatches
    std::optional<hm::ui_probe::Item> popup;
    for (const std::string& l : h.labels())
        if (l.rfind("##Popup_", 0) == 0) popup = h.find(l);
    ASSERT_TRUE(popup);
    const ImVec2 sv(popup->min.x + st.WindowPadding.x + 40, popup->min.y + st.WindowPadding.y + 40);
    drag_at(sv, ImVec2(sv.x + 30, sv.y + 20), 6);
    drag_at(ImVec2(sv.x + 10, sv.y + 50), ImVec2(sv.x + 20, sv.y + 60), 6);
    EXPECT_NE(*std::get<Shape>(obj().kind).fill, before);
    EXPECT_EQ(state.undo_stack.size(), steps);  // still open
    h.click_at(ImVec2(760, 15));  // an empty part of the ribbon: the picker closes
    h.frames(2);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    undo(state);
    EXPECT_EQ(*std::get<Shape>(obj().kind).fill, before);
}

// Each command that puts another document in place asks first when there
// are unsaved changes; the three answers on each.
TEST_F(EditHistory, ReplacingAModifiedDocumentAsksFirst) {
    struct Command {
        const char* tab;
        const char* button;
        bool asks_for_a_file;
    };
    const Command commands[] = {{"📁 ファイル", "📄 新規作成", false},
                                {"📁 ファイル", "📂 開く (.hmly)...", true},
                                {"➕ 挿入", "📑 PDFを開いて書き足す...", true},
                                {"➕ 挿入", "📘 MS Publisher文書 (.pub) をインポート...", true},
                                {"➕ 挿入", "📥 Publisher を編集可能に読み込む", true},
                                {"➕ 挿入", "🎉 テンプレートから選ぶ...", false}};
    TempDir dir("hm_ui_replace_");
    for (const Command& c : commands) {
        SCOPED_TRACE(c.button);
        auto run = [&] {
            click(c.tab);
            click(c.button);
            if (std::string(c.button) == "🎉 テンプレートから選ぶ...") click("このテンプレートを使う");
        };
        // Unmodified: no question.
        state = hm::test_app::scripted_state(script);
        script.asked.clear();
        script.answers.clear();
        insert_text_box(state);
        state.changed = false;
        run();
        EXPECT_FALSE(shown("保存しない"));
        EXPECT_EQ(script.asked.size(), c.asks_for_a_file ? 1u : 0u);
        state.show_template_picker = false;

        // キャンセル: nothing happens.
        insert_text_box(state);
        const std::size_t objs = state.document.pages[0].objs.size();
        script.asked.clear();
        run();
        h.frames(2);
        ASSERT_TRUE(shown("保存しない"));
        click("キャンセル");
        EXPECT_TRUE(script.asked.empty());
        EXPECT_EQ(state.document.pages[0].objs.size(), objs);
        EXPECT_TRUE(state.changed);

        // 保存しない: the command goes on (its file dialog is cancelled).
        run();
        click("保存しない");
        if (c.asks_for_a_file) {
            ASSERT_EQ(script.asked.size(), 1u);
            EXPECT_EQ(state.document.pages[0].objs.size(), objs);
        } else {
            EXPECT_TRUE(state.document.pages[0].objs.empty());
            undo(state);  // the work is in the history
            EXPECT_EQ(state.document.pages[0].objs.size(), objs);
            state.changed = true;
        }
        state.show_template_picker = false;

        // 保存: saved first, then the command goes on.
        script.asked.clear();
        script.answers = {dir / "saved.hmly"};
        run();
        click("保存");
        EXPECT_TRUE(std::filesystem::exists(dir / "saved.hmly"));
        std::filesystem::remove(dir / "saved.hmly");
        EXPECT_EQ(script.asked.size(), c.asks_for_a_file ? 2u : 1u);
        if (!c.asks_for_a_file) {
            EXPECT_TRUE(state.document.pages[0].objs.empty());
        }
        EXPECT_FALSE(shown("保存しない"));
        state.show_template_picker = false;
    }
}

}  // namespace
