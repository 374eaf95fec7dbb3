// The real per-frame update, headless, driven through the labels a user sees.
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/commands_table.h"
#include "app/frame.h"
#include "app/properties.h"
#include "app_fixture.h"
#include "ui_fixture.h"
#include "support/test_support.h"
#include "support/ui_harness.h"
#include "templates/templates.h"
#include "pdf_render/tiny_pdf.h"

#include <chrono>
#include <thread>

namespace {

using namespace hm;
using hm::test_app::DialogScript;
using hm::test_app::scripted_state;
using hm::test_support::TempDir;
using hm::test_support::UiHarness;
using hm::test_app::Ui;

// Labels are looked up in what the last frame drew, so each tab has to be clicked before its row
// can be checked; the first list is there without any tab click.
TEST_F(Ui, EveryLabelOfTheRibbonIsThere) {
    for (const char* l : {"🏠 ホーム", "➕ 挿入", "📐 ページデザイン", "📁 ファイル", "⟲ 元に戻す", "⟳ やり直し",
                          "ℹ️ バージョン情報", "🔤 テキスト追加", "⬜ 四角形", "🔲 角丸四角形", "⚪ 楕円", "📏 直線",
                          "⬆️ 最前面へ", "⬇️ 最背面へ", "🗑️ 削除", "📐 グリッドスナップ", "➕ ページ追加", "100%"})
        EXPECT_TRUE(shown(l)) << l;
    // Read left to right, the history buttons sit at the right edge.
    auto undo = h.find("⟲ 元に戻す"), redo = h.find("⟳ やり直し"), about = h.find("ℹ️ バージョン情報");
    EXPECT_LT(undo->min.x, redo->min.x);
    EXPECT_LT(redo->min.x, about->min.x);
    EXPECT_GT(about->max.x, 1200);
    EXPECT_FALSE(shown("🗑️ ページ削除"));  // one page only
    click("➕ ページ追加");
    EXPECT_TRUE(shown("🗑️ ページ削除"));

    click("➕ 挿入");
    for (const char* l : {"🎉 テンプレートから選ぶ...", "🖼️ 画像を挿入...", "📑 PDFを開いて書き足す...",
                          "📘 MS Publisher文書 (.pub) をインポート..."})
        EXPECT_TRUE(shown(l)) << l;
    click("📁 ファイル");
    for (const char* l : {"📄 新規作成", "📂 開く (.hmly)...", "💾 上書き保存", "💾 名前を付けて保存...",
                          "📕 PDFとして書き出し..."})
        EXPECT_TRUE(shown(l)) << l;
    // The open tab is kept in the state, so the click shows there as well as in the row it brings
    // up.
    EXPECT_EQ(state.ribbon_tab, RibbonTab::File);
}

TEST_F(Ui, TextButtonAddsTheCentredBoxAndThePanelShowsIt) {
    click("🔤 テキスト追加");
    const Page& page = state.document.pages[0];
    ASSERT_EQ(page.objs.size(), 1u);
    EXPECT_EQ(page.objs[0].id, 1u);
    // The 200 × 50 box sits in the middle of an A4 page in points: 2 × 197.63782 + 200 = 595.27564
    // across (210 mm) and 2 × 395.9449 + 50 = 841.8898 down (297 mm).
    EXPECT_EQ(page.objs[0].rect, (R{197.63782f, 395.9449f, 200, 50}));
    EXPECT_EQ(state.selection, Selection{1});
    EXPECT_EQ(state.status, "テキストボックスを追加しました。");
    h.frame();
    EXPECT_TRUE(shown("##text"));
    EXPECT_TRUE(shown("太字 (Bold)"));
    for (const char* l : {"##X:", "##Y:", "##幅:", "##高さ:", "##サイズ:"}) EXPECT_TRUE(shown(l)) << l;
    // Showing a value outside a field's range does not rewrite it.
    insert_line(state);
    // Two frames give the panel time to lay out the line's fields; a field that clamped the value
    // it shows would have changed the height of 2 by then.
    h.frames(2);
    EXPECT_EQ(state.document.pages[0].objs[1].rect.h, 2.0f);
}

TEST_F(Ui, ArrangementButtonsDoNothingWithoutASelection) {
    insert_text_box(state);
    state.selection.clear();
    // A marker none of these commands writes: a button that acted would replace it.
    state.status = "before";
    h.frame();
    for (const char* l : {"⬆️ 最前面へ", "⬇️ 最背面へ", "🗑️ 削除"}) click(l);
    h.press(ImGuiKey_Delete);
    EXPECT_EQ(state.document.pages[0].objs.size(), 1u);
    EXPECT_EQ(state.undo_stack.size(), 1u);
    EXPECT_EQ(state.status, "before");
    // Selected, they work, and so does the Delete key.
    state.selection = {1};
    h.frame();
    h.press(ImGuiKey_Delete);
    EXPECT_TRUE(state.document.pages[0].objs.empty());
    EXPECT_EQ(state.status, "オブジェクトを削除しました。");
}

TEST_F(Ui, BackspaceWhileTypingEditsTheTextAndCtrlZStillUndoes) {
    click("🔤 テキスト追加");
    h.frame();
    click("##text");
    h.type("髙橋𠮷😀");
    const TextBox& t = std::get<TextBox>(state.document.pages[0].objs[0].kind);
    EXPECT_EQ(t.text, "ここに文字を入力髙橋𠮷😀");
    EXPECT_TRUE(state.changed);
    // Backspace takes the last character whole: 😀 is four bytes in UTF-8 and goes in one press,
    // leaving 𠮷. Delete at the end of the text finds nothing to remove, and it must not fall
    // through to the canvas and delete the selected box.
    h.press(ImGuiKey_Backspace);
    h.press(ImGuiKey_Delete);
    ASSERT_EQ(state.document.pages[0].objs.size(), 1u);
    EXPECT_EQ(std::get<TextBox>(state.document.pages[0].objs[0].kind).text, "ここに文字を入力髙橋𠮷");
    // The typing is a step of its own, before the insert's.
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    ASSERT_EQ(state.document.pages[0].objs.size(), 1u);
    // Looked up anew after each step, because undo and redo take the box out and put it back, and
    // the reference taken above need not outlive that.
    EXPECT_EQ(std::get<TextBox>(state.document.pages[0].objs[0].kind).text, "ここに文字を入力");
    EXPECT_EQ(state.status, "元に戻しました。");
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_TRUE(state.document.pages[0].objs.empty());
    // Redo goes forward in the order the steps were made: the first press brings back the box with
    // its first text, the second the typing.
    h.press(ImGuiMod_Ctrl | ImGuiKey_Y);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Y);
    ASSERT_EQ(state.document.pages[0].objs.size(), 1u);
    // The field shows the restored document, not its own old copy.
    h.frames(2);
    EXPECT_EQ(std::get<TextBox>(state.document.pages[0].objs[0].kind).text, "ここに文字を入力髙橋𠮷");
    EXPECT_TRUE(state.redo_stack.empty());
}

