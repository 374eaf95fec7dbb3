// The command table through the real per-frame update: its keys, its
// tooltips, the page's right-click menu and the list of shortcuts.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <set>
#include <string>

#include "app/commands_table.h"
#include "support/test_support.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
using hm::test_app::Ui;
using hm::test_support::TempDir;

// Drives the commands by key, ribbon button and menu entry, and reads what they did from the
// application state. The helpers queue mouse input and run frames, because an event takes effect
// only when a frame processes it. File dialogs are answered from the script: answers are queued
// before the key or click that needs them, and the list of dialogs asked shows whether one was
// opened at all. Tooltips and lists that are only drawn are checked through the text captured from
// a single frame.
class Commands : public Ui {
protected:
    // Every text drawn in one frame (tooltips and menus included).
    std::string frame_text() {
        std::string text;
        h.set_ui([&] {
            // Starts ImGui's text log, which collects the text of the widgets drawn until
            // LogFinish. The buffer is copied out first because LogFinish clears it.
            ImGui::LogToBuffer();
            update_frame(state, fonts);
            text = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        h.frame();
        // The temporary callback holds a reference to the local text, so the usual one has to be
        // back in place before this function returns.
        h.set_ui([this] { update_frame(state, fonts); });
        return text;
    }
    ImVec2 canvas_centre() {
        // The page sits at the middle of the canvas, shifted by the pan in screen pixels, so this
        // is the page's centre and not just the canvas item's.
        auto c = h.find("##canvas");
        EXPECT_TRUE(c) << "no canvas";
        return c ? ImVec2(c->center().x + state.canvas.pan.x, c->center().y + state.canvas.pan.y) : ImVec2();
    }
    // A point on the page `dy` page points above its centre.
    ImVec2 page_point(float dy) {
        const ImVec2 c = canvas_centre();
        // Page points become pixels through the zoom. The distance is subtracted because screen y
        // grows downwards.
        return ImVec2(c.x, c.y - dy * state.canvas.zoom);
    }
    void right_click(ImVec2 at) {
        ImGuiIO& io = h.io();
        // Move, press and release each get a frame of their own, so the item under the pointer is
        // already hovered when the button goes down. The two frames at the end let the menu
        // appear.
        io.AddMousePosEvent(at.x, at.y);
        h.frame();
        io.AddMouseButtonEvent(ImGuiMouseButton_Right, true);
        h.frame();
        io.AddMouseButtonEvent(ImGuiMouseButton_Right, false);
        h.frames(2);
    }
    // The suffix tells a menu entry from the ribbon button with the same label, such as "⧉ 複製".
    bool in_menu(const std::string& entry) const { return h.find(entry + "##menu").has_value(); }
    void click_menu(const std::string& entry) { click((entry + "##menu").c_str()); }
    // Moves the pointer once and then leaves it still for the given frames; the tooltip needs that
    // rest. A label that is not found ends only this helper, with the failure recorded.
    void hover(const char* label, int frames) {
        auto item = h.find(label);
        ASSERT_TRUE(item) << label;
        h.io().AddMousePosEvent(item->center().x, item->center().y);
        h.frames(frames);
    }
};

TEST(CommandTable, EachCommandOnceWithItsKeysAndTooltip) {
    std::set<int> ids;
    std::set<std::string> chords;
    for (const Command& c : commands()) {
        // insert() reports false for an id already seen, so a command listed twice fails here.
        EXPECT_TRUE(ids.insert(static_cast<int>(c.id)).second) << c.label;
        // Compares addresses: the lookup has to return the table's own entry, not a copy or
        // another command.
        EXPECT_EQ(&command(c.id), &c);
        EXPECT_NE(c.run, nullptr) << c.label;
        // No key is given to two commands.
        for (ImGuiKeyChord k : c.keys) EXPECT_TRUE(chords.insert(chord_text(k)).second) << chord_text(k);
    }
    // PageSettings is taken as the last id. As the ids are distinct, a count of its value plus one
    // means that no command lacks an entry; a command added after it needs this line changed.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(Cmd::PageSettings) + 1);
    // A command with several keys shows just one here: zooming in also answers to the keypad's
    // plus, yet its tooltip says "Ctrl+=". One without keys, such as BringToFront, has no brackets
    // at all.
    const std::pair<Cmd, const char*> tips[] = {
        {Cmd::Duplicate, "複製 (Ctrl+D)"},          {Cmd::SaveAs, "名前を付けて保存 (Ctrl+Shift+S)"},
        {Cmd::Delete, "削除 (Delete)"},             {Cmd::ZoomIn, "拡大 (Ctrl+=)"},
        {Cmd::ZoomOut, "縮小 (Ctrl+-)"},            {Cmd::Shortcuts, "ショートカットキー一覧 (F1)"},
        {Cmd::CopyFormat, "書式のコピー (Ctrl+Shift+C)"}, {Cmd::BringToFront, "最前面へ"},
    };
    for (const auto& [id, tip] : tips) EXPECT_EQ(tooltip_text(command(id)), tip);
    EXPECT_EQ(button_label(command(Cmd::Duplicate)), "⧉ 複製");
    // The second argument replaces the label but keeps the command's icon.
    EXPECT_EQ(button_label(command(Cmd::Open), "開く (.hmly)..."), "📂 開く (.hmly)...");
}

TEST_F(Commands, RibbonButtonsShowTheTablesTooltipAfterAPause) {
    // The new box is selected, which enables the buttons that act on a selection.
    insert_text_box(state);
    h.frames(2);
    const std::pair<const char*, const char*> cases[] = {
        {"⧉ 複製", "複製 (Ctrl+D)"},
        {"⟲ 元に戻す", "元に戻す (Ctrl+Z)"},
        {"💾 保存", "上書き保存 (Ctrl+S)"},
        {"⬆️ 最前面へ", "最前面へ"},
    };
    for (const auto& [button, tip] : cases) {
        // The short hover brings the pointer onto the new button; the long one then rests there
        // until the tooltip's delay is over.
        hover(button, 2);
        hover(button, 60);
        EXPECT_NE(frame_text().find(tip), std::string::npos) << button;
    }
    // A greyed button says what it is and its key too.
    state.selection.clear();
    h.frames(2);
    hover("⧉ 複製", 60);
    EXPECT_NE(frame_text().find("複製 (Ctrl+D)"), std::string::npos);
    // The File tab's buttons as well.
    click("📁 ファイル");
    hover("💾 名前を付けて保存...", 60);
    EXPECT_NE(frame_text().find("名前を付けて保存 (Ctrl+Shift+S)"), std::string::npos);
}

TEST_F(Commands, TheQuickSaveButtonIsOnEveryTab) {
    TempDir dir;
    for (const char* tab : {"🏠 ホーム", "➕ 挿入", "📐 ページデザイン", "📁 ファイル"}) {
        click(tab);
        EXPECT_TRUE(shown("💾 保存")) << tab;
    }
    auto save = h.find("💾 保存"), undo = h.find("⟲ 元に戻す");
    ASSERT_TRUE(save && undo);
    EXPECT_LT(save->max.x, undo->min.x);
    insert_text_box(state);
    mark_changed(state);
    // The answer has no extension. Saving adds ".hmly", as the check on the file shows.
    script.answers.push_back(dir.path / "quick");
    click("💾 保存");
    EXPECT_TRUE(std::filesystem::exists(dir.path / "quick.hmly"));
    EXPECT_FALSE(state.changed);
}

TEST_F(Commands, FileKeysAskAsTheButtonsDo) {
    TempDir dir;
    insert_text_box(state);
    mark_changed(state);
    // Ctrl+N with unsaved work asks first; 保存しない makes the new document.
    h.press(ImGuiMod_Ctrl | ImGuiKey_N);
    EXPECT_EQ(state.prompt.stage, PromptStage::Asking);
    click("保存しない");
    EXPECT_TRUE(state.document.pages[0].objs.empty());
    // Ctrl+O asks for a package; cancelled, nothing changes.
    h.press(ImGuiMod_Ctrl | ImGuiKey_O);
    // Exactly one dialog so far, so Ctrl+N opened none. No answer is queued for this one, which
    // counts as cancelling.
    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_EQ(script.asked.back().first, package_filter().name);
    // Ctrl+Shift+S always asks for a name; Ctrl+S then saves there.
    insert_text_box(state);
    script.answers.push_back(dir.path / "a");
    h.press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S);
    ASSERT_EQ(script.asked.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "a.hmly"));
    insert_shape(state, ShapeKind::Rect);
    mark_changed(state);
    h.press(ImGuiMod_Ctrl | ImGuiKey_S);
    // Still two: the path chosen for "a" is remembered, so Ctrl+S writes there without asking.
    EXPECT_EQ(script.asked.size(), 2u);
    EXPECT_FALSE(state.changed);
    script.answers.push_back(dir.path / "b");
    h.press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S);
    EXPECT_EQ(script.asked.size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "b.hmly"));
    // Ctrl+P: the print preview, whose "印刷する..." asks the system's print
    // dialog with the document's title.
    std::string asked_title;
    // Stands in for the system's print dialog. It notes the title it is given and returns no
    // choice, as a cancelled dialog does.
    state.dialogs.print = [&](const std::string& title, std::size_t) -> std::optional<PrintChoice> {
        asked_title = title;
        return std::nullopt;  // cancelled
    };
    h.press(ImGuiMod_Ctrl | ImGuiKey_P);
    EXPECT_TRUE(state.print_preview.open);
    // The key opens only the preview; the dialog must wait for the button inside it.
    EXPECT_TRUE(asked_title.empty());
    h.frames(2);
    ASSERT_TRUE(h.click("印刷する..."));
    EXPECT_EQ(asked_title, state.document.title);
    EXPECT_FALSE(state.print_check.has_value());
    ASSERT_TRUE(h.click("閉じる"));
    // Ctrl+Q ends at once when everything is saved.
    h.frames(2);
    // The last edit was saved as "b", and neither the preview nor the cancelled print counts as a
    // change, so no question comes up.
    h.press(ImGuiMod_Ctrl | ImGuiKey_Q);
    EXPECT_EQ(state.close, CloseRequest::Confirmed);
}

