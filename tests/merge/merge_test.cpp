// Data merge: CSV files as Excel writes them (UTF-8 with and without BOM,
// CP932 made with iconv, commas or tabs, quoted line feeds), fields filled
// and missing ones reported, and the merge command onto pages and sheets.
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "merge/merge.h"
#include "model/package.h"
#include "pdf_export/sheets.h"
#include "support/output_fixture.h"
#include "templates/templates.h"

using namespace hm;
using namespace hm::test;

namespace {

// Runs the merge from its smallest part outwards: CSV bytes into a table, a table into a copy of a
// document, and at last the merge command with its PDFs read back by outside tools. Tests that
// need CP932 or a command get a temporary directory for their files, while the in-memory ones pass
// text straight to the reader. The flag here is set before main runs, and the command test stops
// at once when it is false.
const bool own_fonts = use_own_fonts();

// Passes the bytes with their length and without a copy, so an empty text arrives as a span of
// size zero and the caller's text must last through the call.
Result<CsvTable> csv(std::string_view text) {
    return read_csv(ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The UTF-8 text in Windows code page 932, as Excel saves it, by iconv.
std::string to_cp932(const test_support::TempDir& dir, const std::string& utf8) {
    // The two file names are fixed, so a second call in the same directory overwrites the first.
    // That does no harm, because the result is read back before returning.
    test_support::write_bytes(dir / "in.txt", ByteVec(utf8.begin(), utf8.end()));
    auto r = run("iconv -f UTF-8 -t CP932 " + quote(dir / "in.txt") + " > " + quote(dir / "out.txt"));
    // EXPECT and not ASSERT: a fatal assertion returns void, which a function returning a string
    // cannot do. After a failed iconv the test goes on with whatever out.txt holds.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return test_support::read_text(dir / "out.txt");
}

using Rows = std::vector<std::vector<std::string>>;

}  // namespace

TEST(Csv, EncodingsSeparatorsAndQuotes) {
    test_support::TempDir dir("hm_csv_");
    // Covers three things at once: CR LF line ends, a CR LF inside quotes and a last value left
    // empty by the trailing comma.
    const std::string staff = "氏名,役職,電話\r\n山田 太郎,店長,03-1111-2222\r\n佐藤 花子,\"副店長\r\n(仕入れ)\",\r\n";
    // The quoted CR LF comes back as a single line feed, and the empty last value as an empty
    // string.
    const Rows staff_rows = {{"山田 太郎", "店長", "03-1111-2222"}, {"佐藤 花子", "副店長\n(仕入れ)", ""}};
    struct Case { const char* name; std::string bytes; std::vector<std::string> columns; Rows rows; };
    // The separator is chosen per file: with tabs in the header, "b,c" is one column name. Rows
    // are fitted to the header: under a,b,c the row "1" gains two empty values, and "2,3,4,,"
    // loses its two extra empty ones. A blank line is skipped, yet a line holding only "" counts
    // as a record.
    const Case cases[] = {
        {"UTF-8", staff, {"氏名", "役職", "電話"}, staff_rows},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + staff, {"氏名", "役職", "電話"}, staff_rows},
        {"CP932", to_cp932(dir, staff), {"氏名", "役職", "電話"}, staff_rows},
        // ソ and 表 carry a second byte that is a backslash in CP932.
        {"CP932 with 0x5C trail bytes", to_cp932(dir, "品名\nソフト表示\n"), {"品名"}, {{"ソフト表示"}}},
        {"tabs", "a\tb,c\td\n1\t2,3\t4\n", {"a", "b,c", "d"}, {{"1", "2,3", "4"}}},
        {"doubled quotes and separators inside", "a,b\n\"say \"\"hi\"\"\",\"x,y\"\n", {"a", "b"}, {{"say \"hi\"", "x,y"}}},
        {"blank lines, short rows, empty trailing columns", "a,b,c\n\n1\n2,3,4,,\n", {"a", "b", "c"},
         {{"1", "", ""}, {"2", "3", "4"}}},
        {"no line feed at the end, header spaces trimmed", " a , b\n1,2", {"a", "b"}, {{"1", "2"}}},
        {"an empty quoted value is a record", "a\n\"\"\n", {"a"}, {{""}}},
    };
    for (const Case& c : cases) {
        auto t = csv(c.bytes);
        // Stops the test here, since the lines below read the table through t.
        ASSERT_TRUE(t) << c.name << ": " << t.error().text;
        EXPECT_EQ(t->columns, c.columns) << c.name;
        EXPECT_EQ(t->rows, c.rows) << c.name;
    }
}

TEST(Csv, UnreadableFilesNameTheLine) {
    struct Case { const char* name; std::string bytes; const char* message; };
    const Case cases[] = {
        {"quote left open", "a,b\n1,2\n3,\"open\n4,5\n", "CSVを読み込めませんでした: 3 行目: 引用符 (\") が閉じていません"},
        {"more values than the header", "a,b\n1,2\n\n3,4,5\n",
         "CSVを読み込めませんでした: 4 行目: 見出しより多い値があります (3 個、見出しは 2 個)"},
        {"neither UTF-8 nor CP932", "a\nok\n\x81\x20\n",
         "CSVを読み込めませんでした: 3 行目: 文字コードが UTF-8 でも Shift_JIS でもありません"},
        {"empty", "", "CSVを読み込めませんでした: 中身が空です"},
        {"only blank lines", "\r\n\n", "CSVを読み込めませんでした: 中身が空です"},
    };
    for (const Case& c : cases) {
        auto t = csv(c.bytes);
        ASSERT_FALSE(t) << c.name;
        EXPECT_EQ(t.error().text, c.message) << c.name;
    }
}

TEST(Merge, FieldsFilledAndMissingOnesKept) {
    Document d = make_template(6);
    // The template also uses 郵便番号 and 住所, which this header leaves out on purpose.
    auto t = csv("氏名,役職,電話,会社名,メール\nA,B,C,D,E\nF,G,H,I,J\n");
    ASSERT_TRUE(t);
    auto m = merge_records(d, *t);
    ASSERT_TRUE(m) << m.error().text;
    EXPECT_EQ(m->records, 2u);
    ASSERT_EQ(m->doc.pages.size(), 2u);
    // Each missing field is listed once, with its marks, although both records lack it.
    EXPECT_EQ(m->missing, (std::vector<std::string>{"«郵便番号»", "«住所»"}));
    // The indexes 3 and 4 depend on the order of objects in template 6, and std::get throws if
    // another kind stands there. Page 1 holds the second row, hence F.
    EXPECT_EQ(std::get<TextBox>(m->doc.pages[1].objs[3].kind).text, "F");
    EXPECT_EQ(std::get<TextBox>(m->doc.pages[0].objs[4].kind).text, "〒«郵便番号» «住所»\nTEL: C\nEmail: E");
    EXPECT_EQ(missing_column_message("«住所»"), "列が見つかりません: «住所»");
    // Not fields: an unclosed one, one across a line feed, the ruby marks.
    EXPECT_EQ(fill_fields("«氏名 and «役職» «a\nb» 漢字《かんじ》", *t, t->rows[0]), "«氏名 and B «a\nb» 漢字《かんじ》");
    // A header without rows is a valid table to the reader; it is merge_records that refuses it.
    auto header_only = csv("氏名\n");
    ASSERT_TRUE(header_only);
    auto none = merge_records(d, *header_only);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text, "CSVを読み込めませんでした: 見出しの下にデータの行がありません");
}

