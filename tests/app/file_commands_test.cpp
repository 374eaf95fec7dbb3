// File commands, templates, Publisher import and the start-up file, with
// scripted dialogs and real files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "app_fixture.h"
#include "ui_fixture.h"
#include "model/package.h"
#include "pdf_render/pdf_render.h"
#include "pdf_render/tiny_pdf.h"
#include "support/test_support.h"
#include "templates/templates.h"

namespace {

using namespace hm;
using hm::test_app::DialogScript;
using hm::test_app::scripted_state;
using hm::test_support::read_bytes;
using hm::test_support::TempDir;
using hm::test_support::write_bytes;
namespace fs = std::filesystem;

fs::path corpus(const std::string& rel) { return fs::path(HM_CORPUS_DIR) / rel; }

// Everything a failed command must leave as it was.
struct Snapshot {
    Document doc;
    std::size_t undo, redo;
    std::optional<fs::path> path;
    bool changed;
    explicit Snapshot(const AppState& s)
        : doc(copy(s.document)), undo(s.undo_stack.size()), redo(s.redo_stack.size()),
          path(s.current_path), changed(s.changed) {}
    // Compares the document's content, the depth of both histories, the path and the mark. The
    // status, the selection and the current page are left out, since a failed command still
    // reports something; the tests check the status themselves. EXPECT rather than ASSERT lets one
    // mismatch show without hiding the rest.
    void expect_same(const AppState& s) const {
        EXPECT_TRUE(same_content(s.document, doc));
        EXPECT_EQ(s.undo_stack.size(), undo);
        EXPECT_EQ(s.redo_stack.size(), redo);
        EXPECT_EQ(s.current_path, path);
        EXPECT_EQ(s.changed, changed);
    }
};

TEST(FileCommands, SaveAsksForANameOnceThenWritesThere) {
    TempDir dir("hm_app_save_");
    DialogScript script;
    // Each dialog takes the next answer in order, and an empty one means the user cancelled. So
    // the first save is cancelled, the second writes a.hmly and the later save-as writes b.hmly.
    script.answers = {std::nullopt, dir / "a.hmly", dir / "b.hmly"};
    AppState s = scripted_state(script);
    insert_text_box(s);
    // Cancelled: nothing, no message.
    save_command(s);
    // Still the message of the insertion: a cancelled save must not write over the status.
    EXPECT_EQ(s.status, "テキストボックスを追加しました。");
    EXPECT_FALSE(s.current_path);
    EXPECT_TRUE(s.changed);

    save_command(s);
    // The cancelled dialog was recorded too, so the second save's request sits at index 1.
    ASSERT_EQ(script.asked.size(), 2u);
    EXPECT_EQ(script.asked[1], (std::pair<std::string, std::string>{"Hanamori Layout 文書", "無題.hmly"}));
    EXPECT_EQ(s.current_path, dir / "a.hmly");
    EXPECT_EQ(s.status, "保存しました: " + (dir / "a.hmly").string());
    EXPECT_FALSE(s.changed);
    EXPECT_TRUE(fs::exists(dir / "a.hmly"));

    // Save as to a new name; the next save writes there without asking.
    save_as_command(s);
    EXPECT_EQ(s.current_path, dir / "b.hmly");
    insert_line(s);
    save_command(s);
    // Two saves without a path and one save-as make three dialogs. A fourth would mean that the
    // last save asked although b.hmly was already the path.
    EXPECT_EQ(script.asked.size(), 3u);
    auto back = load_package(dir / "b.hmly");
    ASSERT_TRUE(back);
    // The text box was there at save-as and the line came after it, so two objects in b.hmly show
    // that the last save really rewrote that file.
    EXPECT_EQ(back->pages[0].objs.size(), 2u);
    // Saving records nothing and keeps the title.
    EXPECT_EQ(s.undo_stack.size(), 2u);
    EXPECT_EQ(s.document.title, "無題");
}

TEST(FileCommands, FailedSaveKeepsThePathAndTheMark) {
    TempDir dir("hm_app_savefail_");
    DialogScript script;
    // The second path lies in a directory that doesn't exist, so the write fails after the dialog
    // has given a name.
    script.answers = {dir / "ok.hmly", dir / "no" / "such" / "x.hmly"};
    AppState s = scripted_state(script);
    // A first good save gives the state a path to lose. The line inserted after it sets the mark,
    // so the failed save-as has both a path and a mark that it could wrongly change.
    save_command(s);
    insert_line(s);
    const Snapshot before(s);
    save_as_command(s);
    EXPECT_EQ(s.status.rfind("保存失敗: ", 0), 0u) << s.status;
    before.expect_same(s);
}

TEST(FileCommands, ExportProposesTheTitleAndTouchesNothing) {
    TempDir dir("hm_app_export_");
    DialogScript script;
    script.answers = {dir / "out.pdf", dir / "no" / "dir" / "out.pdf"};
    AppState s = scripted_state(script);
    insert_text_box(s);
    // Taken with unsaved changes and no path. Writing a PDF is not a save: it must neither clear
    // the mark nor make out.pdf the current file.
    const Snapshot before(s);
    export_pdf_command(s);
    EXPECT_EQ(script.asked[0], (std::pair<std::string, std::string>{"PDF ドキュメント", "無題.pdf"}));
    EXPECT_EQ(s.status, "PDFを出力しました: " + (dir / "out.pdf").string());
    EXPECT_EQ(hm::test_support::read_text(dir / "out.pdf").substr(0, 5), "%PDF-");
    before.expect_same(s);
    export_pdf_command(s);
    EXPECT_EQ(s.status.rfind("PDF出力エラー: ", 0), 0u) << s.status;
    before.expect_same(s);
}

TEST(FileCommands, OpenReplacesTheDocumentAndFailuresChangeNothingButTheStatus) {
    TempDir dir("hm_app_open_");
    ASSERT_TRUE(save_package(make_template(1), dir / "flyer.hmly"));
    // Begins like a ZIP file but ends right away, so it can be opened and read yet not unpacked.
    // That gives a different message from the missing file before it.
    write_bytes(dir / "broken.hmly", ByteVec{'P', 'K', 3, 4, 0, 0});
    DialogScript script;
    script.answers = {std::nullopt, dir / "missing.hmly", dir / "broken.hmly", dir / "flyer.hmly"};
    AppState s = scripted_state(script);
    insert_text_box(s);
    const Snapshot before(s);
    open_package_command(s);  // cancelled
    before.expect_same(s);
    EXPECT_EQ(s.status, "テキストボックスを追加しました。");
    open_package_command(s);
    EXPECT_EQ(s.status, "開くのに失敗しました: ファイルを開けませんでした");
    before.expect_same(s);
    open_package_command(s);
    EXPECT_EQ(s.status, "開くのに失敗しました: hmlyファイル(ZIP)の読み込みに失敗しました");
    before.expect_same(s);
    EXPECT_EQ(script.asked[0].first, "Hanamori Layout 文書");

    // Gives the successful open a selection to clear; the check for an empty one further down
    // would otherwise prove little.
    s.selection = {1};
    s.current_page = 0;
    open_package_command(s);
    EXPECT_EQ(s.status, "開きました: " + (dir / "flyer.hmly").string());
    EXPECT_EQ(s.current_path, dir / "flyer.hmly");
    EXPECT_TRUE(same_content(s.document, make_template(1)));
    EXPECT_TRUE(s.selection.empty());
    EXPECT_FALSE(s.changed);
    // The cancelled and failed opens added no entry, and the good one added a single entry, so one
    // undo step leads back to the document it replaced.
    EXPECT_EQ(s.undo_stack.size(), before.undo + 1);
}

TEST(FileCommands, WriteOverTitlesTheDocumentAndLeavesNoPath) {
    TempDir dir("hm_app_writeover_");
    fs::copy_file(corpus("pdf/fourpages.pdf"), dir / "flyer.pdf");
    write_bytes(dir / "garbage.pdf", ByteVec{'n', 'o', 't', ' ', 'a', ' ', 'P', 'D', 'F'});
    DialogScript script;
    script.answers = {dir / "missing.pdf", dir / "garbage.pdf", dir / "flyer.pdf"};
    AppState s = scripted_state(script);
    // Set by hand, with no such file needed. The failures must keep this path and the successful
    // import must drop it, as otherwise the next save would go to a file unrelated to the PDF.
    s.current_path = "/somewhere/else.hmly";
    const Snapshot before(s);
    // The first pass takes missing.pdf and the second garbage.pdf. Both must end in the same kind
    // of message, whether the file can't be read or isn't a PDF.
    for (int i = 0; i < 2; ++i) {
        open_pdf_to_write_over_command(s);
        EXPECT_EQ(s.status.rfind("PDFを開けませんでした: ", 0), 0u) << s.status;
        before.expect_same(s);
    }
    open_pdf_to_write_over_command(s);
    // The title is the file's stem with a suffix. It also becomes the name proposed by the save
    // below, as no path is set.
    EXPECT_EQ(s.document.title, "flyer（書き足し）");
    EXPECT_EQ(s.document.pages.size(), 4u);
    EXPECT_FALSE(s.current_path);
    EXPECT_EQ(s.status, "PDFを読み込みました。この上から自由に文字や図形を書き足せます: " + (dir / "flyer.pdf").string());
    ASSERT_TRUE(s.document.base_pdf);
    // Saving it asks for a name first.
    script.answers = {std::nullopt};
    save_command(s);
    // The script's answers were replaced while the state was in use, but its record of requests
    // goes on growing. The three open dialogs come first, so the save is looked up from the end.
    EXPECT_EQ(script.asked.back().second, "flyer（書き足し）.hmly");
}

TEST(Templates, PickerChoosesAndUndoBringsTheOldDocumentBack) {
    TempDir dir("hm_app_tpl_");
    DialogScript script;
    script.answers = {dir / "saved.hmly"};
    AppState s = scripted_state(script);
    insert_text_box(s);
    // Saving first gives the document a path, so that its absence after the template is chosen
    // means something.
    save_command(s);
    s.show_template_picker = true;
    choose_template(s, 0);
    EXPECT_EQ(s.status, "📄 白紙 (A4 縦) テンプレートを作成しました！");
    EXPECT_TRUE(same_content(s.document, new_document()));
    EXPECT_FALSE(s.current_path);
    EXPECT_FALSE(s.show_template_picker);
    // Choosing a template is one history entry. A single undo therefore brings back the page with
    // its one text box, even though the document had been saved and replaced.
    undo(s);
    EXPECT_EQ(s.document.pages[0].objs.size(), 1u);
    choose_template(s, 3);
    EXPECT_EQ(s.status, "💼 シンプルビジネス名刺 (名刺) テンプレートを作成しました！");
}

TEST(Publisher, ImportFailureAndSuccessThroughTheCommand) {
    TempDir dir("hm_app_pub_");
    write_bytes(dir / "not.pub", ByteVec{'h', 'e', 'l', 'l', 'o'});
    DialogScript script;
    script.answers = {dir / "not.pub", corpus("pub/langs.pub")};
    AppState s = scripted_state(script);
    const Snapshot before(s);
    import_publisher_command(s);
    EXPECT_EQ(script.asked[0].first, "Microsoft Publisher 文書");
    EXPECT_EQ(s.status.rfind("Publisherファイルのインポートに失敗しました: ", 0), 0u) << s.status;
    before.expect_same(s);
    import_publisher_command(s);
    // On success the status starts with the full path and a colon. Only that start is compared, so
    // the text after it may change without breaking the test.
    EXPECT_EQ(s.status.rfind(corpus("pub/langs.pub").string() + ": ", 0), 0u) << s.status;
    EXPECT_FALSE(s.current_path);
    // One entry for two imports: the failed one recorded nothing.
    EXPECT_EQ(s.undo_stack.size(), 1u);
    EXPECT_FALSE(s.document.pages.empty());
}

TEST(StartUp, ExtensionsDecide) {
    struct Case {
        const char* path;
        const char* ext;
    } cases[] = {
        {"/a/b.hmly", "hmly"}, {"X.HMLY", "hmly"}, {"a.PdF", "pdf"}, {"c.pub", "pub"},
        {".hmly", ""},         {"noext", ""},      {"a.b.Pub", "pub"}, {"dir.d/file", ""},
    };
    // The extension comes out in lower case and without its dot, and only the last one counts, so
    // "a.b.Pub" gives "pub". A name that merely starts with a dot has none, and a dot in a
    // directory name, as in "dir.d/file", is not taken for one.
    for (const Case& c : cases) EXPECT_EQ(startup_extension(c.path), c.ext) << c.path;
}

TEST(StartUp, OpensByExtensionWithoutHistory) {
    TempDir dir("hm_app_start_");
    ASSERT_TRUE(save_package(make_template(2), dir / "Menu.HMLY"));
    // A good package under a name that is nothing but a dot and letters. Its content would load,
    // so its failure below comes from the name alone.
    fs::copy_file(dir / "Menu.HMLY", dir / ".hmly");
    fs::copy_file(corpus("pdf/fourpages.pdf"), dir / "scan.pdf");
    // The extension is accepted here, but the content is empty, so the failure has to come from
    // reading the PDF.
    write_bytes(dir / "empty.pdf", {});

    DialogScript script;
    {
        AppState s = scripted_state(script);
        // The path is given directly, so no dialog answer is queued. The upper-case extension must
        // still select the package loader, while the current path keeps the spelling it was given.
        open_startup_file(s, dir / "Menu.HMLY");
        EXPECT_TRUE(same_content(s.document, make_template(2)));
        EXPECT_EQ(s.current_path, dir / "Menu.HMLY");
        EXPECT_EQ(s.status, "開きました: " + (dir / "Menu.HMLY").string());
        EXPECT_TRUE(s.undo_stack.empty());
        EXPECT_FALSE(s.changed);
    }
    // What can't be opened is said, with its reason, in the status bar and
    // in the message window; the blank document and empty history stay.
    for (fs::path nothing : {dir / ".hmly", dir / "missing.hmly", dir / "Menu.txt", dir / "empty.pdf",
                             dir / "missing.pub"}) {
        // A new state for each path, so that a message or document left by one case can't make the
        // next one pass.
        AppState s = scripted_state(script);
        open_startup_file(s, nothing);
        const std::string head = "開けませんでした: " + nothing.string();
        EXPECT_TRUE(s.status.starts_with(head + " (")) << s.status;
        EXPECT_TRUE(s.message.starts_with(head + "\n")) << s.message;
        // The message is the head, a line break and then the reason. One character more than the
        // head is the break itself, so the size must be greater than that for a reason to be
        // there.
        EXPECT_GT(s.message.size(), head.size() + 1) << nothing;
        EXPECT_TRUE(same_content(s.document, new_document())) << nothing;
        EXPECT_FALSE(s.current_path);
        EXPECT_FALSE(s.changed);
        EXPECT_TRUE(s.undo_stack.empty());
    }
    {
        AppState s = scripted_state(script);
        open_startup_file(s, dir / "scan.pdf");
        // The start-up file's title is the bare stem, unlike the write-over command, which adds a
        // suffix to it.
        EXPECT_EQ(s.document.title, "scan");
        EXPECT_EQ(s.document.pages.size(), 4u);
        EXPECT_FALSE(s.current_path);
        EXPECT_EQ(s.status, "PDF書き足しモードで開きました: " + (dir / "scan.pdf").string());
        EXPECT_TRUE(s.undo_stack.empty());
    }
}

TEST(WindowTitle, NamesTheDocumentBeforeTheProgram) {
    struct Case {
        const char* title;
        std::optional<std::filesystem::path> path;
        bool changed;
        const char* expect;
    };
    const Case cases[] = {
        {"秋の大感謝セールチラシ", std::nullopt, true, "● 秋の大感謝セールチラシ - Hanamori Layout - かんたんチラシ作成DTP"},
        {"秋の大感謝セールチラシ", "/w/flyer.hmly", false, "秋の大感謝セールチラシ - Hanamori Layout - かんたんチラシ作成DTP"},
        // The placeholder title gives way to the file's name.
        {"無題", "/w/夏祭り.hmly", false, "夏祭り - Hanamori Layout - かんたんチラシ作成DTP"},
        {"", "/w/notice.hmly", true, "● notice - Hanamori Layout - かんたんチラシ作成DTP"},
        {"", std::nullopt, false, "無題 - Hanamori Layout - かんたんチラシ作成DTP"},
        {"無題", std::nullopt, false, "無題 - Hanamori Layout - かんたんチラシ作成DTP"},
    };
    for (const Case& c : cases) {
        // A plain state without scripted dialogs is enough, since only the title, the path and the
        // mark are varied. With an empty title, "/w/notice.hmly" and the mark set, the result is
        // the dot, then "notice", then the program's name.
        AppState s;
        s.document.title = c.title;
        s.current_path = c.path;
        s.changed = c.changed;
        EXPECT_EQ(window_title(s), c.expect);
    }
}

TEST(ChangedMark, FollowsEditsSavesAndReplacements) {
    TempDir dir("hm_app_mark_");
    DialogScript script;
    script.answers = {dir / "m.hmly"};
    AppState s = scripted_state(script);
    EXPECT_FALSE(s.changed);
    EXPECT_EQ(window_title(s), "無題 - Hanamori Layout - かんたんチラシ作成DTP");
    insert_text_box(s);
    EXPECT_TRUE(s.changed);
    EXPECT_EQ(window_title(s), "● 無題 - Hanamori Layout - かんたんチラシ作成DTP");
    save_command(s);
    EXPECT_FALSE(s.changed);
    undo(s);
    // Undoing past a save sets the mark again, because the document no longer matches what is in
    // the file.
    EXPECT_TRUE(s.changed);
    choose_template(s, 1);
    // A freshly chosen template counts as unchanged although it replaced an edited document. The
    // paper size set next is an edit like others and sets the mark.
    EXPECT_FALSE(s.changed);
    set_paper_size(s, 2);
    EXPECT_TRUE(s.changed);
}

}  // namespace

