// The "差し込み印刷" panel and the print preview through the real frame:
// the CSV's columns, fields inserted where the user edits, records shown on
// the canvas while the document keeps its fields, and the pages as they
// will print, sheets included.
#include <gtest/gtest.h>

#include "app/text_editing.h"
#include "app_fixture.h"
#include "pdf_export/sheets.h"
#include "support/test_support.h"
#include "templates/templates.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
using hm::test_app::Ui;
using hm::test_support::TempDir;
namespace fs = std::filesystem;

const std::string& text_of(const Document& doc, std::size_t page, std::size_t obj) {
    return std::get<TextBox>(doc.pages[page].objs[obj].kind).text;
}

void write_text(const fs::path& p, const std::string& s) { hm::test_support::write_bytes(p, ByteVec(s.begin(), s.end())); }

class MergePanelUi : public Ui {
protected:
    TempDir dir{"hm_app_merge_panel_"};
    void open_panel_with(const fs::path& csv) {
        script.answers.push_back(csv);
        click("📁 ファイル");
        click("差し込み印刷...");
        click("CSVファイルを選ぶ...");
        h.frames(2);
    }
};

// Template 6 is the business card: its name box (object 3) holds «氏名».
TEST_F(MergePanelUi, ColumnsRecordsAndTheDocumentKeepsItsFields) {
    replace_document(state, make_template(6), std::nullopt, "");
    const Document before = state.document;
    write_text(dir.path / "staff.csv", "\xEF\xBB\xBF氏名,役職\r\n山田 一郎,店長\r\n佐藤 二郎,副店長\r\n鈴木 三郎,\r\n");
    open_panel_with(dir.path / "staff.csv");
    EXPECT_EQ(script.asked.back().first, "CSV ファイル");
    // One button a column (the panel's texts are no items the probe sees:
    // the record and the missing fields are read from the state).
    for (const char* l : {"«氏名»", "«役職»", "◀", "▶", "PDFに書き出し...", "すべて印刷..."}) EXPECT_TRUE(shown(l)) << l;
    ASSERT_TRUE(state.merge.table);
    EXPECT_EQ(state.merge.table->rows.size(), 3u);
    EXPECT_EQ(state.merge.record, 0u);
    EXPECT_EQ(missing_fields(state.document, *state.merge.table),
              (std::vector<std::string>{"«会社名»", "«郵便番号»", "«住所»", "«電話»", "«メール»"}));
    // The canvas draws record 1; the document keeps «氏名».
    ASSERT_TRUE(state.merge.shown);
    EXPECT_EQ(text_of(*state.merge.shown, 0, 3), "山田 一郎");
    click("▶");
    click("▶");
    EXPECT_EQ(state.merge.record, 2u);
    EXPECT_EQ(text_of(*state.merge.shown, 0, 3), "鈴木 三郎");
    click("▶");  // disabled at the last record
    EXPECT_EQ(state.merge.record, 2u);
    click("◀");
    EXPECT_EQ(text_of(*state.merge.shown, 0, 3), "佐藤 二郎");
    EXPECT_EQ(state.document.pages, before.pages);
    EXPECT_FALSE(state.changed);
    // Unticked, the canvas shows the document itself.
    click("キャンバスに差し込み結果を表示");
    EXPECT_FALSE(state.merge.shown);
    click("キャンバスに差し込み結果を表示");
    EXPECT_TRUE(state.merge.shown);
}