// A box with character runs keeps its runs joined to its text and each
// run's style; a field split between two runs stays as written. The record
// preview fills one row and leaves the document as it was.
TEST(Merge, RunsAndOneRecord) {
    auto t = csv("氏名,役職\n山田,店長\n佐藤,副店長\n");
    ASSERT_TRUE(t);
    Document d = new_document();
    Obj o;
    o.id = 7;
    TextBox box;
    // The text must equal its runs joined: the four runs below add up to exactly this string.
    box.text = "名前: «氏名» «役職»";
    TextRun plain{"名前: ", {}, {}, {}, {}, {}};
    TextRun bold{"«氏名»", {}, {}, {}, FontWeight::Bold, {}};
    TextRun split1{" «役", {}, {}, {}, {}, {}};
    TextRun split2{"職»", {}, 30.0f, {}, {}, {}};
    box.runs = {plain, bold, split1, split2};
    o.kind = box;
    d.pages[0].objs.push_back(o);
    // Rows count from 0, so 1 picks 佐藤.
    const Document one = merged_record(d, *t, 1);
    const auto& filled = std::get<TextBox>(one.pages[0].objs[0].kind);
    // 役職 is a column of this CSV, but its marks lie in two runs, so neither run holds a whole
    // field and the joined text keeps it.
    EXPECT_EQ(filled.text, "名前: 佐藤 «役職»");
    ASSERT_EQ(filled.runs.size(), 4u);
    EXPECT_EQ(filled.runs[1].text, "佐藤");
    EXPECT_EQ(filled.runs[1].weight, FontWeight::Bold);
    EXPECT_EQ(std::get<TextBox>(d.pages[0].objs[0].kind).text, "名前: «氏名» «役職»");
    // Past the last row: the document as it is.
    EXPECT_EQ(merged_record(d, *t, 2).pages[0].objs[0], d.pages[0].objs[0]);
    auto m = merge_records(d, *t);
    ASSERT_TRUE(m);
    EXPECT_EQ(std::get<TextBox>(m->doc.pages[0].objs[0].kind).runs[1].text, "山田");
    // Only 氏名 is reported, because this table does have 役職. The table is a temporary that lasts
    // until the end of this statement.
    EXPECT_EQ(missing_fields(d, *csv("役職\nx\n")), (std::vector<std::string>{"«氏名»"}));
    EXPECT_EQ(field_text("電話"), "«電話»");
}

