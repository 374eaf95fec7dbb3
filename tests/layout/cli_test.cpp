// `hanamori-cli fonts` and `hanamori-cli layout`: what a user sees of the
// registry and of where lines break, checked against the library itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "layout/layout.h"
#include "line_text.h"
#include "model/package.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace hm;
using test::line_text;
using test_support::CommandResult;
using test_support::quote;
using test_support::run_command;
using test_support::TempDir;

namespace {

// Runs the command line program through the shell, as a user would, and holds its output against
// the library called in this process, against text read back from the PDFs, or against fixed
// strings. Most tests build their own document in a temporary folder, with the program,
// save_package or a Python script, then run a command and check exit code and output. Where a
// user's fonts matter, fonts_with_folder writes a font configuration and returns an assignment
// that has to stand before the command. The tests share only this path, quoted once for the shell,
// so they can run in any order.
const std::string CLI = quote(HM_CLI_PATH);

// The tests' own font configuration (FONTCONFIG_FILE, set for every test)
// with a user's font folder before its own, as the start of a command.
std::string fonts_with_folder(const fs::path& dir, const fs::path& folder) {
    // Unset and empty count the same: the system's own configuration is included instead.
    const char* base = std::getenv("FONTCONFIG_FILE");
    const fs::path conf = dir / "fonts-with-folder.conf";
    // The folder goes into the XML as it is, so its path must hold no markup characters. The
    // stream closes with this statement, before any command reads the file.
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" << folder.string() << "</dir>\n<include>"
                        << (base && *base ? base : "/etc/fonts/fonts.conf") << "</include>\n</fontconfig>\n";
    // The trailing space lets callers put the command, or further assignments, directly behind it.
    // The setting reaches that one command and not this process.
    return "FONTCONFIG_FILE=" + quote(conf) + " ";
}

}  // namespace