TEST_F(MergePanelUi, FieldsGoToTheCaretOrTheSelectedBox) {
    replace_document(state, make_template(6), std::nullopt, "");
    write_text(dir.path / "staff.csv", "氏名,役職\n山田,店長\n");
    open_panel_with(dir.path / "staff.csv");
    const Obj& box = state.document.pages[0].objs[3];
    const std::uint64_t id = box.id;
    const std::string name = text_of(state.document, 0, 3);
    const std::size_t steps = state.undo_stack.size();
    // Nothing selected: nowhere to put it.
    click("«役職»");
    EXPECT_EQ(state.status, "差し込みフィールドを入れる文字枠を選んでください");
    EXPECT_EQ(state.undo_stack.size(), steps);
    // The selected box: at its end, one step.
    state.selection = {id};
    click("«役職»");
    EXPECT_EQ(text_of(state.document, 0, 3), name + "«役職»");
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    // The canvas still shows the record, with the new field filled.
    EXPECT_EQ(text_of(*state.merge.shown, 0, 3), "山田店長");
    // While the box is edited the canvas shows its fields, and a click puts
    // the field at the caret.
    start_text_edit(state, id, 0);
    h.frames(2);
    EXPECT_FALSE(state.merge.shown);
    click("«役職»");
    EXPECT_EQ(text_of(state.document, 0, 3), "«役職»" + name + "«役職»");
    EXPECT_EQ(state.canvas.edit.caret, std::string("«役職»").size());
    end_text_edit(state);
    h.frames(2);
    EXPECT_EQ(text_of(*state.merge.shown, 0, 3), "店長山田店長");
    undo(state);
    EXPECT_EQ(text_of(state.document, 0, 3), name + "«役職»");
}

// A CSV that cannot be read says which line, and the table read before stays.
TEST_F(MergePanelUi, UnreadableCsvNamesTheLine) {
    replace_document(state, make_template(6), std::nullopt, "");
    write_text(dir.path / "good.csv", "氏名\nA\n");
    write_text(dir.path / "bad.csv", "氏名\nA\n\"B\n");
    open_panel_with(dir.path / "good.csv");
    script.answers.push_back(dir.path / "bad.csv");
    click("CSVファイルを選ぶ...");
    EXPECT_EQ(state.merge.problem, "CSVを読み込めませんでした: 3 行目: 引用符 (\") が閉じていません");
    EXPECT_EQ(state.status, "差し込み印刷エラー: CSVを読み込めませんでした: 3 行目: 引用符 (\") が閉じていません");
    ASSERT_TRUE(state.merge.table);
    EXPECT_EQ(state.merge.table->rows, (std::vector<std::vector<std::string>>{{"A"}}));
    EXPECT_EQ(state.merge.csv, dir.path / "good.csv");
    script.answers.push_back(dir.path / "none.csv");
    click("CSVファイルを選ぶ...");
    EXPECT_EQ(state.status.rfind("差し込み印刷エラー: CSVを読み込めませんでした: ", 0), 0u) << state.status;
}

// All records: a PDF of one card a record, and on the card sheet the records
// fill its cells in the print preview.
TEST_F(MergePanelUi, AllRecordsExportedAndPreviewedOnTheSheet) {
    replace_document(state, make_template(6), std::nullopt, "");
    write_text(dir.path / "staff.csv", "氏名\n山田\n佐藤\n鈴木\n");
    open_panel_with(dir.path / "staff.csv");
    script.answers.push_back(dir.path / "cards.pdf");
    click("PDFに書き出し...");
    EXPECT_EQ(script.asked.back().second, "名刺 (横)_差し込み.pdf");
    EXPECT_EQ(state.status.rfind("PDFを出力しました: " + (dir.path / "cards.pdf").string() + " (3 件)。列が見つかりません: ", 0),
              0u)
        << state.status;
    auto info = hm::test_support::run_command("pdfinfo " + hm::test_support::quote(dir.path / "cards.pdf"));
    EXPECT_NE(info.out.find("Pages:           3"), std::string::npos) << info.out;
    auto text = hm::test_support::run_command("pdftotext " + hm::test_support::quote(dir.path / "cards.pdf") + " -");
    for (const char* n : {"山田", "佐藤", "鈴木"}) EXPECT_NE(text.out.find(n), std::string::npos) << n << text.out;
    EXPECT_EQ(text.out.find("«氏名»"), std::string::npos);

    set_sheet_layout(state, sheet_presets()[0].layout);
    click("すべて印刷...");
    ASSERT_TRUE(state.print_preview.open);
    EXPECT_EQ(state.print_preview.note, "差し込み 3 件 ・ 面付け");
    ASSERT_EQ(state.print_preview.sizes.size(), 1u);
    EXPECT_NEAR(state.print_preview.sizes[0].w, 595.3f, 0.5f);
    EXPECT_NEAR(state.print_preview.sizes[0].h, 841.9f, 0.5f);
}