TEST_F(Ui, ShortcutsRedoBothWaysAndAnEmptyHistoryKeepsTheStatus) {
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(state.status, WELCOME_STATUS);
    for (int i = 0; i < 45; ++i) insert_shape(state, ShapeKind::Rect);
    for (int i = 0; i < 41; ++i) h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    // The history keeps 40 steps: of 45 inserts the oldest 5 can no longer be undone, so 40 undos
    // go from 45 objects down to 5 and the 41st finds nothing. The two redos below then lead to 6
    // and 7.
    EXPECT_EQ(state.document.pages[0].objs.size(), 5u);
    h.press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Z);
    EXPECT_EQ(state.document.pages[0].objs.size(), 6u);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Y);
    EXPECT_EQ(state.document.pages[0].objs.size(), 7u);
    EXPECT_EQ(state.status, "やり直しました。");
}

TEST_F(Ui, PaperSizesAndOrientationFromTheRibbon) {
    click("📐 ページデザイン");
    click("A3 (297×420mm)");
    EXPECT_EQ(state.status, "用紙サイズを A3 (297×420mm) に変更しました。");
    // A3 in points is 297 / 25.4 × 72 = 841.89 by 420 / 25.4 × 72 = 1190.55, which round to 842
    // and 1191. Landscape puts the longer side in the width, portrait puts it back.
    EXPECT_EQ(std::lround(state.document.pages[0].h), 1191);
    click("↔️ 横向き");
    EXPECT_EQ(std::lround(state.document.pages[0].w), 1191);
    click("↕️ 縦向き");
    EXPECT_EQ(std::lround(state.document.pages[0].w), 842);
    // No page: the tab's row is empty.
    state.document.pages.clear();
    // These frames run with no page behind current_page, so they also check that the update copes
    // with an empty document.
    h.frames(2);
    EXPECT_FALSE(shown("A4 (210×297mm)"));
    EXPECT_FALSE(shown("↕️ 縦向き"));
}

