// Cards on sheets: where each cell's page lands (read back with mutool),
// the start cell, gaps, the printer correction, trim marks, the calibration
// sheet, the refusals, and the sheet's place in the document JSON.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>

#include "model/json.h"
#include "model/package.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/sheets.h"
#include "support/output_fixture.h"

using namespace hm;
using namespace hm::test;

namespace {

const bool own_fonts = use_own_fonts();
constexpr double PT = 72.0 / 25.4;

// A w × h mm page with one "X" near its top-left.
Document marked_page(float w_mm, float h_mm) {
    Document d = new_document();
    d.pages[0].w = float(w_mm * PT);
    d.pages[0].h = float(h_mm * PT);
    TextBox t;
    t.text = "X";
    t.size = 10;
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{6, 5, 30, 20}, t, LockState::Free});
    return d;
}

fs::path write_pdf(const test_support::TempDir& dir, const std::string& name, const ByteVec& bytes) {
    const fs::path p = dir / name;
    test_support::write_bytes(p, bytes);
    auto r = run("qpdf --check " + quote(p));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return p;
}

std::vector<PlacedChar> xs_on(const fs::path& pdf, int page) {
    std::vector<PlacedChar> out;
    for (const PlacedChar& c : mutool_chars(pdf, page))
        if (c.c == 'X') out.push_back(c);
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.y < b.y - 0.5 || (std::fabs(a.y - b.y) <= 0.5 && a.x < b.x); });
    return out;
}

struct Pixels {
    Ppm img;
    double dpi;
    // The darkest sample within `r` pixels of (x, y) mm.
    int darkest(double x_mm, double y_mm, int r = 1) const {
        const int cx = int(std::lround(x_mm / 25.4 * dpi)), cy = int(std::lround(y_mm / 25.4 * dpi));
        int best = 255;
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if (x >= 0 && y >= 0 && x < img.w && y < img.h)
                    for (int c = 0; c < 3; ++c) best = std::min<int>(best, img.rgb[(std::size_t(y) * img.w + x) * 3 + c]);
        return best;
    }
};

Pixels render(const fs::path& pdf, double dpi) {
    const fs::path base = pdf.parent_path() / (pdf.stem().string() + "-px");
    auto r = run("pdftoppm -singlefile -r " + std::to_string(int(dpi)) + " " + quote(pdf) + " " + quote(base));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return Pixels{read_ppm(base.string() + ".ppm"), dpi};
}

}  // namespace