TEST_F(Commands, QuitWithUnsavedWorkAsks) {
    insert_text_box(state);
    mark_changed(state);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Q);
    EXPECT_EQ(state.close, CloseRequest::Asking);
}

TEST_F(Commands, ZoomKeys) {
    state.canvas.zoom = 1.0f;
    // A pan other than zero is needed to see the centring: at zoom 1.1 the 100 becomes 110. With
    // no pan it would stay zero either way.
    state.canvas.pan = Vec2{100, 50};
    h.press(ImGuiMod_Ctrl | ImGuiKey_Equal);
    EXPECT_FLOAT_EQ(state.canvas.zoom, 1.1f);
    // About the canvas centre: the pan grows with the zoom.
    EXPECT_FLOAT_EQ(state.canvas.pan.x, 110.0f);
    h.press(ImGuiMod_Ctrl | ImGuiKey_KeypadAdd);
    EXPECT_FLOAT_EQ(state.canvas.zoom, 1.1f * 1.1f);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Minus);
    // Zooming out multiplies by 0.909, which is not the exact inverse of 1.1: 1.21 becomes
    // 1.09989, not 1.1.
    EXPECT_NEAR(state.canvas.zoom, 1.1f * 1.1f * 0.909f, 1e-5);
    h.press(ImGuiMod_Ctrl | ImGuiKey_1);
    EXPECT_EQ(state.canvas.zoom, 1.0f);
    EXPECT_EQ(state.canvas.pan, Vec2{});
    state.canvas.zoom = 3.0f;
    h.press(ImGuiMod_Ctrl | ImGuiKey_0);
    EXPECT_LT(state.canvas.zoom, 1.0f);  // the whole A4 page in an 800-high window
    // Never past the limits.
    for (int i = 0; i < 60; ++i) h.press(ImGuiMod_Ctrl | ImGuiKey_Minus);
    EXPECT_FLOAT_EQ(state.canvas.zoom, ZOOM_MIN);
    // None of them is an edit.
    EXPECT_TRUE(state.undo_stack.empty());
}