namespace {

using namespace hm;

TEST(Publisher, EditableImportGivesObjectsAndFailuresChangeNothing) {
    hm::test_support::TempDir dir("hm_app_pubedit_");
    hm::test_support::write_bytes(dir / "not.pub", ByteVec{'n', 'o'});
    hm::test_app::DialogScript script;
    script.answers = {dir / "not.pub", std::filesystem::path(HM_CORPUS_DIR) / "pub" / "Sample.pub"};
    AppState s = hm::test_app::scripted_state(script);
    insert_line(s);
    // The inserted line has already made history, so the checks count from here: no entry more
    // after the failed import, one more after the good one.
    const std::size_t entries = s.undo_stack.size();
    import_publisher_editable_command(s);
    EXPECT_EQ(s.status.rfind("Publisherファイルのインポートに失敗しました: ", 0), 0u) << s.status;
    EXPECT_EQ(s.undo_stack.size(), entries);
    EXPECT_EQ(s.document.pages[0].objs.size(), 1u);
    import_publisher_editable_command(s);
    EXPECT_NE(s.status.find("Publisherファイルを編集可能な形式で読み込みました"), std::string::npos) << s.status;
    EXPECT_EQ(s.document.pages.size(), 2u);
    EXPECT_FALSE(s.document.pages[0].objs.empty());
    EXPECT_FALSE(s.current_path);
    EXPECT_EQ(s.undo_stack.size(), entries + 1);
}

}  // namespace