// Each case: the cells the page shows up in and where, against the place of
// the "X" on the plain page, moved into each cell, scaled and shifted.
TEST(Sheets, CellPositionsReadBack) {
    ASSERT_TRUE(own_fonts);
    test_support::TempDir dir("hm_sheets_");
    const Document page = marked_page(50, 30);
    auto plain_bytes = build_pdf_bytes(page, font_registry());
    ASSERT_TRUE(plain_bytes) << plain_bytes.error().text;
    const auto plain = xs_on(write_pdf(dir, "plain.pdf", *plain_bytes), 1);
    ASSERT_EQ(plain.size(), 1u);

    struct Case { const char* layout; std::uint32_t start; float dx, dy, scale; std::size_t cells; };
    const Case cases[] = {
        {"名刺 10面 A4", 1, 0, 0, 100, 10},
        {"91x55@2x5+14+11", 4, 0, 0, 100, 10},
        {"60x40@3x4+10+12+5+7", 1, 0, 0, 100, 12},   // gaps across and down
        {"60x40@3x4+10+12+5+7", 12, 0, 0, 100, 12},  // the last cell alone
        {"名刺 10面 A4", 1, 2, -1.5f, 100, 10},       // printer offset
        {"名刺 10面 A4", 2, -0.5f, 1, 101.5f, 10},    // offset and scale
        {"ハガキ 2面 A4", 1, 0, 0, 98, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " start " + std::to_string(c.start));
        auto s = parse_sheet_layout(c.layout);
        ASSERT_TRUE(s) << s.error().text;
        s->start = c.start;
        s->offset_x = c.dx;
        s->offset_y = c.dy;
        s->scale = c.scale;
        ASSERT_EQ(sheet_cell_count(*s), c.cells);
        auto bytes = build_sheet_pdf_bytes(page, *s, font_registry());
        ASSERT_TRUE(bytes) << bytes.error().text;
        const fs::path pdf = write_pdf(dir, "sheet.pdf", *bytes);
        const auto got = xs_on(pdf, 1);
        ASSERT_EQ(got.size(), c.cells - (c.start - 1));
        const double k = c.scale / 100.0;
        for (std::size_t i = c.start - 1, n = 0; i < c.cells; ++i, ++n) {
            const CellBox cell = sheet_cell(*s, i);
            const double x = cell.x + (cell.w - page.pages[0].w) / 2 + plain[0].x;
            const double y = cell.y + (cell.h - page.pages[0].h) / 2 + plain[0].y;
            EXPECT_NEAR(got[n].x, k * x + c.dx * PT, 0.3) << "cell " << i + 1;
            EXPECT_NEAR(got[n].y, k * y + c.dy * PT, 0.3) << "cell " << i + 1;
        }
        // One form for the page, drawn once a cell.
        QPDF q;
        q.processFile(pdf.c_str());
        auto pages = q.getAllPages();
        ASSERT_EQ(pages.size(), 1u);
        auto xobjects = pages[0].getKey("/Resources").getKey("/XObject");
        EXPECT_EQ(xobjects.getKeys().size(), 1u);
        const std::string content = QPDFPageObjectHelper(pages[0]).getObjectHandle().getKey("/Contents").getStreamData()
                                        ->getSize() ? [&] {
            auto buf = pages[0].getKey("/Contents").getStreamData();
            return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
        }() : std::string();
        std::size_t dos = 0;
        for (std::size_t at = 0; (at = content.find(" Do", at)) != std::string::npos; ++at) ++dos;
        EXPECT_EQ(dos, got.size());
        // The sheet is the paper.
        auto box = pages[0].getKey("/MediaBox").getArrayAsRectangle();
        EXPECT_NEAR(box.urx, s->paper_w * PT, 0.01);
        EXPECT_NEAR(box.ury, s->paper_h * PT, 0.01);
    }
}

// A page that fits its cell only turned is turned; a page per sheet for
// several pages; records fill cells across sheets in order.
TEST(Sheets, TurnedPagesSeveralPagesAndRecordPlans) {
    ASSERT_TRUE(own_fonts);
    test_support::TempDir dir("hm_sheets_");
    Document portrait = marked_page(30, 50);
    portrait.pages.push_back(marked_page(30, 50).pages[0]);
    auto s = parse_sheet_layout("60x40@3x4+10+12+5+7");
    ASSERT_TRUE(s);
    auto bytes = build_sheet_pdf_bytes(portrait, *s, font_registry());
    ASSERT_TRUE(bytes) << bytes.error().text;
    const fs::path pdf = write_pdf(dir, "turned.pdf", *bytes);
    EXPECT_EQ(run("pdfinfo " + quote(pdf)).out.find("Pages:           2") != std::string::npos, true);
    EXPECT_EQ(mutool_chars(pdf, 2).size(), 12u);

    s->start = 3;  // 5 records over 4-cell... sheets of 12 cells: cells 3 to 7
    const SheetPlan one = plan_records(*s, 5, 1);
    ASSERT_EQ(one.size(), 1u);
    const std::vector<std::int64_t> want = {-1, -1, 0, 1, 2, 3, 4, -1, -1, -1, -1, -1};
    EXPECT_EQ(one[0], want);
    // 12 records from cell 11 with two pages each: 2 + 10 cells, each sheet
    // followed by its backs.
    s->start = 11;
    const SheetPlan two = plan_records(*s, 12, 2);
    ASSERT_EQ(two.size(), 4u);
    EXPECT_EQ(two[0][10], 0);
    EXPECT_EQ(two[1][10], 1);
    EXPECT_EQ(two[0][11], 2);
    EXPECT_EQ(two[2][0], 4);
    EXPECT_EQ(two[3][9], 23);
    EXPECT_EQ(two[3][10], -1);
}

