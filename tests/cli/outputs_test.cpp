// What the exports write must open everywhere and carry nothing that runs:
// every PDF written here goes through qpdf --check; broken documents are
// refused with their message; scripts, launches and embedded files of a base
// PDF are left out (checked with qpdf --json and pdfinfo); a PDF the export
// would refuse is refused when it is opened.
#include <gtest/gtest.h>

#include <functional>

#include "model/json.h"
#include "model/package.h"
#include "pdf_render/tiny_pdf.h"
#include "test_util.h"

using namespace hm;
using namespace hm::test;

namespace {

CommandResult cli(const std::string& args) { return run(quote(HM_CLI_PATH) + " " + args); }

std::string q(const fs::path& p) { return quote(p.string()); }

ByteVec package_of(const Document& doc, const ByteVec& base = {}) {
    std::vector<ZipEntry> entries{{"document.json", write_document_json(doc).value()}};
    if (!base.empty()) entries.push_back({"base.pdf", std::string(base.begin(), base.end())});
    return make_zip(entries);
}

Obj square(std::uint64_t id, R r) {
    Shape s;
    s.fill = Rgba{255, 0, 255, 255};
    return Obj{id, r, s, LockState::Free};
}

// One page of w × h whose background is source page `index`.
Page pdf_page(float w, float h, std::size_t index) { return Page{w, h, BgPdfPage{index}, {}}; }

// A one-page PDF whose page box is `media` (as written) and whose content
// paints a blue square at 100..300.
ByteVec blue_square_pdf(const std::string& media) {
    return raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox " + media + " /Contents 4 0 R >>",
                    stream_body("0 0 1 rg 100 100 200 200 re f")});
}

// Pixels of the first page drawn by Poppler at 72 dpi that are blue (the
// print export's sRGB makes pure blue a softer one).
int blue_pixels(const fs::path& pdf, const fs::path& dir) {
    const fs::path stem = dir / "page";
    if (run("pdftoppm -r 72 -singlefile -f 1 -l 1 " + q(pdf) + " " + q(stem) + " 2>/dev/null").exit_code != 0)
        return -1;
    const ByteVec ppm = read_bytes(stem.string() + ".ppm");
    int w = 0, h = 0, maxv = 0, used = 0;
    std::string head(ppm.begin(), ppm.begin() + std::min<std::size_t>(ppm.size(), 40));
    if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &w, &h, &maxv, &used) != 3) return -1;
    int n = 0;
    for (std::size_t i = static_cast<std::size_t>(used) + 1; i + 2 < ppm.size(); i += 3)
        if (ppm[i + 2] > ppm[i] + 80 && ppm[i + 2] > ppm[i + 1] + 60) ++n;
    return n;
}

int qpdf_check(const fs::path& pdf) { return run("qpdf --check " + q(pdf) + " >/dev/null 2>&1").exit_code; }

}  // namespace

