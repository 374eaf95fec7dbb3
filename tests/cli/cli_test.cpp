// hanamori-cli's template, check and json commands, run as a program.
#include <gtest/gtest.h>

#include "model/json.h"
#include "model/package.h"
#include "templates/templates.h"
#include "test_util.h"

using namespace hm;
using namespace hm::test;

namespace {

// Drives the command-line program through shell command lines and compares its exit code, standard
// output and standard error with expected text. The tests work in temporary directories; in most
// of them one command or a direct library call writes a package there and a second command reads
// it back, so saving and loading are both exercised. Expected values come from the library in this
// process or are spelled out as literals. The argument string is joined on unquoted, which lets a
// test pass several words at once, so callers must quote each path themselves.
CommandResult cli(const std::string& args) {
    return run(quote(HM_CLI_PATH) + " " + args);
}

// The red band of the sale flyer as it stands inside "objs".
const char* const SALE_BAND =
    "        {\n"
    "          \"id\": 1,\n"
    "          \"rect\": {\n"
    "            \"x\": 0.0,\n"
    "            \"y\": 0.0,\n"
    "            \"w\": 595.27563,\n"
    "            \"h\": 140.0\n"
    "          },\n"
    "          \"kind\": {\n"
    "            \"Shape\": {\n"
    "              \"kind\": \"Rect\",\n"
    "              \"fill\": [\n"
    "                220,\n"
    "                50,\n"
    "                40,\n"
    "                255\n"
    "              ],\n"
    "              \"stroke\": null,\n"
    "              \"radius\": 0.0\n"
    "            }\n"
    "          },\n"
    "          \"lock\": \"Free\"\n"
    "        }";

}  // namespace

// Builds each template twice, once by the program and once in this process, so the two must agree
// after a round trip through the package file.
TEST(Cli, TemplateCheckAndJsonOnEveryTemplate) {
    TempDir dir("hm_cli_templates_");
    for (int n = 0; n < TEMPLATE_COUNT; ++n) {
        fs::path out = dir / ("t" + std::to_string(n) + ".hmly");
        CommandResult t = cli("template " + std::to_string(n) + " " + quote(out.string()));
        ASSERT_EQ(t.exit_code, 0) << t.out << t.err;
        EXPECT_EQ(t.out, "保存しました: " + out.string() + "\n");

        Document expected = make_template(n);
        CommandResult c = cli("check " + quote(out.string()));
        ASSERT_EQ(c.exit_code, 0) << c.err;
        EXPECT_NE(c.out.find("title: " + expected.title + "\n"), std::string::npos) << c.out;
        EXPECT_NE(c.out.find("pages: " + std::to_string(expected.pages.size()) + "\n"), std::string::npos);
        EXPECT_NE(c.out.find("base pdf: none\n"), std::string::npos);
        // The space after the number matters: a search for id 1 must not be satisfied by id 10.
        // Only the first page's objects are looked up.
        for (const Obj& o : expected.pages[0].objs)
            EXPECT_NE(c.out.find("  id " + std::to_string(o.id) + " "), std::string::npos) << o.id;

        CommandResult j = cli("json " + quote(out.string()));
        ASSERT_EQ(j.exit_code, 0) << j.err;
        // Whole-text equality also fixes the ending: the command may add no newline of its own
        // after the document.
        EXPECT_EQ(j.out, write_document_json(expected).value());

        // Python's own JSON module, asked for two-space indentation, lays the
        // text out byte for byte the same way.
        const char* script =
            "import json, sys\n"
            "text = sys.stdin.buffer.read().decode('utf-8')\n"
            "again = json.dumps(json.loads(text), indent=2, ensure_ascii=False)\n"
            "sys.stdout.write('same' if again == text else again)\n";
        // The pipeline's exit code would be Python's, so the output is compared instead; a failed
        // parse prints no "same". A number written as 1.50 would come back as 1.5 and differ, but
        // 140 in place of 140.0 would survive this check, which is why the sale flyer's band is
        // also compared literally.
        CommandResult py = run(quote(HM_CLI_PATH) + " json " + quote(out.string()) + " | python3 -c " + quote(script));
        EXPECT_EQ(py.out, "same") << py.err;
    }
}

TEST(Cli, SaleFlyerBandIsWrittenExactly) {
    TempDir dir("hm_cli_band_");
    fs::path out = dir / "sale.hmly";
    ASSERT_EQ(cli("template 1 " + quote(out.string())).exit_code, 0);
    CommandResult j = cli("json " + quote(out.string()));
    ASSERT_EQ(j.exit_code, 0);
    // The opening bracket before the band and the comma after it require it to be the first object
    // in its list, with at least one more following.
    std::string head = std::string("\"objs\": [\n") + SALE_BAND + ",\n";
    EXPECT_NE(j.out.find(head), std::string::npos) << j.out.substr(0, 1200);
    EXPECT_EQ(j.out.back(), '}');
}

