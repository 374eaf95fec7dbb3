// The window's picture export and print commands, with scripted dialogs; the
// print goes to a CUPS server of the test's own with the PDF printer.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "support/test_support.h"
#include "pdf_export/sheets.h"
#include "templates/templates.h"

namespace {

using namespace hm;
using hm::test_app::DialogScript;
using hm::test_app::scripted_state;
namespace fs = std::filesystem;

// Runs the export, print, merge and sheet commands against a state whose dialogs are scripted. The
// script hands out its answers in order and records what each dialog was asked, so a test lists
// its paths before the first command. Results are judged by the status line, which commands use
// for success and failure alike, and by the files written. Printing and PDF checks also need
// outside tools: a CUPS session script, pdfinfo and pdftotext.
TEST(OutputCommands, PictureExportFromTheSaveDialog) {
    hm::test_support::TempDir dir("hm_app_pictures_");
    DialogScript script;
    // One answer for each of the three exports below: a name without an extension, a JPEG name,
    // and a cancelled dialog.
    script.answers = {dir.path / "flyer", dir.path / "two.jpg", std::nullopt};
    AppState state = scripted_state(script);
    replace_document(state, make_template(1), std::nullopt, "");
    export_picture_command(state, RasterOptions{});
    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_EQ(script.asked[0], (std::pair<std::string, std::string>{"PNG / JPEG 画像", "秋の大感謝セールチラシ.png"}));
    // No extension: a PNG.
    EXPECT_EQ(state.status, "画像を出力しました: " + (dir.path / "flyer.png").string());
    // A size check, so that an empty or cut-off file doesn't pass.
    EXPECT_EQ(hm::test_support::read_bytes(dir.path / "flyer.png").size() > 1000, true);
    // With two pages the chosen name is numbered: two.jpg becomes two-1.jpg and two-2.jpg, and the
    // status names the first and counts the rest.
    state.document.pages.push_back(state.document.pages[0]);
    export_picture_command(state, RasterOptions{});
    EXPECT_EQ(state.status, "画像を出力しました: " + (dir.path / "two-1.jpg").string() + " ほか 1 枚");
    EXPECT_TRUE(fs::exists(dir.path / "two-2.jpg"));
    const std::string before = state.status;
    export_picture_command(state, RasterOptions{});  // cancelled
    // Cancelling leaves the last message standing.
    EXPECT_EQ(state.status, before);
}

TEST(OutputCommands, PrintThroughCups) {
    hm::test_support::TempDir dir("hm_app_print_");
    // Execute without read lets processes of other accounts pass through to the server's files,
    // but not list the directory.
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string session = std::string(HM_TEST_DATA_DIR) + "/../printing/cups_session.sh";
    // The error output is kept apart because the first line of the standard output is read as the
    // port.
    auto r = hm::test_support::run_command("bash " + hm::test_support::quote(session) + " start " +
                                               hm::test_support::quote(dir.path / "cups"),
                                           {"C", hm::test_support::Stderr::Separate});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    setenv("CUPS_SERVER", ("127.0.0.1:" + r.out.substr(0, r.out.find('\n'))).c_str(), 1);
    DialogScript script;
    AppState state = scripted_state(script);
    replace_document(state, make_template(8), std::nullopt, "");
    print_to(state, PrintChoice{"hm-pdf", 1, 0, 0});
    // Only the start is compared, since the job number differs from run to run.
    EXPECT_EQ(state.status.rfind("印刷しました: hm-pdf (ジョブ ", 0), 0u) << state.status;
    // Through the preview: the bytes shown are the bytes printed.
    state.dialogs.print = [](const std::string&, std::size_t) -> std::optional<PrintChoice> {
        return PrintChoice{"hm-pdf", 1, 0, 0};
    };
    // This only opens the preview; the job is sent by print_from_preview, which also closes it.
    print_command(state);
    ASSERT_TRUE(state.print_preview.open) << state.status;
    print_from_preview(state);
    EXPECT_EQ(state.status.rfind("印刷しました: hm-pdf (ジョブ ", 0), 0u) << state.status;
    EXPECT_FALSE(state.print_preview.open);
    // The server still runs here, so the error is about the printer's name and not the connection.
    print_to(state, PrintChoice{"nosuch", 1, 0, 0});
    EXPECT_EQ(state.status, "印刷エラー: プリンターが見つかりません: nosuch");
    (void)hm::test_support::run_command("bash " + hm::test_support::quote(session) + " stop " +
                                        hm::test_support::quote(dir.path / "cups"));
    // The same choice that printed before, now with the server stopped: the connection error is
    // reported.
    print_to(state, PrintChoice{"hm-pdf", 1, 0, 0});
    EXPECT_EQ(state.status.rfind("印刷エラー: 印刷サーバー (CUPS) に接続できません: ", 0), 0u) << state.status;
}

}  // namespace

#include "picture/picture.h"
#include "ui_fixture.h"