TEST_F(Ui, ZoomResetAndPageList) {
    state.canvas.zoom = 3;
    state.canvas.pan = Vec2{5, 5};
    click("100%");
    EXPECT_EQ(state.canvas.zoom, 1.0f);
    EXPECT_EQ(state.canvas.pan, Vec2{});
    add_page(state);
    // No object with this id has been inserted; it only gives the page change something to clear.
    state.selection = {1};
    h.frame();
    click("ページ 1");
    // The labels count pages from 1, current_page from 0.
    EXPECT_EQ(state.current_page, 0u);
    EXPECT_TRUE(state.selection.empty());
}

TEST_F(Ui, TemplatePickerCancelAndChoose) {
    click("➕ 挿入");
    click("🎉 テンプレートから選ぶ...");
    EXPECT_TRUE(state.show_template_picker);
    EXPECT_TRUE(shown("このテンプレートを使う"));
    click("キャンセル");
    EXPECT_FALSE(state.show_template_picker);
    EXPECT_TRUE(state.undo_stack.empty());
    EXPECT_EQ(state.status, WELCOME_STATUS);
    // The insert tab is still open after the cancel, so the picker is reached without clicking the
    // tab again.
    click("🎉 テンプレートから選ぶ...");
    click("このテンプレートを使う");  // the first: the blank page
    EXPECT_FALSE(state.show_template_picker);
    EXPECT_EQ(state.status, "📄 白紙 (A4 縦) テンプレートを作成しました！");
    // Choosing a template is one undo step; the cancelled round before it added none.
    EXPECT_EQ(state.undo_stack.size(), 1u);
}

TEST_F(Ui, AboutWindowClosesOnlyWithItsButton) {
    click("ℹ️ バージョン情報");
    EXPECT_TRUE(state.show_about);
    EXPECT_TRUE(shown("閉じる"));
    click("閉じる");
    EXPECT_FALSE(state.show_about);
}

TEST_F(Ui, SaveAndExportThroughTheFileTab) {
    TempDir dir("hm_ui_save_");
    script.answers = {dir / "a.hmly", dir / "a.pdf"};
    click("📁 ファイル");
    click("💾 上書き保存");
    EXPECT_EQ(script.asked.at(0).second, "無題.hmly");
    EXPECT_EQ(state.current_path, dir / "a.hmly");
    click("📕 PDFとして書き出し...");
    // Saved as a.hmly: the export proposes the file's own name.
    EXPECT_EQ(script.asked.at(1).second, "a.pdf");
    EXPECT_EQ(state.status, "PDFを出力しました: " + (dir / "a.pdf").string());
    click("📄 新規作成");
    EXPECT_EQ(state.status, "新規ドキュメントを作成しました。");
    EXPECT_FALSE(state.current_path);
    h.press(ImGuiMod_Ctrl | ImGuiKey_S);  // asks again: the new document has no path
    EXPECT_EQ(script.asked.size(), 3u);
}