TEST(Cli, CheckListsPicturesAndBasePdf) {
    TempDir dir("hm_cli_check_");
    Document d = new_document();
    // Picture keys and object ids draw on one counter: the picture takes 1 and becomes img1, the
    // two objects take 2 and 3, and next_id is left at 4. Adding the picture later would change
    // the expected listing.
    std::string key = add_image(d, ByteVec{1, 2, 3});
    d.pages[0].objs.push_back(Obj{allocate_id(d), {1.5f, 2, 30, 40}, Picture{key, 1.0f}, LockState::Locked});
    d.pages[0].objs.push_back(Obj{allocate_id(d), {5, 6, 7, 8}, Shape{ShapeKind::Ellipse, {}, {}, 0}, {}, 22.5f});
    d.pages.push_back(Page{A4_W, A4_H, BgPdfPage{0}, {}});
    d.pages.push_back(Page{100, 50, BgColor{{1, 2, 3, 255}}, {}});
    // Neither these bytes nor the three picture bytes are a real PDF or image; check is expected
    // to report their sizes and still exit 0.
    d.base_pdf = share_bytes(ByteVec(1234, '%'));
    ASSERT_TRUE(save_package(d, dir / "d.hmly").ok());
    CommandResult c = cli("check " + quote((dir / "d.hmly").string()));
    ASSERT_EQ(c.exit_code, 0) << c.err;
    // The full listing is compared, so any change in wording, spacing or number format shows here.
    // Whole values print without decimals (30, not 30.0), and "locked" and "turned" appear only
    // for the object that has them.
    EXPECT_EQ(c.out,
              "title: 無題\n"
              "next_id: 4\n"
              "pages: 3\n"
              "page 1: 595.27563 x 841.8898, background White, 2 objects\n"
              "  id 2 Picture img1 at (1.5, 2) size 30 x 40 locked\n"
              "  id 3 Shape Ellipse at (5, 6) size 7 x 8 turned 22.5°\n"
              "page 2: 595.27563 x 841.8898, background PdfPage 0, 0 objects\n"
              "page 3: 100 x 50, background Color (1, 2, 3, 255), 0 objects\n"
              "images: 1\n"
              "  img1: 3 bytes\n"
              "base pdf: 1234 bytes\n");
}

TEST(Cli, FailuresAndUsageErrors) {
    TempDir dir("hm_cli_errors_");
    write_bytes(dir / "text.hmly", ByteVec{'h', 'i', '\n'});
    // Exit code 1 means the arguments were understood but the work failed; 2 means the command
    // line itself was wrong. The "template 10" row holds only while 10 is not a valid template
    // number.
    struct Case {
        std::string args;
        int code;
        std::string err;  // expected start of stderr
    } cases[] = {
        {"check " + quote((dir / "missing.hmly").string()), 1, "開くのに失敗しました: ファイルを開けませんでした\n"},
        {"json " + quote((dir / "missing.hmly").string()), 1, "開くのに失敗しました: ファイルを開けませんでした\n"},
        {"check " + quote((dir / "text.hmly").string()), 1,
         "開くのに失敗しました: hmlyファイル(ZIP)の読み込みに失敗しました\n"},
        {"check", 2, "usage: hanamori-cli check [--print [--x1a [--profile FILE.icc]]] FILE.hmly"},
        {"check a b", 2, "usage: hanamori-cli check [--print [--x1a [--profile FILE.icc]]] FILE.hmly"},
        {"json", 2, "usage: hanamori-cli json FILE.hmly"},
        {"json a b", 2, "usage: hanamori-cli json FILE.hmly"},
        {"template", 2, "usage: hanamori-cli template"},
        {"template 10 x.hmly", 2, "usage: hanamori-cli template"},
        {"template x x.hmly", 2, "usage: hanamori-cli template"},
        {"template 1", 2, "usage: hanamori-cli template"},
    };
    for (const Case& c : cases) {
        CommandResult r = cli(c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.args;
        // Only the start is compared, so usage text may go on after the expected part. Output
        // shorter than that fails the comparison without throwing.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args << ": " << r.out;
    }
    // A save that fails reports it and exits 1.
    CommandResult r = cli("template 1 " + quote((dir / "no" / "dir" / "x.hmly").string()));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "保存失敗: ファイルを作成できませんでした（ファイルまたはフォルダーが見つかりません）\n");
    EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST(Cli, PicturesAreInsertedAsTheEditorInsertsThem) {
    TempDir dir("hm_cli_pictures_");
    // Needs ImageMagick's convert on the path; the later comparison also needs unzip and cmp.
    CommandResult made = run("cd " + quote(dir.path.string()) +
                             " && convert -size 400x300 gradient:red-blue -quality 90 wide.jpg"
                             " && convert -size 100x200 xc:green tall.png");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    fs::path out = dir / "p.hmly";
    CommandResult p = cli("pictures " + quote(out.string()) + " " + quote((dir / "wide.jpg").string()) + " " +
                          quote((dir / "tall.png").string()));
    ASSERT_EQ(p.exit_code, 0) << p.err;
    EXPECT_EQ(p.out, "保存しました: " + out.string() + "\n");
    // 200 points wide, the picture's proportions, centred on the A4 page.
    CommandResult c = cli("check " + quote(out.string()));
    // Height follows from the width: 400 x 300 becomes 200 x 150, and the left edge is (595.27563
    // - 200) / 2 = 197.63782. The tall picture, 100 x 200, grows to 200 x 400, with its top at
    // (841.8898 - 400) / 2 = 220.94489. Each picture takes a key and then an object id from the
    // shared counter, giving img1, 2, img3, 4.
    EXPECT_NE(c.out.find("  id 2 Picture img1 at (197.63782, 345.9449) size 200 x 150\n"), std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("  id 4 Picture img3 at (197.63782, 220.94489) size 200 x 400\n"), std::string::npos)
        << c.out;
    // The stored entry must equal the source file byte for byte, so a JPEG that was re-encoded on
    // insertion would fail here.
    CommandResult same = run("unzip -p " + quote(out.string()) + " images/img1.bin | cmp - " +
                             quote((dir / "wide.jpg").string()));
    EXPECT_EQ(same.exit_code, 0) << same.out << same.err;

    write_bytes(dir / "not.jpg", ByteVec{'n', 'o'});
    CommandResult bad = cli("pictures " + quote(out.string()) + " " + quote((dir / "not.jpg").string()));
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err, "画像を読み込めませんでした: " + (dir / "not.jpg").string() + ": 対応していない画像形式です\n");
    EXPECT_EQ(cli("pictures " + quote(out.string())).exit_code, 2);
}