// Every export either writes a file qpdf finds sound or says why not.
TEST(OutputValidity, EveryExportOpensOrIsRefused) {
    TempDir dir("hm_outputs_");
    Document far = new_document();
    far.next_id = 10;
    far.pages[0].objs.push_back(square(1, R{1e20f, 10, 50, 50}));
    far.pages[0].objs.push_back(square(2, R{-1e20f, -3e38f, 1e30f, 1e25f}));
    far.pages[0].objs.push_back(square(3, R{20, 20, 50, 50}));
    TextBox far_text;
    far_text.text = "遠くの文字 far text";
    far_text.size = 1e20f;
    far_text.padding = 1e20f;
    far_text.stroke = Stroke{1e30f, Rgba{0, 0, 0, 255}};
    far.pages[0].objs.push_back(Obj{4, R{1e20f, -1e20f, 1e25f, 1e30f}, far_text, LockState::Free});
    far.pages[0].objs.push_back(Obj{5, R{10, 10, 1e30f, 1e30f}, Line{LineDir::Down, Stroke{1e30f, Rgba{}}}, LockState::Free});
    Document no_pages = new_document();
    no_pages.pages.clear();
    Document no_base = new_document();
    no_base.pages = {pdf_page(200, 200, 0)};
    Document beyond_base = new_document();
    beyond_base.pages = {pdf_page(612, 792, 0), pdf_page(612, 792, 4)};
    Document malformed = new_document();
    malformed.pages = {pdf_page(612, 792, 0)};

    struct Case {
        const char* what;
        ByteVec package;
        bool print;
        std::string error;  // empty: a PDF is written
        std::function<void(const fs::path&)> check = nullptr;
    } cases[] = {
        {"objects at 1e20 and beyond", package_of(far), false, ""},
        {"objects at 1e20 and beyond, print", package_of(far), true, ""},
        {"no page at all", package_of(no_pages), false, "PDF出力エラー: 文書にページがありません\n"},
        {"no page at all, print", package_of(no_pages), true, "PDF出力エラー: 文書にページがありません\n"},
        {"PDF background without base.pdf", package_of(no_base), false,
         "PDF出力エラー: 背景のPDFページがありません: ページ 1\n"},
        {"PDF background without base.pdf, print", package_of(no_base), true,
         "PDF出力エラー: 背景のPDFページがありません: ページ 1\n"},
        {"page 5 of a one-page base", package_of(beyond_base, blue_square_pdf("[0 0 612 792]")), false,
         "PDF出力エラー: 背景のPDFページがありません: ページ 2\n"},
        {"page 5 of a one-page base, print", package_of(beyond_base, blue_square_pdf("[0 0 612 792]")), true,
         "PDF出力エラー: 背景のPDFページがありません: ページ 2\n"},
        {"MediaBox of three numbers", package_of(malformed, blue_square_pdf("[0 0 612]")), false, ""},
        {"MediaBox of three numbers, print", package_of(malformed, blue_square_pdf("[0 0 612]")), true, "",
         [&](const fs::path& pdf) { EXPECT_GT(blue_pixels(pdf, dir.path), 30000) << "the source page is drawn"; }},
        {"MediaBox of strings, print", package_of(malformed, blue_square_pdf("[(0) (0) (612) (792)]")), true, "",
         [&](const fs::path& pdf) { EXPECT_GT(blue_pixels(pdf, dir.path), 30000) << "the source page is drawn"; }},
        {"a template, print", {}, true, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path in = dir / ("in" + std::to_string(n) + ".hmly");
        const fs::path out = dir / ("out" + std::to_string(n++) + ".pdf");
        if (c.package.empty()) {
            ASSERT_EQ(cli("template 1 " + q(in)).exit_code, 0);
        } else {
            write_bytes(in, c.package);
        }
        CommandResult r = cli("export " + q(in) + " " + q(out) + (c.print ? " --print" : ""));
        if (!c.error.empty()) {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, c.error);
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(qpdf_check(out), 0) << run("qpdf --check " + q(out)).out;
        if (c.check) c.check(out);
    }
}

// Loading keeps every object within reach of the page, so what is saved,
// shown and exported stays in numbers every reader takes.
TEST(OutputValidity, FarObjectsAreBroughtWithinReachAtLoading) {
    TempDir dir("hm_outputs_");
    Document far = new_document();
    far.next_id = 10;
    far.pages[0].objs.push_back(square(1, R{1e20f, -1e20f, 3e38f, 5}));
    write_bytes(dir / "far.hmly", package_of(far));
    auto loaded = load_package(dir / "far.hmly");
    ASSERT_TRUE(loaded.ok()) << loaded.error().text;
    const R r = loaded->pages[0].objs[0].rect;
    EXPECT_EQ(r.x, MAX_OBJECT_REACH);
    EXPECT_EQ(r.y, -MAX_OBJECT_REACH);
    EXPECT_EQ(r.w, MAX_OBJECT_REACH);
    EXPECT_EQ(r.h, 5.0f);
    CommandResult check = cli("check " + q(dir / "far.hmly"));
    EXPECT_EQ(check.exit_code, 0) << check.err;

    Document none = new_document();
    none.pages.clear();
    write_bytes(dir / "none.hmly", package_of(none));
    auto refused = load_package(dir / "none.hmly");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, "文書にページがありません");
}