TEST_F(Ui, ShapePanelCheckboxesResetTheirColours) {
    insert_shape(state, ShapeKind::Rect);
    h.frames(2);
    EXPECT_FALSE(shown("##角丸半径:"));
    click("枠線");
    // The reference holds while the checkboxes change the shape in place. It is not used after the
    // next insert, which may move the page's objects in memory.
    const Shape& s = std::get<Shape>(state.document.pages[0].objs[0].kind);
    EXPECT_FALSE(s.stroke);
    click("枠線");
    // Unticking drops the stroke altogether, so ticking again sets a fixed default, black and 1.5
    // wide. The fill below works the same way, with an opaque blue.
    EXPECT_EQ(s.stroke, (Stroke{1.5f, Rgba{0, 0, 0, 255}}));
    click("塗りつぶし");
    EXPECT_FALSE(s.fill);
    click("塗りつぶし");
    EXPECT_EQ(s.fill, (Rgba{0, 120, 215, 255}));
    insert_shape(state, ShapeKind::RoundRect);
    h.frames(2);
    EXPECT_TRUE(shown("##角丸半径:"));
}

TEST_F(Ui, ClosingAsksOnlyWithUnsavedChanges) {
    // With nothing changed the request is granted at once, before any frame is drawn.
    request_close(state);
    EXPECT_EQ(state.close, CloseRequest::Confirmed);

    state.close = CloseRequest::None;
    insert_text_box(state);
    request_close(state);
    // The question is drawn by the frame update, and shown() runs no frame of its own as click()
    // does, so it needs frames after the request.
    h.frames(2);
    EXPECT_TRUE(shown("保存しない"));
    click("キャンセル");
    EXPECT_EQ(state.close, CloseRequest::None);
    request_close(state);
    h.frames(2);
    click("保存しない");
    EXPECT_EQ(state.close, CloseRequest::Confirmed);

    // Saving first: a cancelled dialog keeps the window; a save ends it.
    TempDir dir("hm_ui_close_");
    state.close = CloseRequest::None;
    // The first save dialog is cancelled (nullopt), the second gives a path.
    script.answers = {std::nullopt, dir / "c.hmly"};
    request_close(state);
    h.frames(2);
    click("保存");
    EXPECT_EQ(state.close, CloseRequest::None);
    // The cancelled dialog withdrew the close request, so closing has to be asked for again.
    request_close(state);
    h.frames(2);
    click("保存");
    EXPECT_EQ(state.close, CloseRequest::Confirmed);
    EXPECT_TRUE(std::filesystem::exists(dir / "c.hmly"));
}

TEST(PropertiesConversions, ColoursRoundTripAndOpacityShowsWholePercent) {
    for (int a = 0; a < 256; ++a)
        for (Rgba c : {Rgba{255, 0, 0, 0}, Rgba{12, 200, 99, 0}}) {
            c.a = static_cast<std::uint8_t>(a);
            EXPECT_EQ(colour_from_floats(colour_to_floats(c)), c);
        }
    EXPECT_EQ(opacity_percent(0.5f), 50);
    EXPECT_EQ(opacity_percent(0.734f), 73);
    EXPECT_EQ(opacity_percent(-1.0f), 0);
    EXPECT_EQ(opacity_percent(1.7f), 170);
    const FontRegistry& reg = font_registry();
    EXPECT_EQ(font_preview(&reg, "Yu Gothic"), "Yu Gothic → BIZ UDPゴシック で表示");
    EXPECT_EQ(font_preview(&reg, "BIZ UDPGothic"), "BIZ UDPゴシック");
    EXPECT_EQ(font_preview(nullptr, "BIZ UDPGothic"), "BIZ UDPGothic");
}

