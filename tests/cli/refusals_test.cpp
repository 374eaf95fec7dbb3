// Broken input the command-line tool must refuse rather than report as done:
// each case says what is wrong on standard error, exits 1 and writes nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "model/json.h"
#include "pdf_render/tiny_pdf.h"
#include "test_util.h"

using namespace hm;
using namespace hm::test;

namespace {

CommandResult cli(const std::string& args) { return run(quote(HM_CLI_PATH) + " " + args); }

std::string q(const fs::path& p) { return quote(p.string()); }

// A package of one page of w × h points.
ByteVec package_with_page(float w, float h) {
    Document doc = new_document();
    doc.pages[0].w = w;
    doc.pages[0].h = h;
    return make_zip({{"document.json", write_document_json(doc).value()}});
}

// A package whose picture img9 has no bytes in it.
ByteVec package_missing_picture() {
    Document doc = new_document();
    doc.next_id = 10;
    doc.pages[0].objs.push_back(Obj{9, R{10, 10, 100, 100}, Picture{"img9", 1.0f}, LockState::Free});
    return make_zip({{"document.json", write_document_json(doc).value()}});
}

// A compound file (version 3, 512-byte sectors) whose root holds empty
// streams of the given names: a FAT sector, then one directory sector.
ByteVec compound_file(const std::vector<std::u16string>& streams) {
    ByteVec f(512 * 3, 0);
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        f[at] = static_cast<std::uint8_t>(v);
        f[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, static_cast<std::uint16_t>(v));
        put16(at + 2, static_cast<std::uint16_t>(v >> 16));
    };
    std::memcpy(f.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    put16(0x18, 0x3E);
    put16(0x1A, 3);
    put16(0x1C, 0xFFFE);
    put16(0x1E, 9);
    put16(0x20, 6);
    put32(0x2C, 1);           // FAT sectors
    put32(0x30, 1);           // the directory's first sector
    put32(0x38, 4096);        // mini stream cutoff
    put32(0x3C, 0xFFFFFFFE);  // no mini FAT
    put32(0x44, 0xFFFFFFFE);  // no DIFAT sectors
    for (std::size_t i = 0; i < 109; ++i) put32(0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    for (std::size_t i = 0; i < 128; ++i) put32(512 + 4 * i, i == 0 ? 0xFFFFFFFD : i == 1 ? 0xFFFFFFFE : 0xFFFFFFFF);
    auto entry = [&](std::size_t id, const std::u16string& name, std::uint8_t type, std::uint32_t right,
                     std::uint32_t child) {
        const std::size_t at = 1024 + 128 * id;
        for (std::size_t k = 0; k < name.size(); ++k) put16(at + 2 * k, name[k]);
        put16(at + 0x40, static_cast<std::uint16_t>(2 * (name.size() + 1)));
        f[at + 0x42] = type;
        f[at + 0x43] = 1;  // black
        put32(at + 0x44, 0xFFFFFFFF);
        put32(at + 0x48, right);
        put32(at + 0x4C, child);
        put32(at + 0x74, 0xFFFFFFFE);
    };
    entry(0, u"Root Entry", 5, 0xFFFFFFFF, streams.empty() ? 0xFFFFFFFF : 1);
    for (std::size_t i = 0; i < streams.size() && i < 3; ++i)
        entry(i + 1, streams[i], 2, i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : 0xFFFFFFFF,
              0xFFFFFFFF);
    return f;
}

// The page tree is the catalog itself, which has no kids.
ByteVec pdf_whose_page_tree_is_the_catalog() {
    return raw_pdf({"<< /Type /Catalog /Pages 1 0 R >>"});
}

ByteVec pdf_with_empty_page_tree() {
    return raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
}

}  // namespace

TEST(CliRefusals, BrokenInputGivesAMessageExitOneAndNoOutput) {
    TempDir dir("hm_cli_refusals_");
    write_bytes(dir / "page.pdf", tiny_pdf({TinyPage{.media = "0 0 200 100", .content = "0 0 1 rg 10 10 50 50 re f"}}));
    write_bytes(dir / "empty-tree.pdf", pdf_with_empty_page_tree());
    write_bytes(dir / "catalog-tree.pdf", pdf_whose_page_tree_is_the_catalog());
    write_bytes(dir / "wide.pdf", tiny_pdf({TinyPage{.media = "0 0 100000 100"}}));
    write_bytes(dir / "small.pdf", tiny_pdf({TinyPage{.media = "0 0 2 200"}}));
    write_bytes(dir / "huge.hmly", package_with_page(1e30f, 100));
    write_bytes(dir / "tiny.hmly", package_with_page(1e-30f, 100));
    write_bytes(dir / "zero.hmly", package_with_page(595, 0));
    write_bytes(dir / "negative.hmly", package_with_page(-100, 842));
    write_bytes(dir / "over.hmly", package_with_page(14400.5f, 842));
    // libzip will not write two entries of one name: the second is renamed after.
    ByteVec two_json = make_zip({{"document.json", write_document_json(new_document()).value()},
                                 {"document.jsoX", "{}"}});
    set_name(two_json, 1, "document.json");
    write_bytes(dir / "two-json.hmly", two_json);
    ByteVec two_images = make_zip({{"document.json", write_document_json(new_document()).value()},
                                   {"images/a.bin", "one"},
                                   {"images/a.biX", "two"}});
    set_name(two_images, 2, "images/a.bin");
    write_bytes(dir / "two-images.hmly", two_images);
    write_bytes(dir / "no-picture.hmly", package_missing_picture());
    write_bytes(dir / "archive.pub", make_zip({{"hello.txt", "Hello, world, this is a zip"}}));
    write_bytes(dir / "photo.pub", ByteVec{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0});
    write_bytes(dir / "picture.pub", ByteVec{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 'h', 'i'});
    write_bytes(dir / "letter.pub", compound_file({u"WordDocument", u"1Table"}));
    write_bytes(dir / "other.pub", compound_file({u"Data"}));

    const fs::path out_png = dir / "out.png", out_hmly = dir / "out.hmly", out_pdf = dir / "out.pdf";
    const std::string size_rule = " は扱えません (各辺 3〜14400 pt)\n";
    struct Case {
        std::string args;
        std::string err;  // all of standard error
        fs::path out;     // must not exist afterwards
    } cases[] = {
        // Rendering at a scale that draws nothing.
        {"render " + q(dir / "page.pdf") + " 0 0 " + q(out_png),
         "拡大率は 0 より大きい有限の数で指定してください: 0\n", out_png},
        {"render " + q(dir / "page.pdf") + " 0 -1 " + q(out_png),
         "拡大率は 0 より大きい有限の数で指定してください: -1\n", out_png},
        {"render " + q(dir / "page.pdf") + " 0 nan " + q(out_png),
         "拡大率は 0 より大きい有限の数で指定してください: nan\n", out_png},
        {"render " + q(dir / "page.pdf") + " 0 0.004 " + q(out_png),
         "PDFレンダリング失敗: 拡大率 0.004 ではページが 1 ピクセルに満たなくなります\n", out_png},
        // PDFs with nothing to write over, or pages no PDF can hold.
        {"open-pdf " + q(dir / "empty-tree.pdf") + " " + q(out_hmly),
         "PDFを開けませんでした: PDF読み込み失敗: PDFにページがありません\n", out_hmly},
        {"open-pdf " + q(dir / "catalog-tree.pdf") + " " + q(out_hmly),
         "PDFを開けませんでした: PDF読み込み失敗: PDFにページがありません\n", out_hmly},
        {"open-pdf " + q(dir / "wide.pdf") + " " + q(out_hmly),
         "PDFを開けませんでした: PDF読み込み失敗: ページ 1 の大きさ (100000 × 100 pt)" + size_rule, out_hmly},
        {"open-pdf " + q(dir / "small.pdf") + " " + q(out_hmly),
         "PDFを開けませんでした: PDF読み込み失敗: ページ 1 の大きさ (2 × 200 pt)" + size_rule, out_hmly},
        // Packages whose page sizes no PDF can hold.
        {"export " + q(dir / "huge.hmly") + " " + q(out_pdf),
         "PDF出力エラー: ページ 1 の大きさ (1e+30 × 100 pt)" + size_rule, out_pdf},
        {"export " + q(dir / "tiny.hmly") + " " + q(out_pdf),
         "PDF出力エラー: ページ 1 の大きさ (0.000000000000000000000000000001 × 100 pt)" + size_rule, out_pdf},
        {"export " + q(dir / "zero.hmly") + " " + q(out_pdf),
         "PDF出力エラー: ページ 1 の大きさ (595 × 0 pt)" + size_rule, out_pdf},
        {"export " + q(dir / "negative.hmly") + " " + q(out_pdf),
         "PDF出力エラー: ページ 1 の大きさ (-100 × 842 pt)" + size_rule, out_pdf},
        {"check " + q(dir / "over.hmly"), "開くのに失敗しました: ページ 1 の大きさ (14400.5 × 842 pt)" + size_rule, {}},
        // Two entries of one name.
        {"check " + q(dir / "two-json.hmly"), "開くのに失敗しました: パッケージに同じ名前の項目が複数あります\n", {}},
        {"export " + q(dir / "two-images.hmly") + " " + q(out_pdf),
         "PDF出力エラー: パッケージに同じ名前の項目が複数あります\n", out_pdf},
        // A picture whose bytes the package lacks.
        {"export " + q(dir / "no-picture.hmly") + " " + q(out_pdf), "PDF出力エラー: 画像が見つかりません: img9\n",
         out_pdf},
        // Files that are no Publisher files, refused before LibreOffice runs.
        {"import-pub " + q(dir / "archive.pub") + " " + q(out_hmly),
         "Publisherファイルのインポートに失敗しました: 自前パーサーでの.pub解析に失敗しました（ZIP形式のファイルです）\n",
         out_hmly},
        {"import-pub " + q(dir / "photo.pub") + " " + q(out_hmly),
         "Publisherファイルのインポートに失敗しました: 自前パーサーでの.pub解析に失敗しました（JPEG画像です）\n", out_hmly},
        {"import-pub --direct " + q(dir / "picture.pub") + " " + q(out_hmly),
         "Publisherファイルのインポートに失敗しました: 自前パーサーでの.pub解析に失敗しました（PNG画像です）\n", out_hmly},
        {"import-pub --editable " + q(dir / "archive.pub") + " " + q(out_hmly),
         "Publisherファイルのインポートに失敗しました: 自前パーサーでの.pub解析に失敗しました（ZIP形式のファイルです）\n",
         out_hmly},
        // Compound files of other programs: no Contents stream at the top.
        {"import-pub " + q(dir / "letter.pub") + " " + q(out_hmly),
         "Publisherファイルのインポートに失敗しました: 自前パーサーでの.pub解析に失敗しました（Word文書です）\n", out_hmly},
        {"import-pub " + q(dir / "other.pub") + " " + q(out_hmly),
         "Publisherファイルのインポートに失敗しました: 自前パーサーでの.pub解析に失敗しました（Contents ストリームがありません）\n",
         out_hmly},
    };
    for (const Case& c : cases) {
        CommandResult r = cli(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        if (!c.out.empty()) {
            EXPECT_FALSE(fs::exists(c.out)) << c.args;
        }
    }
}

// `check` still shows the summary, then names the picture and fails.
TEST(CliRefusals, CheckNamesAPictureWithoutBytes) {
    TempDir dir("hm_cli_refusals_");
    write_bytes(dir / "no-picture.hmly", package_missing_picture());
    CommandResult r = cli("check " + q(dir / "no-picture.hmly"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("  id 9 Picture img9 at (10, 10) size 100 x 100\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "画像が見つかりません: img9\n");
}

// Pages the renderer draws in part: what the libraries say about the broken
// part stays off standard error.
TEST(CliRefusals, LibraryWarningsStayOffStandardErrorOnSuccess) {
    TempDir dir("hm_cli_quiet_");
    CommandResult made =
        run("cd " + q(dir.path) + " && convert -size 64x48 gradient:red-blue -quality 90 picture.jpg");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    ByteVec jpeg = read_bytes(dir / "picture.jpg");
    const std::uint8_t dht[2] = {0xFF, 0xC4};
    auto at = std::search(jpeg.begin(), jpeg.end(), dht, dht + 2);
    ASSERT_NE(at, jpeg.end());
    jpeg.insert(at, {0x00, 0x11, 0x22});
    const std::string data(jpeg.begin(), jpeg.end());
    write_bytes(dir / "jpeg.pdf",
                raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
                         " /Resources << /XObject << /Im1 5 0 R >> >> >>",
                         stream_body("q 100 0 0 100 10 10 cm /Im1 Do Q"),
                         "<< /Type /XObject /Subtype /Image /Width 64 /Height 48 /ColorSpace /DeviceRGB"
                         " /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                             std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"}));
    // The oracle sees the damage: the fixture is the broken kind.
    CommandResult oracle = run("pdftoppm -r 10 -png " + q(dir / "jpeg.pdf") + " " + q(dir / "oracle"));
    EXPECT_NE(oracle.err.find("Corrupt JPEG data"), std::string::npos) << oracle.err;

    // An image whose rows Poppler's allocator refuses ("Bogus memory
    // allocation size"): the page draws without it.
    write_bytes(dir / "rows.pdf",
                raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
                         " /Resources << /XObject << /Im1 5 0 R >> >> >>",
                         stream_body("q 100 0 0 100 10 10 cm /Im1 Do Q"),
                         "<< /Type /XObject /Subtype /Image /Width 2000000000 /Height 2 /ColorSpace /DeviceRGB"
                         " /BitsPerComponent 8 /Length 4 >>\nstream\nabcd\nendstream"}));
    // That one is too large to draw at all, which the program says itself.
    const std::pair<const char*, const char*> cases[] = {
        {"jpeg.pdf", ""}, {"rows.pdf", "警告: 大きすぎる画像 1 個を省いて描画しました (上限 16384 × 16384 画素)\n"}};
    for (const auto& [name, err] : cases) {
        SCOPED_TRACE(name);
        fs::remove(dir / "out.png");
        CommandResult r = cli("render " + q(dir / name) + " 0 1 " + q(dir / "out.png"));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "200 x 200\n");
        EXPECT_EQ(r.err, err);
        EXPECT_TRUE(fs::exists(dir / "out.png"));
    }
}