namespace {

using hm::test_app::Ui;

// The ribbon's menu: an SNS size through the save dialog, through the real frame.
TEST_F(Ui, PictureMenuExportsTheLineSize) {
    // The file is decoded again, so the picture's real size is checked and not just the message.
    hm::test_support::TempDir dir("hm_app_picture_menu_");
    replace_document(state, make_template(1), std::nullopt, "");
    script.answers = {dir.path / "line.png"};
    click("📁 ファイル");
    click("画像として書き出し...");
    for (const char* l : {"150 dpi", "300 dpi", "Instagram 1080×1080", "X 1600×900", "LINE 1040×1040",
                          "白い背景を透明に (PNG)"})
        EXPECT_TRUE(shown(l)) << l;
    click("LINE 1040×1040");
    h.frames(2);
    EXPECT_EQ(state.status, "画像を出力しました: " + (dir.path / "line.png").string());
    const auto bytes = hm::test_support::read_bytes(dir.path / "line.png");
    auto pic = decode_picture(ByteSpan(bytes.data(), bytes.size()));
    ASSERT_TRUE(pic);
    // The page keeps its proportions inside the 1040 square: the height fills it, and the width is
    // that of an upright A4 sheet, 1040 × 210 / 297 = 735.35, so 735.
    EXPECT_EQ(pic->width, 735);
    EXPECT_EQ(pic->height, 1040);
}

}  // namespace

namespace {

// Five records from a CP932-free UTF-8 CSV onto the document's card sheet,
// with a missing column named in the status line.
TEST(OutputCommands, MergeFromTheDialogs) {
    // The CSV has only two columns, so the template's other fields can't be filled; the export
    // still goes through and lists them in the status.
    hm::test_support::TempDir dir("hm_app_merge_");
    const std::string csv = "氏名,電話\n一郎,1\n二郎,2\n三郎,3\n四郎,4\n五郎,5\n";
    hm::test_support::write_bytes(dir.path / "staff.csv", ByteVec(csv.begin(), csv.end()));
    DialogScript script;
    // In the order they are asked for: the CSV to open, then the PDF to save.
    script.answers = {dir.path / "staff.csv", dir.path / "cards.pdf"};
    AppState state = scripted_state(script);
    Document card = make_template(9);
    card.sheet = SheetLayout{};  // 名刺 10面 A4
    replace_document(state, std::move(card), std::nullopt, "");
    merge_export_command(state);
    ASSERT_EQ(script.asked.size(), 2u);
    EXPECT_EQ(script.asked[0].first, "CSV ファイル");
    EXPECT_EQ(state.status, "PDFを出力しました: " + (dir.path / "cards.pdf").string() +
                                " (5 件)。列が見つかりません: «商品名»、«価格»、«税込価格»、«備考»");
    auto info = hm::test_support::run_command("pdfinfo " + hm::test_support::quote(dir.path / "cards.pdf"));
    // Five records share one sheet because the layout holds ten cards; one page per record would
    // give five.
    EXPECT_NE(info.out.find("Pages:           1"), std::string::npos) << info.out;
    // The quote opened on the second line is never closed. The paths are passed directly, so no
    // dialog is asked.
    hm::test_support::write_bytes(dir.path / "bad.csv", ByteVec{'a', '\n', '"', 'b'});
    merge_export_to(state, dir.path / "bad.csv", dir.path / "bad.pdf");
    EXPECT_EQ(state.status, "差し込み印刷エラー: CSVを読み込めませんでした: 2 行目: 引用符 (\") が閉じていません");
    // A CSV that fails to parse must leave no PDF behind.
    EXPECT_FALSE(fs::exists(dir.path / "bad.pdf"));
}

}  // namespace

namespace {

using hm::test_app::Ui;

// The sheet menu sets the layout as one step, shows its fields, and writes
// the calibration sheet through the save dialog.
TEST_F(Ui, SheetMenuSetsTheLayoutAndWritesTheCalibrationSheet) {
    // Goes from the preset to undo and redo, then changes an offset and follows it into the
    // written sheet.
    hm::test_support::TempDir dir("hm_app_sheet_");
    replace_document(state, make_template(6), std::nullopt, "");
    script.answers = {dir.path / "cal.pdf"};
    click("📐 ページデザイン");
    click("🗂️ 面付け...");
    EXPECT_TRUE(shown("ハガキ 2面 A4"));
    click("名刺 10面 A4");
    ASSERT_TRUE(state.document.sheet);
    EXPECT_EQ(*state.document.sheet, sheet_presets()[0].layout);
    EXPECT_EQ(state.status, "面付けを設定しました: 名刺 10面 A4");
    EXPECT_TRUE(state.changed);
    // A single undo takes the whole layout away, and redo brings it back for the steps that
    // follow.
    undo(state);
    EXPECT_FALSE(state.document.sheet);
    redo(state);
    ASSERT_TRUE(state.document.sheet);
    // This value must turn up below in the PDF's text as "offset X 1 mm", while Y and the scale
    // stay at 0 and 100 %.
    state.document.sheet->offset_x = 1;  // as the drag field would
    click("🗂️ 面付け...");
    for (const char* l : {"開始位置", "トンボ", "横の位置補正 (mm)", "縦の位置補正 (mm)", "倍率の補正 (%)"})
        EXPECT_TRUE(shown(l)) << l;
    click("調整用シートを書き出し...");
    // The suggested name is the document's title with "_調整用" added.
    EXPECT_EQ(script.asked.back(), (std::pair<std::string, std::string>{"PDF ドキュメント", "名刺 (横)_調整用.pdf"}));
    EXPECT_EQ(state.status, "調整用シートを出力しました: " + (dir.path / "cal.pdf").string());
    // The final "-" makes pdftotext write to standard output, where the test can search it.
    const auto text = hm::test_support::run_command("pdftotext " + hm::test_support::quote(dir.path / "cal.pdf") + " -");
    EXPECT_NE(text.out.find("offset X 1 mm Y 0 mm scale 100 %"), std::string::npos) << text.out;
}

}  // namespace