TEST(UiFontsLoad, TheWindowsFontsCoverEveryLabelAndNoFontStillOpens) {
    UiHarness h;
    UiFonts fonts = load_ui_fonts(linux_ui_font_files());
    ASSERT_NE(fonts.regular, nullptr);
    ASSERT_NE(fonts.bold, fonts.regular);
    // Everything in the regular face, typed characters such as 𠮷 included;
    // the bold one carries the program's own strong labels and headings.
    const char* labels = "🔤 テキスト追加🗑️ 削除⟲⟳ℹ️📕📘📑🖼️🎉📄 Hanamori Layout【挿入】【配置・順序】【用紙サイズ】↕️↔️⬆️⬇️⬜🔲⚪📏";
    for (float size : {9.0f, 16.0f, 96.0f}) {
        EXPECT_TRUE(hm::test_support::missing_glyphs(fonts.regular, size, std::string(labels) + "髙橋𠮷😀").empty());
        EXPECT_TRUE(hm::test_support::missing_glyphs(fonts.bold, size, labels).empty());
        for (const auto& t : template_catalogue())
            EXPECT_TRUE(hm::test_support::missing_glyphs(fonts.bold, size, t.name).empty()) << t.name;
        // Every command's icon and label, wherever it is shown; and the palette's own button.
        for (const Command& c : commands()) {
            const std::string shown = std::string(c.icon ? c.icon : "") + " " + c.label;
            EXPECT_TRUE(hm::test_support::missing_glyphs(fonts.regular, size, shown).empty()) << shown;
        }
        EXPECT_TRUE(hm::test_support::missing_glyphs(fonts.regular, size, "💧 スポイト").empty());
    }
    // Glyphs reaching below the baseline keep ink at every size the window
    // draws: "_" vanished at 16 px under the faces' own hinting.
    for (float size : {11.0f, 12.0f, 16.0f, 17.0f, 18.0f, 21.0f, 28.0f})
        for (ImFont* const* face : {&fonts.regular, &fonts.bold})
            for (ImWchar c : {ImWchar('_'), ImWchar('g'), ImWchar('y'), ImWchar('j'), ImWchar(U'ぱ'), ImWchar(U'グ')}) {
                const ImFontGlyph* g = (*face)->GetFontBaked(size)->FindGlyphNoFallback(c);
                ASSERT_NE(g, nullptr) << size << " " << static_cast<unsigned>(c);
                EXPECT_TRUE(g->Visible) << size << " " << static_cast<unsigned>(c);
                EXPECT_GT(g->Y1 - g->Y0, 0.5f) << size << " " << static_cast<unsigned>(c);
            }
    UiFonts none = load_ui_fonts(UiFontFiles{});
    EXPECT_NE(none.regular, nullptr);
    EXPECT_EQ(none.bold, none.regular);
}

}  // namespace

namespace {

TEST_F(Ui, StartUpFailureShowsTheMessageWindowUntilOkAndTheStatusItem) {
    open_startup_file(state, "/nonexistent/menu.hmly");
    h.frames(2);
    EXPECT_TRUE(shown("お知らせ"));
    // The status bar's whole text is an item "status" for end-to-end tests.
    bool found = false;
    // ImGui does not draw what follows "##", but it is part of the label, so text and fixed tail
    // are compared as one string.
    for (const std::string& l : h.labels())
        if (l == state.status + "##status") found = true;
    EXPECT_TRUE(found) << state.status;
    // Only the beginning is compared, as the reason for the failure follows it.
    EXPECT_TRUE(state.status.starts_with("開けませんでした: /nonexistent/menu.hmly"));
    click("OK");
    EXPECT_FALSE(shown("お知らせ"));
    // OK clears the message, which closes the window; the status bar keeps its text.
    EXPECT_TRUE(state.message.empty());
    EXPECT_TRUE(state.status.starts_with("開けませんでした: "));
}

}  // namespace

