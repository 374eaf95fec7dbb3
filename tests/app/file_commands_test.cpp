// File commands, templates, Publisher import and the start-up file, with
// scripted dialogs and real files.
#include <gtest/gtest.h>

#include "app_fixture.h"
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
    script.answers = {std::nullopt, dir / "a.hmly", dir / "b.hmly"};
    AppState s = scripted_state(script);
    insert_text_box(s);
    // Cancelled: nothing, no message.
    save_command(s);
    EXPECT_EQ(s.status, "テキストボックスを追加しました。");
    EXPECT_FALSE(s.current_path);
    EXPECT_TRUE(s.changed);

    save_command(s);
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
    EXPECT_EQ(script.asked.size(), 3u);
    auto back = load_package(dir / "b.hmly");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pages[0].objs.size(), 2u);
    // Saving records nothing and keeps the title.
    EXPECT_EQ(s.undo_stack.size(), 2u);
    EXPECT_EQ(s.document.title, "無題");
}

TEST(FileCommands, FailedSaveKeepsThePathAndTheMark) {
    TempDir dir("hm_app_savefail_");
    DialogScript script;
    script.answers = {dir / "ok.hmly", dir / "no" / "such" / "x.hmly"};
    AppState s = scripted_state(script);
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

    s.selection = {1};
    s.current_page = 0;
    open_package_command(s);
    EXPECT_EQ(s.status, "開きました: " + (dir / "flyer.hmly").string());
    EXPECT_EQ(s.current_path, dir / "flyer.hmly");
    EXPECT_TRUE(same_content(s.document, make_template(1)));
    EXPECT_TRUE(s.selection.empty());
    EXPECT_FALSE(s.changed);
    EXPECT_EQ(s.undo_stack.size(), before.undo + 1);
}

TEST(FileCommands, WriteOverTitlesTheDocumentAndLeavesNoPath) {
    TempDir dir("hm_app_writeover_");
    fs::copy_file(corpus("pdf/fourpages.pdf"), dir / "flyer.pdf");
    write_bytes(dir / "garbage.pdf", ByteVec{'n', 'o', 't', ' ', 'a', ' ', 'P', 'D', 'F'});
    DialogScript script;
    script.answers = {dir / "missing.pdf", dir / "garbage.pdf", dir / "flyer.pdf"};
    AppState s = scripted_state(script);
    s.current_path = "/somewhere/else.hmly";
    const Snapshot before(s);
    for (int i = 0; i < 2; ++i) {
        open_pdf_to_write_over_command(s);
        EXPECT_EQ(s.status.rfind("PDFを開けませんでした: ", 0), 0u) << s.status;
        before.expect_same(s);
    }
    open_pdf_to_write_over_command(s);
    EXPECT_EQ(s.document.title, "flyer（書き足し）");
    EXPECT_EQ(s.document.pages.size(), 4u);
    EXPECT_FALSE(s.current_path);
    EXPECT_EQ(s.status, "PDFを読み込みました。この上から自由に文字や図形を書き足せます: " + (dir / "flyer.pdf").string());
    ASSERT_TRUE(s.document.base_pdf);
    // Saving it asks for a name first.
    script.answers = {std::nullopt};
    save_command(s);
    EXPECT_EQ(script.asked.back().second, "flyer（書き足し）.hmly");
}

TEST(Templates, PickerChoosesAndUndoBringsTheOldDocumentBack) {
    TempDir dir("hm_app_tpl_");
    DialogScript script;
    script.answers = {dir / "saved.hmly"};
    AppState s = scripted_state(script);
    insert_text_box(s);
    save_command(s);
    s.show_template_picker = true;
    choose_template(s, 0);
    EXPECT_EQ(s.status, "📄 白紙 (A4 縦) テンプレートを作成しました！");
    EXPECT_TRUE(same_content(s.document, new_document()));
    EXPECT_FALSE(s.current_path);
    EXPECT_FALSE(s.show_template_picker);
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
    EXPECT_EQ(s.status.rfind(corpus("pub/langs.pub").string() + ": ", 0), 0u) << s.status;
    EXPECT_FALSE(s.current_path);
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
    for (const Case& c : cases) EXPECT_EQ(startup_extension(c.path), c.ext) << c.path;
}

TEST(StartUp, OpensByExtensionWithoutHistory) {
    TempDir dir("hm_app_start_");
    ASSERT_TRUE(save_package(make_template(2), dir / "Menu.HMLY"));
    fs::copy_file(dir / "Menu.HMLY", dir / ".hmly");
    fs::copy_file(corpus("pdf/fourpages.pdf"), dir / "scan.pdf");
    write_bytes(dir / "empty.pdf", {});

    DialogScript script;
    {
        AppState s = scripted_state(script);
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
        AppState s = scripted_state(script);
        open_startup_file(s, nothing);
        const std::string head = "開けませんでした: " + nothing.string();
        EXPECT_TRUE(s.status.starts_with(head + " (")) << s.status;
        EXPECT_TRUE(s.message.starts_with(head + "\n")) << s.message;
        EXPECT_GT(s.message.size(), head.size() + 1) << nothing;
        EXPECT_TRUE(same_content(s.document, new_document())) << nothing;
        EXPECT_FALSE(s.current_path);
        EXPECT_FALSE(s.changed);
        EXPECT_TRUE(s.undo_stack.empty());
    }
    {
        AppState s = scripted_state(script);
        open_startup_file(s, dir / "scan.pdf");
        EXPECT_EQ(s.document.title, "scan");
        EXPECT_EQ(s.document.pages.size(), 4u);
        EXPECT_FALSE(s.current_path);
        EXPECT_EQ(s.status, "PDF書き足しモードで開きました: " + (dir / "scan.pdf").string());
        EXPECT_TRUE(s.undo_stack.empty());
    }
}

TEST(ChangedMark, FollowsEditsSavesAndReplacements) {
    TempDir dir("hm_app_mark_");
    DialogScript script;
    script.answers = {dir / "m.hmly"};
    AppState s = scripted_state(script);
    EXPECT_FALSE(s.changed);
    EXPECT_EQ(window_title(s), "Hanamori Layout - かんたんチラシ作成DTP");
    insert_text_box(s);
    EXPECT_TRUE(s.changed);
    EXPECT_EQ(window_title(s), "● Hanamori Layout - かんたんチラシ作成DTP");
    save_command(s);
    EXPECT_FALSE(s.changed);
    undo(s);
    EXPECT_TRUE(s.changed);
    choose_template(s, 1);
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

// Writing over a PDF with a script: the status says what was left out.
TEST(FileCommands, ExportSaysWhatWasLeftOutOfTheBasePdf) {
    TempDir dir("hm_app_export_js_");
    DialogScript script;
    script.answers = {dir / "out.pdf"};
    AppState s = scripted_state(script);
    const ByteVec pdf = hm::test::raw_pdf({"<< /Type /Catalog /Pages 2 0 R /OpenAction 4 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                           "<< /S /JavaScript /JS (app.alert\\(1\\)) >>"});
    auto doc = open_pdf_for_overlay("base.pdf", share_bytes(pdf), OverlayOpen::OpenCommand);
    ASSERT_TRUE(doc.ok()) << doc.error().text;
    s.document = std::move(*doc);
    export_pdf_command(s);
    EXPECT_EQ(s.status, "PDFを出力しました: " + (dir / "out.pdf").string() +
                            " スクリプトを含むため、次の要素を取り除きました: JavaScript");
}
