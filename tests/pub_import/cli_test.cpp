// hanamori-cli import-pub, as the window's status bar would report it.
#include <gtest/gtest.h>

#include <cstdio>

#include "fixtures.h"
#include "model/package.h"
#include "pub_import/pub_import.h"

namespace {

using namespace fixtures;

// What the status bar would show is on stdout; stderr is not part of it.
hm::test_support::CommandResult cli(const std::string& args) {
    // The user's locale, as for someone running the command.
    return hm::test_support::run_command(quote(HM_CLI_PATH) + " " + args, {"", hm::test_support::Stderr::Separate});
}

// The last line printed: LibreOffice prints its own progress line before ours.
std::string last_line(const std::string& out) {
    std::string s = out;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    auto nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

class ImportPubCli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fs::exists(HM_CLI_PATH)) << "build hanamori-cli first"; }
    TempDir tmp;
};

TEST_F(ImportPubCli, DirectExtractionIsSavedAsAPackage) {
    fs::path pub = tmp / "flyer.pub";
    write_cfb(pub, {{"Contents", cat({utf16(u"大売り出し"), ByteVec{0, 0}})}, {"Pics", make_png(400, 100)}});
    auto r = cli("import-pub --direct " + quote(pub) + " " + quote(tmp / "out.hmly"));
    EXPECT_EQ(r.exit_code, 0);
    // LibreOffice is installed here: it was not asked for, not missing.
    EXPECT_EQ(r.out, pub.string() + ": 簡易パーサーでテキストと画像を抽出してインポートしました。\n");
    auto saved = hm::load_package(tmp / "out.hmly");
    ASSERT_TRUE(saved.ok()) << saved.error().text;
    auto direct = hm::extract_publisher(pub);
    ASSERT_TRUE(direct.ok());
    EXPECT_TRUE(hm::same_content(*saved, direct->doc));
    EXPECT_EQ(saved->images.size(), 1u);
}

TEST_F(ImportPubCli, FailuresAndUsage) {
    write_text(tmp / "notes.pub", "PK\x03\x04 not really anything");
    struct Case {
        std::string args;
        int rc;
        std::string err;  // start of what goes to stderr; stdout stays empty
    } cases[] = {
        {"import-pub --direct " + quote(tmp / "notes.pub") + " " + quote(tmp / "a.hmly"), 1,
         "Publisherファイルのインポートに失敗しました: 自前パーサーでの.pub解析に失敗しました（ZIP形式のファイルです）\n"},
        {"import-pub --direct " + quote(tmp / "missing.pub") + " " + quote(tmp / "b.hmly"), 1,
         "Publisherファイルのインポートに失敗しました: 自前パーサーでの.pub解析に失敗しました（ファイルが見つかりません）\n"},
        {"import-pub " + quote(tmp / "notes.pub"), 2, "usage: "},
        {"import-pub", 2, "usage: "},
    };
    for (const auto& c : cases) {
        auto r = cli(c.args);
        EXPECT_EQ(r.exit_code, c.rc) << c.args;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args;
        if (c.rc == 1) {
            EXPECT_EQ(r.err, c.err) << c.args;
        }
        EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_FALSE(fs::exists(tmp / "a.hmly"));
    EXPECT_FALSE(fs::exists(tmp / "b.hmly"));
}

TEST_F(ImportPubCli, EditableImportIsSavedAsAPackage) {
    fs::path pub = fs::path(HM_CORPUS_DIR) / "pub/Sample.pub";
    auto r = cli("import-pub --editable " + quote(pub) + " " + quote(tmp / "e.hmly"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, pub.string() + ": Publisherファイルを編集可能な形式で読み込みました（テキスト 11、図形 1、画像 0）\n");
    auto saved = hm::load_package(tmp / "e.hmly");
    ASSERT_TRUE(saved.ok()) << saved.error().text;
    auto direct = hm::import_publisher_editable(pub);
    ASSERT_TRUE(direct.ok());
    EXPECT_TRUE(hm::same_content(*saved, direct->doc));
    EXPECT_EQ(saved->title, "Sample");
    EXPECT_FALSE(saved->base_pdf.has_value());
}

// A file libmspub cannot read fails; nothing stands in for it.
TEST_F(ImportPubCli, EditableImportFailsWithoutFallingBack) {
    const fs::path damaged =
        fs::path(HM_CORPUS_DIR) / "pub/clusterfuzz-testcase-minimized-POIHPBFFuzzer-4701121678278656.pub";
    struct Case {
        std::string args;
        int rc;
        std::string err_end;  // last line of stderr
    } cases[] = {
        {"import-pub --editable " + quote(damaged) + " " + quote(tmp / "d.hmly"), 1,
         "Publisherファイルのインポートに失敗しました: Publisherファイルが壊れています"},
        {"import-pub --editable " + quote(tmp / "none.pub") + " " + quote(tmp / "n.hmly"), 1,
         "Publisherファイルのインポートに失敗しました: 自前パーサーでの.pub解析に失敗しました（ファイルが見つかりません）"},
        {"import-pub --editable --direct " + quote(damaged) + " " + quote(tmp / "u.hmly"), 2,
         "usage: hanamori-cli import-pub [--direct|--editable] IN.pub OUT.hmly"},
    };
    for (const auto& c : cases) {
        auto r = cli(c.args);
        EXPECT_EQ(r.exit_code, c.rc) << c.args;
        EXPECT_EQ(last_line(r.err), c.err_end) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    // No library's own warning about the damaged file is printed.
    auto r = cli(cases[0].args);
    EXPECT_EQ(r.err, cases[0].err_end + "\n");
    EXPECT_FALSE(fs::exists(tmp / "d.hmly"));
    EXPECT_FALSE(fs::exists(tmp / "n.hmly"));
}

// One real conversion through the command line.
TEST_F(ImportPubCli, ConvertsThroughLibreOffice) {
    fs::path pub = fs::path(HM_CORPUS_DIR) / "pub/Sample98.pub";
    auto r = cli("import-pub " + quote(pub) + " " + quote(tmp / "s.hmly"));
    EXPECT_EQ(r.exit_code, 0);
    // LibreOffice's own progress line stays off our output.
    EXPECT_EQ(r.out, pub.string() + ": LibreOffice を使って高精度にインポートしました。\n");
    EXPECT_EQ(r.err, "");
    auto saved = hm::load_package(tmp / "s.hmly");
    ASSERT_TRUE(saved.ok()) << saved.error().text;
    EXPECT_EQ(saved->title, "Sample98");
    EXPECT_EQ(saved->pages.size(), 3u);
    ASSERT_TRUE(saved->base_pdf.has_value());
    EXPECT_EQ(std::string((*saved->base_pdf)->begin(), (*saved->base_pdf)->begin() + 5), "%PDF-");
}

// A file LibreOffice cannot load and the direct extraction cannot read: the
// command prints its own message and nothing of LibreOffice's or the parsers'.
TEST_F(ImportPubCli, OnlyOurMessageWhenConversionAndExtractionFail) {
    const fs::path damaged =
        fs::path(HM_CORPUS_DIR) / "pub/clusterfuzz-testcase-minimized-POIHPBFFuzzer-4701121678278656.pub";
    auto r = cli("import-pub " + quote(damaged) + " " + quote(tmp / "f.hmly"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Publisherファイルのインポートに失敗しました: 自前パーサーでの.pub解析に失敗しました"
                     "（ファイルが壊れているか、途中で切れています）\n");
    EXPECT_FALSE(fs::exists(tmp / "f.hmly"));
}

}  // namespace