TEST(FontsLayoutCli, FontsListsTheRegistryAndTheDefault) {
    ASSERT_TRUE(fs::exists(HM_CLI_PATH)) << "the build makes hanamori-cli";
    CommandResult r = run_command(CLI + " fonts");
    ASSERT_EQ(r.exit_code, 0);
    // Searching backwards from position 0 can only match at the very start, so this also checks
    // that the default family is listed first.
    EXPECT_EQ(r.out.rfind("BIZ UDPゴシック\tfamily: BIZ UDPGothic\tregular: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("BIZUDPGothic-Bold.ttf #0"), std::string::npos);
    EXPECT_NE(r.out.find("IPAexゴシック\tfamily: IPAexGothic\tregular: "), std::string::npos);
    // A family without a bold face is still listed, with a dash in place of the path.
    EXPECT_NE(r.out.find("\tbold: -\n"), std::string::npos);
    // CFF collections are listed face by face.
    EXPECT_NE(r.out.find("Noto Sans CJK JP\tfamily: Noto Sans CJK JP\tregular: "
                         "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc #0\t"),
              std::string::npos)
        << r.out;
    const std::string last = "default family: BIZ UDPGothic\n";
    // Without this, an output shorter than the expected line would make the subtraction below wrap
    // around.
    ASSERT_GE(r.out.size(), last.size());
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
    // A surplus argument is a usage error, exit code 2; a file that cannot be opened gives 1, as
    // the failure test below shows.
    EXPECT_EQ(run_command(CLI + " fonts extra 2>/dev/null").exit_code, 2);
}

TEST(FontsLayoutCli, LayoutPrintsEveryTextBoxAsTheLibraryLaysItOut) {
    ASSERT_TRUE(fs::exists(HM_CLI_PATH)) << "the build makes hanamori-cli";
    TempDir tmp("hm-cli-layout.");
    ASSERT_FALSE(tmp.path.empty());
    const fs::path& dir = tmp.path;
    // Templates are chosen by number, 0 to 4.
    for (int t = 0; t < 5; ++t) {
        SCOPED_TRACE(t);
        const fs::path file = dir / ("t" + std::to_string(t) + ".hmly");
        ASSERT_EQ(run_command(CLI + " template " + std::to_string(t) + " " + quote(file) + " >/dev/null").exit_code,
                  0);
        CommandResult r = run_command(CLI + " layout " + quote(file));
        ASSERT_EQ(r.exit_code, 0);
        auto json = nlohmann::json::parse(r.out);
        ASSERT_TRUE(json.is_array());

        // The library reads the same saved file as the command, so both start from identical
        // values.
        auto doc = load_package(file);
        ASSERT_TRUE(doc) << doc.error().text;
        // Counts text boxes across all pages, because the command prints one flat array in page
        // and object order. Two boxes on the first page and one on the second are records 0, 1 and
        // 2.
        std::size_t k = 0;
        for (std::size_t p = 0; p < doc->pages.size(); ++p) {
            for (const Obj& o : doc->pages[p].objs) {
                const auto* box = std::get_if<TextBox>(&o.kind);
                // Other kinds of object have no record, so k must not move for them.
                if (!box) continue;
                ASSERT_LT(k, json.size());
                const auto& rec = json[k++];
                TextLayout lay = layout_text_box(*box, o.rect, font_registry());
                // Pages count from 0 in the JSON, while the warnings of check and export count
                // from 1.
                EXPECT_EQ(rec.at("page").get<std::size_t>(), p);
                EXPECT_EQ(rec.at("id").get<std::uint64_t>(), o.id);
                // Templates ask for "Yu Gothic", which is not installed here.
                EXPECT_EQ(rec.at("family").get<std::string>(),
                          font_registry().find_family(box->font) ? box->font : font_registry().default_family());
                // The size must come through the JSON unchanged; positions and widths below may
                // differ by float rounding.
                EXPECT_EQ(rec.at("font_size").get<float>(), lay.font_size);
                const auto& lines = rec.at("lines");
                // Stops here on a mismatch, since the loop indexes both lists with the same i.
                ASSERT_EQ(lines.size(), lay.lines.size());
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    EXPECT_EQ(lines[i].at("text").get<std::string>(), line_text(lay.lines[i]));
                    EXPECT_FLOAT_EQ(lines[i].at("x").get<float>(), lay.lines[i].x);
                    EXPECT_FLOAT_EQ(lines[i].at("baseline").get<float>(), lay.lines[i].baseline);
                    EXPECT_FLOAT_EQ(lines[i].at("width").get<float>(), lay.lines[i].width);
                }
            }
        }
        // The check inside the loop catches missing records; this one catches surplus records.
        EXPECT_EQ(k, json.size());
    }
}

TEST(FontsLayoutCli, LayoutFailuresAreReported) {
    ASSERT_TRUE(fs::exists(HM_CLI_PATH)) << "the build makes hanamori-cli";
    EXPECT_EQ(run_command(CLI + " layout 2>/dev/null").exit_code, 2);
    EXPECT_EQ(run_command(CLI + " layout /nonexistent/x.hmly 2>/dev/null").exit_code, 1);
    // This file exists but is no package, so opening gets further than with the missing path
    // above. The order of the redirections matters: standard error goes to the captured output
    // first, then standard output is dropped, so the message found must have come from standard
    // error.
    CommandResult r = run_command(CLI + " layout '" HM_TEST_DATA_DIR "/fonts/make_fixtures.py' 2>&1 >/dev/null");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("開くのに失敗しました: "), std::string::npos) << r.out;
}