// "🖨️ 印刷..." opens the preview first: every page at the paper's size, one
// at a time, and its "印刷する..." asks the system's dialog with the page count.
TEST_F(Ui, PrintPreviewComesBeforeThePrintDialog) {
    replace_document(state, make_template(1), std::nullopt, "");
    state.document.pages.push_back(state.document.pages[0]);
    state.document.pages[1].w = 420;  // a page of its own size
    std::vector<std::pair<std::string, std::size_t>> asked;
    state.dialogs.print = [&asked](const std::string& title, std::size_t pages) -> std::optional<PrintChoice> {
        asked.emplace_back(title, pages);
        return std::nullopt;
    };
    click("📁 ファイル");
    click("🖨️ 印刷...");
    EXPECT_TRUE(asked.empty());
    ASSERT_TRUE(state.print_preview.open);
    ASSERT_EQ(state.print_preview.sizes.size(), 2u);
    EXPECT_EQ(page_size_mm_text(state.print_preview.sizes[0]), "210 × 297 mm");
    EXPECT_EQ(page_size_mm_text(state.print_preview.sizes[1]), "148.2 × 297 mm");
    EXPECT_EQ(state.print_preview.page, 0u);
    EXPECT_EQ(state.print_preview.rendered_page, 0u);
    EXPECT_EQ(state.print_preview.problem, "");
    click("次のページ ▶");
    EXPECT_EQ(state.print_preview.page, 1u);
    EXPECT_EQ(state.print_preview.rendered_page, 1u);
    click("次のページ ▶");  // the last page
    EXPECT_EQ(state.print_preview.page, 1u);
    click("印刷する...");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].second, 2u);
    EXPECT_TRUE(state.print_preview.open);  // cancelled: the preview stays
    click("閉じる");
    EXPECT_FALSE(state.print_preview.open);
    EXPECT_FALSE(shown("印刷する..."));
    // Escape closes it too.
    click("🖨️ 印刷...");
    ASSERT_TRUE(state.print_preview.open);
    h.press(ImGuiKey_Escape);
    h.frames(2);
    EXPECT_FALSE(state.print_preview.open);
}

// The preview's render of a page: the page's shape at the preview's size,
// the sheet's paper for a card on a sheet.
TEST(PrintPreview, RendersThePagesAsTheyPrint) {
    EXPECT_FLOAT_EQ(preview_scale(PageSize{595.28f, 841.89f}), PREVIEW_PIXELS / 841.89f);
    EXPECT_EQ(page_size_mm_text(PageSize{257.95f, 155.91f}), "91 × 55 mm");
    hm::test_app::DialogScript script;
    AppState state = hm::test_app::scripted_state(script);
    Document card = make_template(6);
    card.sheet = sheet_presets()[0].layout;
    replace_document(state, std::move(card), std::nullopt, "");
    print_command(state);
    ASSERT_TRUE(state.print_preview.open) << state.status;
    EXPECT_EQ(state.print_preview.note, "面付け: 名刺 10面 A4");
    ASSERT_EQ(state.print_preview.sizes.size(), 1u);
    EXPECT_EQ(page_size_mm_text(state.print_preview.sizes[0]), "210 × 297 mm");
    ASSERT_FALSE(state.print_preview.pixels.empty());
    EXPECT_EQ(state.print_preview.pixels.height(), PREVIEW_PIXELS);
    EXPECT_NEAR(state.print_preview.pixels.width(), PREVIEW_PIXELS * 210.0 / 297.0, 1.0);
    // A document that cannot be made into a PDF leaves no preview.
    state.print_preview = PrintPreview{};
    state.document.pages.clear();
    print_command(state);
    EXPECT_FALSE(state.print_preview.open);
    EXPECT_EQ(state.status.rfind("印刷エラー: ", 0), 0u) << state.status;
}

}  // namespace