namespace {

// A quick chord as the window system reports it while a field has the
// keyboard: the modifiers go down (a frame passes), then the key goes down,
// the modifiers up and the key up, all within one frame.
void quick_tap(UiHarness& h, ImGuiKeyChord chord) {
    ImGuiIO& io = h.io();
    const ImGuiKey key = static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_);
    const bool shift = (chord & ImGuiMod_Shift) != 0;
    // Ctrl is pressed whatever the chord holds; only Shift is read from it, so this helper is for
    // Ctrl chords.
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_LeftCtrl, true);
    if (shift) io.AddKeyEvent(ImGuiMod_Shift, true);
    h.frame();
    io.AddKeyEvent(key, true);
    // Applied in one frame as they come, these would leave the key down with Ctrl already up, and
    // the chord would be missed.
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    io.AddKeyEvent(ImGuiKey_LeftCtrl, false);
    if (shift) io.AddKeyEvent(ImGuiMod_Shift, false);
    io.AddKeyEvent(key, false);
    // ImGui can put off queued key events to later frames, so several pass before the caller looks
    // at the result.
    for (int i = 0; i < 6; ++i) h.frame();
}

TEST_F(Ui, QuickChordsActWhetherOrNotAFieldHasTheKeyboard) {
    click("🔤 テキスト追加");
    h.frame();
    click("##text");
    h.type("abc");
    // Reads the box afresh on each call and returns a copy, since undo and redo may replace the
    // object. If the box itself were undone, at() would throw instead of reading past the end.
    auto text = [&] { return std::get<TextBox>(state.document.pages[0].objs.at(0).kind).text; };
    ASSERT_EQ(text(), "ここに文字を入力abc");
    // The first half of the test means something only while the field holds the keyboard; the
    // check after Escape makes sure of the opposite for the second half.
    ASSERT_TRUE(h.io().WantTextInput);
    quick_tap(h, ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(text(), "ここに文字を入力");
    EXPECT_EQ(state.status, "元に戻しました。");
    quick_tap(h, ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Z);
    EXPECT_EQ(text(), "ここに文字を入力abc");
    quick_tap(h, ImGuiMod_Ctrl | ImGuiKey_Z);
    quick_tap(h, ImGuiMod_Ctrl | ImGuiKey_Y);
    EXPECT_EQ(text(), "ここに文字を入力abc");
    // The field's own chords: select all, then typing replaces the whole text.
    click("##text");
    quick_tap(h, ImGuiMod_Ctrl | ImGuiKey_A);
    h.type("x");
    EXPECT_EQ(text(), "x");
    // Save, with the field still in use: the dialog is asked.
    quick_tap(h, ImGuiMod_Ctrl | ImGuiKey_S);
    EXPECT_EQ(script.asked.size(), 1u);
    // And with nothing in use, on the canvas.
    h.press(ImGuiKey_Escape);
    h.frames(2);
    ASSERT_FALSE(h.io().WantTextInput);
    const std::size_t steps = state.undo_stack.size();
    ASSERT_GT(steps, 0u);
    // An earlier undo wrote the same message, so it is emptied to make sure that this one writes
    // it.
    state.status.clear();
    quick_tap(h, ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(state.undo_stack.size(), steps - 1);
    EXPECT_EQ(state.status, "元に戻しました。");
}

}  // namespace

namespace {

// A page drawn without an image too large to draw says so in the status bar,
// once.
TEST_F(Ui, ImagesLeftOutOfAPageAreSaidOnce) {
    // The page's background is the first page of a PDF whose image, 70000 pixels on each side, is
    // far over the limit of 16384.
    state.document.pages.at(0).bg = BgPdfPage{0};
    state.document.base_pdf = share_bytes(test::page_with_image("rgb", 70000, 70000));
    const std::string warning = "警告: 大きすぎる画像 1 個を省いて描画しました (上限 16384 × 16384 画素)";
    // The render finishes some frames later, so frames are run until the warning comes, with 1000
    // pauses of 10 ms (ten seconds) as the limit.
    for (int i = 0; i < 1000 && state.status != warning; ++i) {
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(state.status, warning);
    state.status = "other";
    // The marker set above would be overwritten if this second render gave the warning again.
    state.canvas.zoom *= 2;  // a render at another scale
    // There is no event to wait for when nothing should happen, so the test watches for about a
    // second.
    for (int i = 0; i < 100; ++i) {
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(state.status, "other");
}

}  // namespace