// The exported PDF, read back by pdftotext, breaks its lines exactly where
// the layout command says: wrapped Japanese with hanging marks, Latin word
// wrapping, bold centred text and a family without a bold face.
TEST(FontsLayoutCli, PdfLinesBreakWhereTheLayoutBreaks) {
    ASSERT_TRUE(fs::exists(HM_CLI_PATH)) << "the build makes hanamori-cli";
    TempDir tmp("hm-cli-pdf.");
    ASSERT_FALSE(tmp.path.empty());
    const fs::path& dir = tmp.path;
    // Writes the package by hand, a zip with one document.json, so text, widths and fonts are
    // fixed here. The boxes are 120 high and start 130 apart, which leaves 10 between them and
    // keeps their lines from mixing in the extracted text.
    const std::string script = R"PY(
import json, sys, zipfile
def box(i, text, w, y, font="Yu Gothic", weight="Regular", halign="Left"):
    return {"id": i, "rect": {"x": 40.0, "y": 40.0 + y, "w": w, "h": 120.0},
            "kind": {"Text": {"text": text, "font": font, "size": 12.0, "color": [0, 0, 0, 255],
                              "weight": weight, "halign": halign, "valign": "Top", "line_gap": 1.3,
                              "padding": 4.0, "fill": None, "stroke": None}},
            "lock": "Free"}
boxes = [
    box(1, "本日は晴天なり。明日も晴れるでしょう。今週末は大売り出しを行います。", 130.0, 0),
    box(2, "The quick brown fox jumps over the lazy dog again and again", 120.0, 130, font="DejaVu Sans"),
    box(3, "営業時間 10:00〜20:00 (年中無休) ご来店お待ちしております", 150.0, 260, weight="Bold", halign="Center"),
    box(4, "ソフトウェアアップデートのお知らせ、ちょっとだけ", 100.0, 390, font="IPAexGothic", weight="Bold"),
]
doc = {"title": "wrap", "pages": [{"w": 595.27563, "h": 841.8898, "bg": "White", "objs": boxes}], "next_id": 10}
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("document.json", json.dumps(doc, ensure_ascii=False))
)PY";
    std::ofstream(dir / "make.py") << script;
    const fs::path hmly = dir / "wrap.hmly", pdf = dir / "wrap.pdf";
    ASSERT_EQ(run_command("/usr/bin/python3 " + quote(dir / "make.py") + " " + quote(hmly)).exit_code, 0);

    CommandResult lay = run_command(CLI + " layout " + quote(hmly));
    ASSERT_EQ(lay.exit_code, 0);
    // One line of text per laid out line, box after box, which is the form pdftotext prints.
    std::string expected;
    for (const auto& rec : nlohmann::json::parse(lay.out))
        for (const auto& line : rec.at("lines")) expected += line.at("text").get<std::string>() + "\n";
    // Two breaks are pinned by hand. The comparison at the end only shows that layout and export
    // agree, and would also hold if neither wrapped anything.
    EXPECT_NE(expected.find("本日は晴天なり。明日\n"), std::string::npos) << expected;
    EXPECT_NE(expected.find("The quick brown\nfox jumps over\n"), std::string::npos) << expected;

    CommandResult exported = run_command(CLI + " export " + quote(hmly) + " " + quote(pdf) + " 2>&1");
    ASSERT_EQ(exported.exit_code, 0) << exported.out;
    // With -raw the text comes in the order it was drawn, not in a reading order worked out from
    // positions, so it can be compared as a whole.
    CommandResult text = run_command("pdftotext -raw -enc UTF-8 " + quote(pdf) + " -");
    ASSERT_EQ(text.exit_code, 0);
    std::string got = text.out;
    // pdftotext ends each page with a form feed; the document has one page, so there is one to
    // drop.
    if (!got.empty() && got.back() == '\f') got.pop_back();
    EXPECT_EQ(got, expected);
}