TEST(Sheets, TrimMarksSitOutsideTheGrid) {
    ASSERT_TRUE(own_fonts);
    test_support::TempDir dir("hm_sheets_");
    auto s = parse_sheet_layout("名刺 10面 A4");
    ASSERT_TRUE(s);
    for (bool marks : {false, true}) {
        s->trim_marks = marks;
        auto bytes = build_sheet_pdf_bytes(marked_page(91, 55), *s, font_registry());
        ASSERT_TRUE(bytes);
        const Pixels px = render(write_pdf(dir, marks ? "marks.pdf" : "bare.pdf", *bytes), 300);
        // Above the grid at the left edge of each column and the middle line,
        // and left of the grid at each row line.
        for (double x : {14.0, 105.0, 196.0}) EXPECT_EQ(px.darkest(x, 7.5) < 200, marks) << x;
        for (double y : {11.0, 66.0, 286.0}) EXPECT_EQ(px.darkest(10.5, y) < 200, marks) << y;
        // Never inside the cells.
        EXPECT_GT(px.darkest(60, 40, 3), 250);
    }
}

// The calibration sheet: outlines and rulers at the cell corners, drawn
// with the correction, and a heading that says it.
TEST(Sheets, CalibrationSheet) {
    test_support::TempDir dir("hm_sheets_");
    auto s = parse_sheet_layout("名刺 10面 A4");
    ASSERT_TRUE(s);
    s->offset_x = 2;
    s->offset_y = -1;
    s->scale = 100;
    auto bytes = calibration_sheet_pdf(*s);
    ASSERT_TRUE(bytes) << bytes.error().text;
    const fs::path pdf = write_pdf(dir, "calibration.pdf", *bytes);
    const std::string text = run("pdftotext " + quote(pdf) + " -").out;
    EXPECT_NE(text.find("offset X 2 mm Y -1 mm scale 100 %"), std::string::npos) << text;
    EXPECT_NE(run("pdfinfo " + quote(pdf)).out.find("Pages:           1"), std::string::npos);
    const Pixels px = render(pdf, 300);
    for (double cx : {14.0, 105.0, 196.0})
        for (double cy : {11.0, 66.0, 121.0, 286.0}) {
            EXPECT_LT(px.darkest(cx + 2, cy - 1), 160) << cx << "," << cy;        // the corner, moved
            EXPECT_LT(px.darkest(cx + 2 + 4, cy - 1 - 0.6, 2), 200) << cx;        // a tick 4 mm along
            EXPECT_GT(px.darkest(cx + 2 + 0.5, cy - 1 + 2.5), 230) << cx;         // between the rulers
        }
}

TEST(Sheets, Refusals) {
    ASSERT_TRUE(own_fonts);
    struct Case { std::string layout; std::uint32_t start; float dx, scale; float page_w, page_h; const char* message; };
    const Case cases[] = {
        {"91x55@2x5+14+11", 1, 0, 100, 100, 60,
         "ページが面より大きいため面付けできません: ページ 100 × 60 mm、面 91 × 55 mm"},
        {"91x55@3x5+14+11", 1, 0, 100, 91, 55, "面が用紙からはみ出します: 右下の端が 287 × 286 mm (用紙 210 × 297 mm)"},
        {"91x55@2x5+14+11", 11, 0, 100, 91, 55, "開始位置は 1 から 10 の間で指定してください"},
        {"91x55@2x5+14+11", 1, 5.5f, 100, 91, 55, "位置の補正は -5 から 5 mm の間で指定してください"},
        {"91x55@2x5+14+11", 1, 0, 97.9f, 91, 55, "倍率の補正は 98 から 102 % の間で指定してください"},
        {"91x55@0x5+14+11", 1, 0, 100, 91, 55, "面の列と行は 1 から 100 の間で指定してください"},
    };
    for (const Case& c : cases) {
        auto s = parse_sheet_layout(c.layout);
        ASSERT_TRUE(s) << c.layout;
        s->start = c.start;
        s->offset_x = c.dx;
        s->scale = c.scale;
        auto r = build_sheet_pdf_bytes(marked_page(c.page_w, c.page_h), *s, font_registry());
        ASSERT_FALSE(r) << c.layout;
        EXPECT_EQ(r.error().text, c.message);
    }
    for (const char* bad : {"91x55", "91x55@2x5", "91x55@2x5+14", "91x55@2x5+14+11+1", "axb@2x5+1+1", "名刺"}) {
        auto r = parse_sheet_layout(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().text.rfind("面付けの指定が読めません: ", 0), 0u) << r.error().text;
    }
}