TEST_F(Commands, ClipboardKeysAreLeftToATextField) {
    insert_text_box(state);
    h.frames(2);
    // Puts the keyboard focus in the text field. The box stays selected, so the keys below would
    // have something to act on if the field did not hold them back.
    click("##text");
    const std::size_t before = state.document.pages[0].objs.size();
    h.press(ImGuiMod_Ctrl | ImGuiKey_D);
    h.press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_C);
    EXPECT_EQ(state.document.pages[0].objs.size(), before);
    EXPECT_FALSE(state.format_clip);
    // The view's keys still act.
    const float zoom = state.canvas.zoom;
    h.press(ImGuiMod_Ctrl | ImGuiKey_Equal);
    EXPECT_GT(state.canvas.zoom, zoom);
}

TEST_F(Commands, F1ListsEveryKeyOfTheTable) {
    h.press(ImGuiKey_F1);
    EXPECT_TRUE(state.show_shortcuts);
    h.frames(2);
    const std::string text = frame_text();
    for (const Command& c : commands()) {
        // Commands without a key have no place in the list, so they are not looked for.
        if (c.keys.empty()) continue;
        EXPECT_NE(text.find(c.label), std::string::npos) << c.label;
        EXPECT_NE(text.find(shortcut_text(c)), std::string::npos) << c.label;
    }
    // Unlike a tooltip, the list gives all the keys of a command, joined by " / ".
    EXPECT_NE(text.find("Ctrl+Y / Ctrl+Shift+Z"), std::string::npos);
    click("閉じる");
    EXPECT_FALSE(state.show_shortcuts);
}