// A font folder with a 64 GiB sparse font file and, found first, a damaged
// face that claims the default family: the commands neither abort nor lose
// the text.
TEST(FontsLayoutCli, HostileFontFolderNeitherAbortsNorLosesText) {
    ASSERT_TRUE(fs::exists(HM_CLI_PATH)) << "the build makes hanamori-cli";
    TempDir tmp("hm-cli-hostile.");
    ASSERT_FALSE(tmp.path.empty());
    const fs::path& dir = tmp.path;
    // Not created here: the script makes it with os.makedirs, which fails if the folder is already
    // there.
    const fs::path fonts = dir / "home/.local/share/fonts";
    // Takes the folder of make_fixtures, the font folder and the package to write. huge.ttf starts
    // as a complete small font and is then stretched by truncate, which adds length without
    // writing data. One box asks for that family and the other for the default family the damaged
    // face claims.
    const std::string script = R"PY(
import json, os, sys, zipfile
sys.path.insert(0, sys.argv[1])
from make_fixtures import build, names, break_table
fonts, hmly = sys.argv[2], sys.argv[3]
os.makedirs(fonts)
build(names("Huge Test")).save(os.path.join(fonts, "huge.ttf"))
with open(os.path.join(fonts, "huge.ttf"), "r+b") as f:
    f.truncate(64 << 30)
build(names("BIZ UDPGothic", ps="Broken")).save(os.path.join(fonts, "000-broken.ttf"))
break_table(os.path.join(fonts, "000-broken.ttf"), "head", offset=0x7FFFFF00)
def box(i, text, font, y):
    return {"id": i, "rect": {"x": 40.0, "y": y, "w": 400.0, "h": 60.0},
            "kind": {"Text": {"text": text, "font": font, "size": 14.0, "color": [0, 0, 0, 255],
                              "weight": "Regular", "halign": "Left", "valign": "Top", "line_gap": 1.3,
                              "padding": 4.0, "fill": None, "stroke": None}},
            "lock": "Free"}
doc = {"title": "hostile", "pages": [{"w": 595.27563, "h": 841.8898, "bg": "White",
       "objs": [box(1, "大きなフォント", "Huge Test", 40.0), box(2, "こんにちは", "BIZ UDPGothic", 140.0)]}],
       "next_id": 10}
with zipfile.ZipFile(hmly, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("document.json", json.dumps(doc, ensure_ascii=False))
)PY";
    std::ofstream(dir / "make.py") << script;
    const fs::path hmly = dir / "hostile.hmly", pdf = dir / "hostile.pdf";
    ASSERT_EQ(run_command("/usr/bin/python3 " + quote(dir / "make.py") + " " HM_TEST_DATA_DIR "/fonts " +
                          quote(fonts) + " " + quote(hmly))
                  .exit_code,
              0);
    // Checks the premise: 1 << 35 bytes is 32 GiB, half of what the script asked for. Had the file
    // not grown, the rest would pass without testing a huge font.
    ASSERT_GT(fs::file_size(fonts / "huge.ttf"), std::uintmax_t{1} << 35);
    // Both variables point into the temporary home, so the fonts of whoever runs the test play no
    // part.
    const std::string env = "HOME=" + quote(dir / "home") + " XDG_DATA_HOME=" + quote(dir / "home/.local/share") + " " +
                            fonts_with_folder(dir, fonts);

    CommandResult list = run_command(env + CLI + " fonts");
    ASSERT_EQ(list.exit_code, 0);
    // The oversized file is left out of the registry, while the damaged face is still listed and
    // has to be dealt with at layout.
    EXPECT_EQ(list.out.find("Huge Test"), std::string::npos);
    EXPECT_NE(list.out.find("000-broken.ttf"), std::string::npos) << "the damaged face is found first";
    EXPECT_NE(list.out.find("default family: BIZ UDPGothic\n"), std::string::npos);

    CommandResult lay = run_command(env + CLI + " layout " + quote(hmly));
    ASSERT_EQ(lay.exit_code, 0) << lay.out;
    auto json = nlohmann::json::parse(lay.out);
    ASSERT_EQ(json.size(), 2u);
    // Both boxes end in the default family: the first because Huge Test is not registered, the
    // second because it asks for it. One line each shows that neither text was dropped or wrapped.
    for (const auto& rec : json) {
        EXPECT_EQ(rec.at("family").get<std::string>(), "BIZ UDPGothic");
        EXPECT_EQ(rec.at("lines").size(), 1u);
    }

    CommandResult exported = run_command(env + CLI + " export " + quote(hmly) + " " + quote(pdf) + " 2>&1");
    ASSERT_EQ(exported.exit_code, 0) << exported.out;
    // Only the presence of the two texts matters here, so their order and line ends are not
    // compared.
    CommandResult text = run_command("pdftotext -enc UTF-8 " + quote(pdf) + " -");
    EXPECT_NE(text.out.find("大きなフォント"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("こんにちは"), std::string::npos) << text.out;
}

// Characters no installed face has: `check` lists them with their text box,
// `export` warns on standard error and still writes the PDF.
TEST(FontsLayoutCli, MissingCharactersAreReportedAndTheExportGoesOn) {
    ASSERT_TRUE(fs::exists(HM_CLI_PATH)) << "the build makes hanamori-cli";
    TempDir tmp("hm-cli-missing.");
    ASSERT_FALSE(tmp.path.empty());
    Document doc;
    doc.pages.resize(1);
    doc.pages[0].w = 300;
    doc.pages[0].h = 300;
    TextBox all;
    // Holds characters the default family lacks but other installed faces have; these must not be
    // reported, which the search for id 4 below checks.
    all.text = "寿司🍣と𠮷野家☕";
    all.font = "Yu Gothic";
    TextBox gaps = all;
    // The two characters without a face stand among letters that have one, so the warning must
    // pick out just those two.
    gaps.text = "a\uE000b\U0010FFFD";
    doc.pages[0].objs.push_back(Obj{4, R{10, 10, 280, 40}, all, LockState::Free});
    doc.pages[0].objs.push_back(Obj{5, R{10, 60, 280, 40}, gaps, LockState::Free});
    // Has to lie above the ids in use, 4 and 5.
    doc.next_id = 6;
    const fs::path file = tmp.path / "gaps.hmly", pdf = tmp.path / "gaps.pdf";
    ASSERT_TRUE(save_package(doc, file).ok());
    // Yu Gothic is not installed: said once, with what draws it.
    const std::string warning =
        "インストールされていないフォント: Yu Gothic（BIZ UDPゴシック で代用）\n"
        "フォントにない文字があります: ページ 1, テキストボックス id 5: 「\uE000\U0010FFFD」 (U+E000 U+10FFFD)\n";

    // The streams are captured apart because check prints its findings on standard output and
    // export on standard error. Findings do not change the exit code.
    CommandResult check = run_command(CLI + " check " + quote(file), {"C.UTF-8", test_support::Stderr::Separate});
    EXPECT_EQ(check.exit_code, 0);
    EXPECT_NE(check.out.find(warning), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("id 4:"), std::string::npos) << check.out;

    CommandResult exported = run_command(CLI + " export " + quote(file) + " " + quote(pdf),
                                         {"C.UTF-8", test_support::Stderr::Separate});
    EXPECT_EQ(exported.exit_code, 0);
    // Compared whole, so nothing else may be printed there, and the font line must come once
    // although both boxes ask for that font.
    EXPECT_EQ(exported.err, warning);
    EXPECT_EQ(exported.out.find("フォントにない"), std::string::npos);
    ASSERT_TRUE(fs::exists(pdf));
    CommandResult text = run_command("pdftotext " + quote(pdf) + " -", {"C.UTF-8"});
    EXPECT_NE(text.out.find("寿司🍣と𠮷野家☕"), std::string::npos) << text.out;
    // The characters no face can draw must still be in the PDF's text, so that it can be searched
    // and copied.
    EXPECT_NE(text.out.find("a\uE000b\U0010FFFD"), std::string::npos) << text.out;
}

// A user font that claims the default family but whose every glyph is a
// composite of a glyph it lacks, found before the installed face: the
// templates still export, with the installed face.
TEST(FontsLayoutCli, BrokenUserFontClaimingTheDefaultFamily) {
    ASSERT_TRUE(fs::exists(HM_CLI_PATH)) << "the build makes hanamori-cli";
    TempDir tmp("hm-cli-userfont.");
    ASSERT_FALSE(tmp.path.empty());
    const fs::path fixtures = tmp.path / "fixtures", home = tmp.path / "home";
    ASSERT_EQ(run_command("/usr/bin/python3 " HM_TEST_DATA_DIR "/fonts/make_fixtures.py " + quote(fixtures)).exit_code,
              0);
    fs::create_directories(home / ".local/share/fonts");
    fs::copy_file(fixtures / "hostile/claims-default.ttf", home / ".local/share/fonts/claims-default.ttf");
    // With both XDG variables removed, the data and cache folders follow from HOME. The assignment
    // added by fonts_with_folder becomes one more argument of env, so it too must come before the
    // program.
    const std::string env = "env -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME=" + quote(home) + " " +
                            fonts_with_folder(tmp.path, home / ".local/share/fonts");
    CommandResult fonts = run_command(env + CLI + " fonts");
    // Fonts are searched in order, so if the installed face came first the broken one would never
    // be tried and the loop below would prove nothing.
    ASSERT_NE(fonts.out.find("regular: " + (home / ".local/share/fonts/claims-default.ttf").string()),
              std::string::npos)
        << "the user's face must come first for this test to mean anything\n"
        << fonts.out;
    for (int t = 0; t < 5; ++t) {
        SCOPED_TRACE(t);
        // The .pdf name makes the template command write a PDF directly, where the layout test
        // above asks for a .hmly package.
        const fs::path pdf = tmp.path / ("t" + std::to_string(t) + ".pdf");
        CommandResult r = run_command(env + CLI + " template " + std::to_string(t) + " " + quote(pdf),
                                      {"C.UTF-8", test_support::Stderr::Merge});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        // pdffonts lists the fonts a PDF uses, so the broken face would show here if any text had
        // been set in it.
        CommandResult used = run_command("pdffonts " + quote(pdf));
        EXPECT_EQ(used.out.find("ClaimsDefault"), std::string::npos) << used.out;
    }
}

// Text that runs past its box is named by check, check --print and export,
// which still writes the PDF; text that fits is not.
TEST(FontsLayoutCli, OversetTextIsReportedAndTheExportGoesOn) {
    ASSERT_TRUE(fs::exists(HM_CLI_PATH)) << "the build makes hanamori-cli";
    TempDir tmp("hm-cli-overset.");
    ASSERT_FALSE(tmp.path.empty());
    Document doc;
    // Two pages, so that the page number in the warnings is tested as well as the id.
    doc.pages.resize(2);
    for (Page& p : doc.pages) p.w = p.h = 300;
    TextBox fits;
    fits.text = "本日開店";
    fits.font = "Yu Gothic";
    fits.size = 12;
    TextBox long_text = fits;
    long_text.text = "本日開店、全品¥1,980から。営業時間は10:00〜18:00です。皆様のご来店をお待ちしております。";
    // Copied after the text is set, so rows and columns carry the same long text.
    TextBox column = long_text;
    column.writing_mode = WritingMode::Vertical;
    // Ids 2 and 3 get the same area turned, 100 by 40 for rows and 40 by 100 for columns, and both
    // overflow. Id 4 holds the same column text in 200 by 280, so its silence shows that room
    // decides and not the writing mode.
    doc.pages[0].objs.push_back(Obj{1, R{10, 10, 200, 40}, fits, LockState::Free});
    doc.pages[0].objs.push_back(Obj{2, R{10, 60, 100, 40}, long_text, LockState::Free});
    doc.pages[1].objs.push_back(Obj{3, R{10, 10, 40, 100}, column, LockState::Free});
    doc.pages[1].objs.push_back(Obj{4, R{60, 10, 200, 280}, column, LockState::Free});
    doc.next_id = 5;
    const fs::path file = tmp.path / "overset.hmly", pdf = tmp.path / "overset.pdf";
    ASSERT_TRUE(save_package(doc, file).ok());
    const std::string warnings =
        "テキストがあふれています: ページ 1, テキストボックス id 2\n"
        "テキストがあふれています: ページ 2, テキストボックス id 3\n";

    // Both forms of the command must give the same warnings; the spaces around each let it sit
    // between program and file.
    for (const char* how : {" check ", " check --print "}) {
        SCOPED_TRACE(how);
        CommandResult check = run_command(CLI + how + quote(file), {"C.UTF-8", test_support::Stderr::Separate});
        EXPECT_EQ(check.exit_code, 0);
        EXPECT_NE(check.out.find(warnings), std::string::npos) << check.out;
        // The newline closes the number, so a longer id that starts with the same digit would not
        // match.
        EXPECT_EQ(check.out.find("id 1\n"), std::string::npos) << check.out;
        EXPECT_EQ(check.out.find("id 4\n"), std::string::npos) << check.out;
    }
    CommandResult exported = run_command(CLI + " export " + quote(file) + " " + quote(pdf),
                                         {"C.UTF-8", test_support::Stderr::Separate});
    // Overflowing text is a warning: the export succeeds and the PDF is written.
    EXPECT_EQ(exported.exit_code, 0);
    // The default family is not installed here: its line comes first.
    EXPECT_EQ(exported.err, "インストールされていないフォント: Yu Gothic（BIZ UDPゴシック で代用）\n" + warnings);
    EXPECT_TRUE(fs::exists(pdf));
}