// Five staff from an Excel CSV onto one A4 card sheet, and the same as pages.
TEST(Merge, CommandOntoSheetsAndPages) {
    ASSERT_TRUE(own_fonts);
    test_support::TempDir dir("hm_merge_");
    const fs::path card = dir / "card.hmly";
    ASSERT_TRUE(save_package(make_template(6), card));
    const std::vector<std::string> names = {"山田 一郎", "佐藤 二郎", "鈴木 三郎", "高橋 四郎", "田中 五郎"};
    // All seven fields of the card have a column, so the error output checked below has no missing
    // column to report.
    std::string text = "氏名,役職,電話,会社名,郵便番号,住所,メール\r\n";
    // The phone number ends in the record's index, which later tells the records apart. The
    // address has a quoted CR LF, so each record spans two lines of the file.
    for (std::size_t i = 0; i < names.size(); ++i)
        text += names[i] + ",店長,03-0000-000" + std::to_string(i) + ",はなもり商店,100-0001,\"東京都\r\n千代田区\",x@example.com\r\n";
    // The lambda gives the converted text a name, because begin and end must come from the same
    // string.
    test_support::write_bytes(dir / "staff.csv", [&] {
        const std::string b = to_cp932(dir, text);
        return ByteVec(b.begin(), b.end());
    }());

    // The backslashes keep the layout's name, spaces included, as one shell argument. Counting
    // starts at 1: with --start 3 the five records take cells 3 to 7 and fit on one sheet.
    auto r = cli("merge " + quote(card) + " " + quote(dir / "staff.csv") + " " + quote(dir / "sheet.pdf") +
                 " --sheet 名刺\\ 10面\\ A4 --start 3");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "PDFを出力しました: " + (dir / "sheet.pdf").string() + " (5 件)\n");
    EXPECT_EQ(hm::test_support::without_missing_families(r.err), "");
    EXPECT_NE(run("pdfinfo " + quote(dir / "sheet.pdf")).out.find("Pages:           1"), std::string::npos);
    // Each name's first character in cells 3 to 7, in reading order.
    const auto chars = mutool_chars(dir / "sheet.pdf", 1);
    // The same layout name as on the command line, without the shell's backslashes; the two must
    // change together.
    auto s = parse_sheet_layout("名刺 10面 A4");
    ASSERT_TRUE(s);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const char32_t first = decode_utf8(names[i])[0];
        // sheet_cell counts from 0, so record 0 is looked for at index 2, the third cell.
        const CellBox cell = sheet_cell(*s, i + 2);
        // The left and top edges belong to the cell and the right and bottom ones do not, so a
        // point on a shared edge counts for one cell only.
        bool found = false;
        for (const auto& c : chars)
            found = found || (c.c == first && c.x >= cell.x && c.x < cell.x + cell.w && c.y >= cell.y && c.y < cell.y + cell.h);
        EXPECT_TRUE(found) << names[i];
    }
    // This is the part of the address after the quoted line break, so finding it shows that the
    // value was not cut there.
    const std::string sheet_text = run("pdftotext " + quote(dir / "sheet.pdf") + " -").out;
    EXPECT_NE(sheet_text.find("千代田区"), std::string::npos);

    // Without --sheet each record gets its own page, five in all.
    r = cli("merge " + quote(card) + " " + quote(dir / "staff.csv") + " " + quote(dir / "pages.pdf"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(run("pdfinfo " + quote(dir / "pages.pdf")).out.find("Pages:           5"), std::string::npos);
    // Page 3 is the record with index 2, whose phone number ends in 0002.
    const std::string third = run("pdftotext -f 3 -l 3 " + quote(dir / "pages.pdf") + " -").out;
    EXPECT_NE(third.find("鈴木 三郎"), std::string::npos) << third;
    EXPECT_NE(third.find("03-0000-0002"), std::string::npos);

    // A column the CSV lacks: the field stays and is named.
    {
        // A hex escape takes in every hex digit that follows, so a header starting with a digit or
        // a letter from a to f could not stand directly after \xBF.
        const std::string few = "\xEF\xBB\xBF氏名,電話\n木村,1\n";
        test_support::write_bytes(dir / "few.csv", ByteVec(few.begin(), few.end()));
    }
    // Missing columns are only reported: the exit code stays 0 and the PDF is written.
    r = cli("merge " + quote(card) + " " + quote(dir / "few.csv") + " " + quote(dir / "few.pdf"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(hm::test_support::without_missing_families(r.err),
              "列が見つかりません: «会社名»\n列が見つかりません: «役職»\n列が見つかりません: «郵便番号»\n"
              "列が見つかりません: «住所»\n列が見つかりません: «メール»\n");
    EXPECT_NE(run("pdftotext " + quote(dir / "few.pdf") + " -").out.find("«役職»"), std::string::npos);

    // Unreadable and empty files fail and write nothing.
    test_support::write_bytes(dir / "empty.csv", {});
    test_support::write_bytes(dir / "open.csv", ByteVec{'a', '\n', '"', 'x', '\n'});
    struct Bad { const char* file; const char* message; };
    for (const Bad& b : {Bad{"empty.csv", "差し込み印刷エラー: CSVを読み込めませんでした: 中身が空です\n"},
                         Bad{"open.csv", "差し込み印刷エラー: CSVを読み込めませんでした: 2 行目: 引用符 (\") が閉じていません\n"},
                         Bad{"none.csv", nullptr}}) {
        // All three cases name the same output, so a file left by one would also fail the next.
        // Here the error output is compared whole, without the filter used above.
        r = cli("merge " + quote(card) + " " + quote(dir / b.file) + " " + quote(dir / "bad.pdf"));
        EXPECT_EQ(r.exit_code, 1) << b.file;
        // For the file that does not exist only the exit code and the absent PDF are checked, not
        // the wording.
        if (b.message) {
            EXPECT_EQ(r.err, b.message);
        }
        EXPECT_FALSE(fs::exists(dir / "bad.pdf"));
    }
}