TEST_F(Commands, RightClickOnAnObjectOffersItsCommands) {
    insert_text_box(state);  // id 1, at the page's centre
    insert_shape(state, ShapeKind::Rect);  // id 2, over it
    state.selection.clear();
    h.frames(2);
    // Nothing is selected beforehand, so the selection checked next can only come from the right
    // click.
    right_click(canvas_centre());
    // The object under the pointer is selected for the menu.
    EXPECT_EQ(state.selection, Selection{2});
    for (const char* l : {"✂️ 切り取り", "📋 コピー", "📌 貼り付け", "⧉ 複製", "🗑️ 削除", "⬆️ 最前面へ", "🔼 前面へ",
                          "🔽 背面へ", "⬇️ 最背面へ", "🔒 ロック", "プロパティ"})
        EXPECT_TRUE(in_menu(l)) << l;
    // Format copy is offered for text boxes only.
    EXPECT_FALSE(in_menu("🖌️ 書式のコピー"));
    EXPECT_NE(frame_text().find("Ctrl+D"), std::string::npos);  // the keys beside the entries

    // Each entry from the same page: the text box (id 1) under the shape
    // (id 2), which covers the middle; the box alone 80 pt right of it.
    const Document base = state.document;
    // One round of the loop below: before() prepares the state, the click lands `right` page
    // points from the centre, and done() judges the result.
    struct Case {
        const char* entry;
        float right;  // page points right of the centre
        std::function<void(AppState&)> before;
        std::function<bool(const AppState&)> done;
    };
    // The explicit return type keeps this a reference into the state instead of a copy of the
    // objects.
    const auto objs = [](const AppState& s) -> const std::vector<Obj>& { return s.document.pages[0].objs; };
    const auto nothing = [](AppState&) {};
    // The list runs from back to front, so the text box starts at index 0 and the shape at 1. The
    // box is 200 pt wide and the shape 120, reaching 100 and 60 pt from the centre, so 80 hits the
    // box alone. Moving the shape back puts id 2 at index 0; moving the box forward puts id 1 at
    // index 1.
    const Case cases[] = {
        {"⧉ 複製", 0, nothing, [&](const AppState& s) { return objs(s).size() == 3 && s.selection == Selection{3}; }},
        {"⬇️ 最背面へ", 0, nothing, [&](const AppState& s) { return objs(s)[0].id == 2; }},
        {"🔽 背面へ", 0, nothing, [&](const AppState& s) { return objs(s)[0].id == 2; }},
        {"⬆️ 最前面へ", 80, nothing, [&](const AppState& s) { return objs(s)[1].id == 1; }},
        {"🔼 前面へ", 80, nothing, [&](const AppState& s) { return objs(s)[1].id == 1; }},
        {"🔒 ロック", 0, nothing, [&](const AppState& s) { return objs(s)[1].lock == LockState::Locked; }},
        {"🔒 ロックを解除", 0, [](AppState& s) { s.document.pages[0].objs[1].lock = LockState::Locked; },
         [&](const AppState& s) { return objs(s)[1].lock == LockState::Free; }},
        {"📋 コピー", 80, nothing, [&](const AppState& s) { return s.clip && s.clip->objs[0].id == 1; }},
        {"✂️ 切り取り", 0, nothing,
         [&](const AppState& s) { return objs(s).size() == 1 && s.clip && s.clip->objs[0].id == 2; }},
        {"📌 貼り付け", 0, [](AppState& s) { s.selection = {1}; copy_selection(s); },
         [&](const AppState& s) { return objs(s).size() == 3; }},
        {"🗑️ 削除", 80, nothing, [&](const AppState& s) { return objs(s).size() == 1 && objs(s)[0].id == 2; }},
        {"プロパティ", 0, nothing,
         [&](const AppState&) {
             // This entry changes nothing in the document; it moves the focus to the properties
             // panel. The name is searched for a part because ImGui puts the parent's name before
             // a child window's.
             const ImGuiWindow* w = ImGui::GetCurrentContext()->NavWindow;
             return w && std::string(w->Name).find("##properties") != std::string::npos;
         }},
    };
    for (const Case& c : cases) {
        // Each case starts from the same objects and ids, which is why the copy made by 複製 can be
        // expected as id 3. The clipboard is not reset: the cut looks for id 2, which the id 1
        // left by the copy before it cannot satisfy.
        state.document = base;
        state.selection.clear();
        c.before(state);
        h.frames(2);
        const ImVec2 at = canvas_centre();
        // The offset is in page points and needs the zoom to become pixels.
        right_click(ImVec2(at.x + c.right * state.canvas.zoom, at.y));
        ASSERT_TRUE(in_menu(c.entry)) << c.entry;
        click_menu(c.entry);
        EXPECT_TRUE(c.done(state)) << c.entry << " " << state.status;
        EXPECT_FALSE(in_menu(c.entry)) << "the menu closes: " << c.entry;
        h.press(ImGuiKey_Escape);
    }
}