namespace {

using hm::test_app::Ui;

TEST(FileNames, ProposedNamesAndTheTypesExtension) {
    Document doc = new_document();
    struct Proposed {
        std::string title;
        std::optional<fs::path> current;
        std::string ext, suffix, want;
    } proposed[] = {
        {"無題", std::nullopt, "hmly", "", "無題.hmly"},
        {"無題", fs::path("/home/u/natsumatsuri-flyer.hmly"), "hmly", "", "natsumatsuri-flyer.hmly"},
        {"無題", fs::path("/home/u/natsumatsuri-flyer.hmly"), "pdf", "", "natsumatsuri-flyer.pdf"},
        {"無題", fs::path("/home/u/natsumatsuri-flyer.hmly"), "pdf", "_印刷用", "natsumatsuri-flyer_印刷用.pdf"},
        {"flyer（書き足し）", std::nullopt, "hmly", "", "flyer（書き足し）.hmly"},
        {"a/b:c?", std::nullopt, "pdf", "", "a_b_c_.pdf"},
        {"", std::nullopt, "pdf", "", "無題.pdf"},
        {"..", std::nullopt, "hmly", "", "無題.hmly"},
    };
    for (const Proposed& p : proposed) {
        doc.title = p.title;
        // A real title wins over the file's name; the placeholder gives way to the stem of the
        // current file. The suffix goes between stem and extension, as in
        // "natsumatsuri-flyer_印刷用.pdf". Characters such as slash, colon and question mark become
        // underscores, and an empty title or ".." falls back to the placeholder.
        EXPECT_EQ(proposed_file_name(doc, p.current, p.ext, p.suffix), p.want) << p.title;
    }

    // A filter with two extensions: either is accepted as typed, and the first is the one added.
    // So "photo.JPG" stays as it is and "photo" becomes "photo.png".
    const FileFilter pictures{"画像", {"png", "jpg"}};
    struct Typed {
        fs::path typed;
        const FileFilter& filter;
        fs::path want;
    } typed[] = {
        {"/d/夏祭り", package_filter(), "/d/夏祭り.hmly"},
        {"/d/夏祭り.hmly", package_filter(), "/d/夏祭り.hmly"},
        {"/d/夏祭り.HMLY", package_filter(), "/d/夏祭り.HMLY"},
        {"/d/夏祭り.", package_filter(), "/d/夏祭り.hmly"},
        {"/d/v1.2 案", pdf_filter(), "/d/v1.2 案.pdf"},
        {"/d/memo.txt", pdf_filter(), "/d/memo.txt.pdf"},
        {"/d/.hmly", package_filter(), "/d/.hmly.hmly"},
        {"/d/photo.JPG", pictures, "/d/photo.JPG"},
        {"/d/photo", pictures, "/d/photo.png"},
    };
    // A name is left alone only if it already ends in one of the filter's extensions, in either
    // case. Otherwise the extension is appended and nothing typed is cut off, so "v1.2 案" and
    // "memo.txt" keep their dots. A lone dot at the end is used up, giving "夏祭り.hmly" rather than
    // two dots.
    for (const Typed& t : typed) EXPECT_EQ(with_extension(t.typed, t.filter), t.want) << t.typed;
}

// A scripted save dialog that, while it is "open", gets a click on 100%,
// Ctrl+A and Backspace at the main window.
TEST_F(Ui, InputGivenWhileAModalDialogIsOpenIsDropped) {
    state.document = make_template(1);
    // With one object selected, a Backspace that got through would delete it and Ctrl+A could
    // widen the selection, so the checks below would notice either key.
    state.selection = {state.document.pages[0].objs[0].id};
    h.frames(4);
    // Away from 100%, so that a click on that button which got through would show as a changed
    // zoom.
    state.canvas.zoom = 0.5f;
    h.frames(2);
    const float zoom = state.canvas.zoom;
    const std::size_t objects = state.document.pages[0].objs.size();
    const ImVec2 hundred = centre_of("100%");
    int asked = 0;
    // ImGui queues these events and applies them when a later frame begins. They would therefore
    // act on the main window after the dialog has closed unless they are dropped.
    auto meanwhile = [&] {
        ++asked;
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(hundred.x, hundred.y);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        io.AddKeyEvent(ImGuiKey_A, true);
        io.AddKeyEvent(ImGuiKey_A, false);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        io.AddKeyEvent(ImGuiKey_Backspace, true);
        io.AddKeyEvent(ImGuiKey_Backspace, false);
    };
    // Answers as if cancelled, so a change seen afterwards can come only from the queued input and
    // not from the command.
    state.dialogs.save = [&](const FileFilter&, const std::string&) -> std::optional<fs::path> {
        meanwhile();
        return std::nullopt;
    };
    state.dialogs.open = [&](const FileFilter&) -> std::optional<fs::path> {
        meanwhile();
        return std::nullopt;
    };
    click("📁 ファイル");
    for (const char* command : {"💾 名前を付けて保存...", "📕 PDFとして書き出し...", "📂 開く (.hmly)..."}) {
        SCOPED_TRACE(command);
        click(command);
        // ImGui may spread the press and release of one button over several frames. Running a few
        // gives stray events the time to take effect before the checks.
        h.frames(6);
        EXPECT_EQ(state.canvas.zoom, zoom);
        EXPECT_EQ(state.document.pages[0].objs.size(), objects);
        EXPECT_EQ(state.selection.size(), 1u);
    }
    click("➕ 挿入");
    click("🖼️ 画像を挿入...");
    h.frames(6);
    // Three file commands and the picture command. This proves that every click really opened a
    // dialog; without it, the unchanged zoom and objects would prove nothing.
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(state.canvas.zoom, zoom);
    EXPECT_EQ(state.document.pages[0].objs.size(), objects);
    // The window still takes input given after the dialog.
    click("100%");
    EXPECT_EQ(state.canvas.zoom, 1.0f);
}

TEST_F(Ui, SaveAsAndExportAddTheExtensionAndAskBeforeReplacingWhatThatNames) {
    TempDir dir("hm_ui_ext_");
    // One typed name, without an extension, for four dialogs: the first save, the export, the save
    // whose replacement is cancelled and the save that goes through.
    script.answers = {dir / "夏祭り", dir / "夏祭り", dir / "夏祭り", dir / "夏祭り"};
    click("📁 ファイル");
    click("💾 名前を付けて保存...");
    EXPECT_EQ(state.current_path, dir / "夏祭り.hmly");
    EXPECT_TRUE(load_package(dir / "夏祭り.hmly"));
    EXPECT_FALSE(fs::exists(dir / "夏祭り"));
    click("📕 PDFとして書き出し...");
    EXPECT_EQ(script.asked.at(1).second, "夏祭り.pdf");
    EXPECT_EQ(hm::test_support::read_text(dir / "夏祭り.pdf").substr(0, 5), "%PDF-");

    // "夏祭り" again names the package that is there: the dialog did not ask
    // about that one, so the window does.
    insert_line(state);
    click("💾 名前を付けて保存...");
    ASSERT_TRUE(shown("上書き"));
    click("キャンセル");
    EXPECT_FALSE(shown("上書き"));
    EXPECT_TRUE(state.changed);
    // The file still holds the package from before the line was inserted, so cancelling wrote
    // nothing.
    EXPECT_EQ(load_package(dir / "夏祭り.hmly")->pages[0].objs.size(), 0u);
    click("💾 名前を付けて保存...");
    click("上書き");
    EXPECT_FALSE(state.changed);
    EXPECT_EQ(load_package(dir / "夏祭り.hmly")->pages[0].objs.size(), 1u);
    // After the cancel the command starts over with its file dialog, while agreeing to replace the
    // file opens no further one.
    EXPECT_EQ(script.asked.size(), 4u);
}

// Another program rewrote the file after we opened it.
TEST_F(Ui, SavingAFileChangedOnDiskAsksFirst) {
    TempDir dir("hm_ui_changed_");
    const fs::path file = dir / "natsumatsuri-flyer.hmly";
    // What each answer must lead to: whether the file ends up with our document, and whether a
    // name is asked for.
    struct Case {
        const char* answer;
        bool ours_written, asked_name;
    } cases[] = {{"上書き", true, false}, {"名前を付けて保存", false, true}, {"キャンセル", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_TRUE(save_package(make_template(1), file));
        open_package_path(state, file);
        ASSERT_EQ(state.current_path, file);
        insert_line(state);
        // Theirs: another document, a later time.
        ASSERT_TRUE(save_package(make_template(2), file));
        // Both saves could fall within the same tick of the file system's clock. Moving the time
        // on by three seconds makes sure that the change can be seen.
        fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(3));
        script.asked.clear();
        script.answers = {dir / "copy"};
        h.frames(2);
        h.press(ImGuiMod_Ctrl | ImGuiKey_S);
        ASSERT_TRUE(state.question);
        EXPECT_EQ(state.question->text, "ファイルが別の場所で変更されています。上書きしますか？");
        ASSERT_TRUE(shown("ファイルの変更") && shown("上書き") && shown("名前を付けて保存") && shown("キャンセル"));
        // Nothing else takes the keys meanwhile.
        h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
        EXPECT_TRUE(state.changed);
        click(c.answer);
        EXPECT_FALSE(shown("ファイルの変更"));
        Document on_disk = *load_package(file);
        // The other program's document must survive unless the user chose to replace it.
        EXPECT_EQ(same_content(on_disk, make_template(2)), !c.ours_written);
        EXPECT_EQ(!script.asked.empty(), c.asked_name);
        if (c.asked_name) {
            EXPECT_EQ(script.asked[0].second, "natsumatsuri-flyer.hmly");
            // The typed "copy" gets its extension here too, and the new file becomes the current
            // one.
            EXPECT_EQ(state.current_path, dir / "copy.hmly");
        }
        // Replacing the file and saving under another name both store the edit; only cancelling
        // leaves it unsaved.
        EXPECT_EQ(state.changed, std::string(c.answer) == "キャンセル");
        if (c.ours_written) {
            // Our own save is not a change made elsewhere.
            insert_line(state);
            h.press(ImGuiMod_Ctrl | ImGuiKey_S);
            EXPECT_FALSE(shown("上書き"));
            EXPECT_FALSE(state.changed);
        }
        state.changed = false;
    }
}

// A child process holds the lock, as another window would.
struct LockHolder {
    // Stays or becomes -1 if a pipe or the fork fails or the child can't get the lock, so tests
    // assert that it is positive before relying on the lock.
    pid_t pid = -1;
    int release = -1;
    explicit LockHolder(const fs::path& file) {
        // Two pipes: the child reports over the first that it has tried the lock, and waits on the
        // second until the parent lets it go.
        int ready[2], rel[2];
        if (pipe(ready) != 0 || pipe(rel) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            // Needed for the release to work: while the child kept a writing end of its own, its
            // read below would never see the end of the pipe.
            close(rel[1]);
            FileLock lock;
            const char got = try_lock_file(file, lock) == LockOutcome::Locked ? 'y' : 'n';
            (void)!write(ready[1], &got, 1);
            char ch;
            (void)!read(rel[0], &ch, 1);
            // Leaves without running destructors or exit handlers, which in this forked copy
            // belong to the parent's test program.
            _exit(0);
        }
        // With this end closed, the read below returns nothing if the child dies before reporting,
        // instead of waiting for ever.
        close(ready[1]);
        close(rel[0]);
        release = rel[1];
        char got = 0;
        // Blocks until the child has reported, so a test goes on only once the outcome of the lock
        // is known.
        if (read(ready[0], &got, 1) != 1 || got != 'y') pid = -1;
        close(ready[0]);
    }
    ~LockHolder() {
        // Closing the pipe ends the child's read and with it the child. It must come before the
        // wait, which would otherwise never return; after the wait the child is gone and no longer
        // holds the file.
        if (release >= 0) close(release);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

TEST_F(Ui, AFileAnotherWindowHoldsOpensReadOnlyOrAsItIs) {
    TempDir dir("hm_ui_lock_");
    const fs::path file = dir / "shared.hmly";
    ASSERT_TRUE(save_package(make_template(1), file));
    {
        LockHolder other(file);
        ASSERT_GT(other.pid, 0);
        for (const char* answer : {"読み取り専用で開く", "このまま開く"}) {
            SCOPED_TRACE(answer);
            script.answers = {file};
            click("📁 ファイル");
            click("📂 開く (.hmly)...");
            ASSERT_TRUE(shown(answer));
            EXPECT_NE(state.current_path, file);  // nothing opened before the answer
            click(answer);
            EXPECT_EQ(state.current_path, file);
            EXPECT_TRUE(same_content(state.document, make_template(1)));
            // Neither answer takes the lock from the window that has it.
            EXPECT_FALSE(state.file_lock.held());
            const bool read_only = std::string(answer) == "読み取り専用で開く";
            EXPECT_EQ(state.read_only, read_only);
            // Read-only: saving asks for another name and leaves the file alone.
            script.asked.clear();
            script.answers = {dir / "mine.hmly"};
            insert_line(state);
            h.press(ImGuiMod_Ctrl | ImGuiKey_S);
            // The read-only pass saves to mine.hmly, which also moves the current path off the
            // shared file; the next pass relies on that for its check before the answer. The other
            // pass saves in place, without a dialog.
            EXPECT_EQ(script.asked.size(), read_only ? 1u : 0u);
            EXPECT_EQ(same_content(*load_package(file), make_template(1)), read_only);
        }
    }
    // Named on the command line while another window holds it: the same
    // question, over the blank document.
    click("📄 新規作成");
    {
        LockHolder other(file);
        ASSERT_GT(other.pid, 0);
        open_startup_file(state, file);
        h.frames(2);
        ASSERT_TRUE(shown("読み取り専用で開く"));
        // The new document cleared the path left by the last pass, so this shows that nothing was
        // opened before the answer.
        EXPECT_NE(state.current_path, file);
        click("読み取り専用で開く");
        EXPECT_EQ(state.current_path, file);
        EXPECT_TRUE(state.read_only);
        EXPECT_EQ(state.status, "読み取り専用で開きました: " + file.string());
    }
    // The other window closed: the file opens without a question, and this
    // window now holds it.
    script.answers = {file};
    click("📂 開く (.hmly)...");
    EXPECT_FALSE(shown("このまま開く"));
    EXPECT_TRUE(state.file_lock.held());
    // True although this window is the holder: the function tells that the file is locked, not by
    // whom. Opening its own file again must therefore not turn into a question.
    EXPECT_TRUE(locked_elsewhere(file));
    // Opening its own file again is no conflict.
    script.answers = {file};
    click("📂 開く (.hmly)...");
    EXPECT_FALSE(shown("このまま開く"));
    // A new document lets go of it.
    click("📄 新規作成");
    EXPECT_FALSE(state.file_lock.held());
    EXPECT_FALSE(locked_elsewhere(file));
}

}  // namespace

// Writing over a PDF with a script: the status says what was left out.
TEST(FileCommands, ExportSaysWhatWasLeftOutOfTheBasePdf) {
    TempDir dir("hm_app_export_js_");
    DialogScript script;
    script.answers = {dir / "out.pdf"};
    AppState s = scripted_state(script);
    // The objects are numbered from 1 in the order given, so the catalog's open action, 4 0 R, is
    // the last one, the script.
    const ByteVec pdf = hm::test::raw_pdf({"<< /Type /Catalog /Pages 2 0 R /OpenAction 4 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                           "<< /S /JavaScript /JS (app.alert\\(1\\)) >>"});
    auto doc = open_pdf_for_overlay("base.pdf", share_bytes(pdf), OverlayOpen::OpenCommand);
    ASSERT_TRUE(doc.ok()) << doc.error().text;
    // The document is put in directly rather than through a command, so the only dialog is the
    // export's and one answer is enough.
    s.document = std::move(*doc);
    export_pdf_command(s);
    // The export still succeeds and names the file; the kinds of elements taken out are added
    // after it in the same status.
    EXPECT_EQ(s.status, "PDFを出力しました: " + (dir / "out.pdf").string() +
                            " スクリプトを含むため、次の要素を取り除きました: JavaScript");
}