// Written only when set, read back whole; members left out keep defaults.
TEST(Sheets, StoredInTheDocumentJson) {
    Document d = new_document();
    auto plain = write_document_json(d);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->find("sheet"), std::string::npos);
    d.sheet = *parse_sheet_layout("60x40@3x4+10+12+5+7");
    d.sheet->start = 4;
    d.sheet->trim_marks = true;
    d.sheet->offset_x = -1.25f;
    d.sheet->scale = 101;
    auto json = write_document_json(d);
    ASSERT_TRUE(json);
    auto back = read_document_json(*json);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_TRUE(same_content(*back, d));
    EXPECT_EQ(back->sheet, d.sheet);
    auto partial = read_document_json(
        R"({"title":"t","pages":[{"w":100,"h":100,"bg":"White","objs":[]}],"next_id":1,"sheet":{"columns":3,"trim_marks":true}})");
    ASSERT_TRUE(partial) << partial.error().text;
    ASSERT_TRUE(partial->sheet);
    EXPECT_EQ(partial->sheet->columns, 3u);
    EXPECT_EQ(partial->sheet->rows, 5u);
    EXPECT_TRUE(partial->sheet->trim_marks);
    auto wrong = read_document_json(
        R"({"title":"t","pages":[{"w":100,"h":100,"bg":"White","objs":[]}],"next_id":1,"sheet":{"trim_marks":1}})");
    EXPECT_FALSE(wrong);
}

// The command line: a stored sheet used by a bare --sheet, overridden in
// part by options, and the calibration sheet.
TEST(Sheets, CommandLine) {
    ASSERT_TRUE(own_fonts);
    test_support::TempDir dir("hm_sheets_");
    Document d = marked_page(91, 55);
    const fs::path plain = dir / "plain.hmly";
    ASSERT_TRUE(save_package(d, plain));
    d.sheet = *parse_sheet_layout("名刺 10面 A4");
    d.sheet->start = 9;
    const fs::path stored = dir / "stored.hmly";
    ASSERT_TRUE(save_package(d, stored));

    auto r = cli("export " + quote(stored) + " " + quote(dir / "a.pdf") + " --sheet");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(xs_on(dir / "a.pdf", 1).size(), 2u);
    r = cli("export " + quote(stored) + " " + quote(dir / "b.pdf") + " --sheet --start 1 --offset 1,-1 --scale 101");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(xs_on(dir / "b.pdf", 1).size(), 10u);
    r = cli("export " + quote(plain) + " " + quote(dir / "c.pdf") + " --sheet 91x55@2x5+14+11 --marks");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(xs_on(dir / "c.pdf", 1).size(), 10u);
    r = cli("export " + quote(plain) + " " + quote(dir / "cal.pdf") + " --sheet 91x55@2x5+14+11 --calibration");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(run("pdftotext " + quote(dir / "cal.pdf") + " -").out.find("calibration"), std::string::npos);
    // A plain export of a document with a sheet stays pages.
    r = cli("export " + quote(stored) + " " + quote(dir / "d.pdf"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(run("pdfinfo " + quote(dir / "d.pdf")).out.find("257.953 x 155.906"), std::string::npos);

    r = cli("export " + quote(plain) + " " + quote(dir / "e.pdf") + " --sheet");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "PDF出力エラー: この文書には面付けが設定されていません。--sheet の後に指定してください (例: 91x55@2x5+14+11)\n");
    r = cli("export " + quote(plain) + " " + quote(dir / "e.pdf") + " --sheet 91x55@2x5+14+11 --start 11");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "PDF出力エラー: 開始位置は 1 から 10 の間で指定してください\n");
    EXPECT_FALSE(fs::exists(dir / "e.pdf"));
}