namespace {

// A page with a link to a web page and everything a viewer could run: a
// JavaScript OpenAction, document JavaScript, page and field actions, a
// Launch of /bin/sh, an embedded shell script (as a name tree entry and as a
// file attachment), an XFA form and a web link whose next action is a script.
ByteVec scripted_pdf() {
    const std::string script = "#!/bin/sh\necho hello\n";
    return raw_pdf({
        /* 1 */ "<< /Type /Catalog /Pages 2 0 R /OpenAction 5 0 R"
                " /Names << /JavaScript 6 0 R /EmbeddedFiles 8 0 R >>"
                " /AcroForm << /Fields [10 0 R] /XFA 12 0 R >> /AA << /WC 13 0 R >> >>",
        /* 2 */ "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        /* 3 */ "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
                " /AA << /O 7 0 R >> /Annots [9 0 R 10 0 R 11 0 R 14 0 R 15 0 R] >>",
        /* 4 */ stream_body("0 0 1 rg 100 100 50 50 re f"),
        /* 5 */ "<< /S /JavaScript /JS (app.alert\\(1\\)) >>",
        /* 6 */ "<< /Names [(a) 7 0 R] >>",
        /* 7 */ "<< /S /JavaScript /JS (app.alert\\(2\\)) >>",
        /* 8 */ "<< /Names [(run.sh) 16 0 R] >>",
        /* 9 */ "<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /A << /S /URI /URI (https://example.org/) >> >>",
        /* 10 */ "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [60 10 100 30] /P 3 0 R"
                 " /AA << /K << /S /JavaScript /JS (event.value=1) >> >> >>",
        /* 11 */ "<< /Type /Annot /Subtype /Link /Rect [10 60 50 100] /A << /S /Launch /F (/bin/sh) >> >>",
        /* 12 */ stream_body("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"/>"),
        /* 13 */ "<< /S /JavaScript /JS (app.alert\\(3\\)) >>",
        /* 14 */ "<< /Type /Annot /Subtype /FileAttachment /Rect [120 10 140 30] /FS 16 0 R >>",
        /* 15 */ "<< /Type /Annot /Subtype /Link /Rect [10 120 50 160]"
                 " /A << /S /URI /URI (https://example.org/next) /Next << /S /JavaScript /JS (app.alert\\(4\\)) >> >> >>",
        /* 16 */ "<< /Type /Filespec /F (run.sh) /EF << /F 17 0 R >> >>",
        /* 17 */ "<< /Type /EmbeddedFile /Length " + std::to_string(script.size()) + " >>\nstream\n" + script +
            "\nendstream",
    });
}

std::string pdfinfo_javascript(const fs::path& pdf) {
    const std::string info = run("pdfinfo " + q(pdf)).out;
    const std::size_t at = info.find("JavaScript:");
    if (at == std::string::npos) return "";
    std::string line = info.substr(at, info.find('\n', at) - at);
    return line.substr(line.find_last_of(' ') + 1);
}

}  // namespace

TEST(ActiveContent, ScriptsLaunchesAndEmbeddedFilesAreLeftOutLinksStay) {
    TempDir dir("hm_outputs_");
    const fs::path in = dir / "scripted.pdf", pkg = dir / "scripted.hmly";
    write_bytes(in, scripted_pdf());
    ASSERT_EQ(qpdf_check(in), 0);
    ASSERT_EQ(pdfinfo_javascript(in), "yes") << "the fixture carries scripts";
    CommandResult opened = cli("open-pdf " + q(in) + " " + q(pkg));
    ASSERT_EQ(opened.exit_code, 0) << opened.err;

    struct Case {
        const char* what;
        bool print;
        std::string removed;  // what the command says it left out
        int uri_links;        // web links left
    } cases[] = {
        {"write-over", false, "スクリプトを含むため、次の要素を取り除きました: JavaScript、EmbeddedFiles、XFA、Launch\n", 2},
        {"print", true,
         "スクリプトを含むため、次の要素を取り除きました: JavaScript、EmbeddedFiles、XFA、Launch、AcroForm、Annots\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir / (std::string(c.what) + ".pdf");
        CommandResult r = cli("export " + q(pkg) + " " + q(out) + (c.print ? " --print" : ""));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "PDFを出力しました: " + out.string() + "\n" + c.removed);
        EXPECT_EQ(qpdf_check(out), 0);
        const std::string json = run("qpdf --json " + q(out)).out;
        ASSERT_NE(json.find("\"obj:1 0 R\""), std::string::npos) << "qpdf --json gives the objects";
        for (const char* gone : {"/JavaScript", "/JS", "/Launch", "/EmbeddedFiles", "/EmbeddedFile", "/XFA", "/AA",
                                 "/OpenAction", "/FileAttachment", "echo hello"})
            EXPECT_EQ(json.find(gone), std::string::npos) << gone;
        int uris = 0;
        for (std::size_t at = json.find("\"/URI\": \"u:"); at != std::string::npos;
             at = json.find("\"/URI\": \"u:", at + 1))
            ++uris;
        EXPECT_EQ(uris, c.uri_links);
        EXPECT_EQ(pdfinfo_javascript(out), "no");
        EXPECT_GT(blue_pixels(out, dir.path), 1000) << "the page itself stays";
    }
    // The base bytes in the package are untouched: the next export strips again.
    CommandResult again = cli("export " + q(pkg) + " " + q(dir / "again.pdf"));
    EXPECT_NE(again.out.find("スクリプトを含むため"), std::string::npos);
}

// A plain PDF gets no such line.
TEST(ActiveContent, NothingToSayForAPlainFile) {
    TempDir dir("hm_outputs_");
    write_bytes(dir / "plain.pdf", blue_square_pdf("[0 0 612 792]"));
    ASSERT_EQ(cli("open-pdf " + q(dir / "plain.pdf") + " " + q(dir / "plain.hmly")).exit_code, 0);
    CommandResult r = cli("export " + q(dir / "plain.hmly") + " " + q(dir / "out.pdf"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "PDFを出力しました: " + (dir / "out.pdf").string() + "\n");
}

// A PDF the write-over export would refuse is refused at opening, with the
// export's message, and no package is written.
TEST(OpenRefusals, WhatTheExportRefusesIsRefusedAtOpening) {
    TempDir dir("hm_outputs_");
    const fs::path plain = dir / "plain.pdf";
    write_bytes(plain, blue_square_pdf("[0 0 612 792]"));
    const fs::path locked = dir / "no-changes.pdf";
    ASSERT_EQ(run("qpdf --encrypt '' owner 256 --modify=none -- " + q(plain) + " " + q(locked)).exit_code, 0);
    const fs::path looped = dir / "looped.pdf";
    write_bytes(looped, raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}));
    struct Case {
        fs::path pdf;
        std::string error;
    } cases[] = {
        {locked, "PDFを開けませんでした: 暗号化（パスワード保護）されたPDFには書き足せません\n"},
        {looped, "PDFを開けませんでした: PDFのページツリーが見つかりません\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdf.filename().string());
        const fs::path pkg = dir / (c.pdf.stem().string() + ".hmly");
        CommandResult r = cli("open-pdf " + q(c.pdf) + " " + q(pkg));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.error);
        EXPECT_FALSE(fs::exists(pkg));
        // The export of a document carrying it anyway says the same.
        Document doc = new_document();
        doc.pages = {pdf_page(200, 200, 0)};
        doc.pages[0].objs.push_back(square(1, R{10, 10, 20, 20}));
        write_bytes(pkg, package_of(doc, read_bytes(c.pdf)));
        CommandResult e = cli("export " + q(pkg) + " " + q(dir / "out.pdf"));
        EXPECT_EQ(e.exit_code, 1);
        EXPECT_EQ(e.err, "PDF出力エラー: " + c.error.substr(c.error.find(": ") + 2));
    }
}