TEST_F(Commands, RightClickOnATextBoxCopiesAndPastesItsFormat) {
    insert_text_box(state);
    // Set directly in the model, so this size can be recognised in the copied format.
    std::get<TextBox>(state.document.pages[0].objs[0].kind).size = 30;
    state.selection.clear();
    h.frames(2);
    right_click(canvas_centre());
    click_menu("🖌️ 書式のコピー");
    ASSERT_TRUE(state.format_clip);
    EXPECT_EQ(state.format_clip->size, 30);
}

TEST_F(Commands, RightClickOnTheEmptyPage) {
    insert_text_box(state);
    insert_shape(state, ShapeKind::Ellipse);
    h.frames(2);
    // Near the page's top edge, away from both objects.
    const float up = state.document.pages[0].h / 2 - 20;
    // Half the height less 20 lands 20 pt below the top edge: on A4, about 401 pt above the
    // centre.
    right_click(page_point(up));
    EXPECT_TRUE(state.selection.empty());
    for (const char* l : {"📌 貼り付け", "すべて選択", "ページ設定"}) EXPECT_TRUE(in_menu(l)) << l;
    EXPECT_FALSE(in_menu("⧉ 複製"));
    click_menu("すべて選択");
    EXPECT_EQ(state.selection.size(), 2u);
    // The menu closed with the last choice, so every further entry needs a new right click.
    right_click(page_point(up));
    click_menu("ページ設定");
    EXPECT_EQ(state.ribbon_tab, RibbonTab::PageDesign);
    // Pasting from the empty page's menu.
    state.selection = {1};
    // Copied before the right click, because clicking the empty page clears the selection. The
    // clipboard outlives that, and the paste brings the two objects to three.
    copy_selection(state);
    right_click(page_point(up));
    click_menu("📌 貼り付け");
    EXPECT_EQ(state.document.pages[0].objs.size(), 3u);
    // Escape closes the menu without acting.
    right_click(page_point(up));
    ASSERT_TRUE(in_menu("すべて選択"));
    h.press(ImGuiKey_Escape);
    EXPECT_FALSE(in_menu("すべて選択"));
}

}  // namespace
