// Printing through a real CUPS server of our own (cups_session.sh) to the
// virtual PDF printer: the printed file's pages, size and pixels against our
// own PDF, and the refusals (no such printer, a page larger than any paper,
// a queue that refuses jobs, the server stopped).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "model/package.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/sheets.h"
#include "printing/printing.h"
#include "support/output_fixture.h"
#include "templates/templates.h"

using namespace hm;
using namespace hm::test;

namespace {

const bool own_fonts = use_own_fonts();
const std::string SESSION = std::string(HM_TEST_DATA_DIR) + "/../printing/cups_session.sh";

class Printing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test_support::TempDir("hm_print_");
        // The server's filters run as lp, which must reach the spool below.
        fs::permissions(dir_->path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        auto r = run("bash " + quote(SESSION) + " start " + quote(dir_->path / "cups"));
        started_ = r.exit_code == 0;
        start_log_ = r.out + r.err;
        if (started_) setenv("CUPS_SERVER", ("127.0.0.1:" + r.out.substr(0, r.out.find('\n'))).c_str(), 1);
    }
    static void TearDownTestSuite() {
        (void)run("bash " + quote(SESSION) + " stop " + quote(dir_->path / "cups"));
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(own_fonts);
        ASSERT_TRUE(started_) << start_log_;
    }

    static fs::path out_dir() { return dir_->path / "cups" / "out"; }
    static fs::path file(const std::string& name) { return dir_->path / name; }

    // The PDF the printer writes for job `job`, once it is complete.
    static fs::path printed(int job) {
        const std::string tail = "-job_" + std::to_string(job) + ".pdf";
        const std::string done = "hm-pdf-" + std::to_string(job) + " ";
        for (int i = 0; i < 300; ++i) {
            // cups-pdf writes the file in steps; the job is complete after the last.
            if (run("lpstat -W completed -o hm-pdf").out.find(done) == std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            for (const auto& e : fs::directory_iterator(out_dir())) {
                const std::string n = e.path().filename().string();
                if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0 &&
                    run("qpdf --check " + quote(e.path())).exit_code == 0)
                    return e.path();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "job " << job << " was not printed; " << test_support::read_text(dir_->path / "cups/log/error_log");
        return {};
    }

    static int job_of(const std::string& out) {
        const auto at = out.find("(ジョブ ");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + std::string("(ジョブ ").size());
    }

    static inline test_support::TempDir* dir_ = nullptr;
    static inline bool started_ = false;
    static inline std::string start_log_;
};

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
};

// Where page `page` of `pdf` is painted, at `dpi`.
Box ink_box(const fs::path& pdf, int page, int dpi, const fs::path& base) {
    auto r = run("pdftoppm -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) + " -r " +
                 std::to_string(dpi) + " " + quote(pdf) + " " + quote(base));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const Ppm img = read_ppm(base.string() + ".ppm");
    Box b;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const unsigned char* p = &img.rgb[(std::size_t(y) * img.w + x) * 3];
            if (p[0] < 200 || p[1] < 200 || p[2] < 200) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
        }
    return b;
}

}  // namespace

// An A5 POP card prints on A5 at its own size: the painted area of the
// printed page matches that of our PDF to a pixel or two at 100 dpi.
TEST_F(Printing, PrintsAtFullSize) {
    const fs::path pop = file("pop.hmly"), ours = file("pop.pdf");
    ASSERT_TRUE(save_package(make_template(8), pop));
    ASSERT_TRUE(export_pdf(make_template(8), ours, font_registry()));
    auto r = cli("print " + quote(pop) + " --printer hm-pdf");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("印刷しました: hm-pdf (ジョブ ", 0), 0u) << r.out;
    const fs::path got = printed(job_of(r.out));
    ASSERT_FALSE(got.empty());
    const std::string info = run("pdfinfo " + quote(got)).out;
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    EXPECT_NE(info.find("(A5)"), std::string::npos) << info;
    const Box a = ink_box(ours, 1, 100, file("ours")), b = ink_box(got, 1, 100, file("got"));
    EXPECT_NEAR(a.w(), b.w(), 2);
    EXPECT_NEAR(a.h(), b.h(), 2);
    EXPECT_NEAR(a.x0, b.x0, 2);
    EXPECT_NEAR(a.y0, b.y0, 2);
}

// Cards stored with a sheet print as the sheet on A4; a page range prints
// just those pages (the default printer is ours).
TEST_F(Printing, SheetsAndPageRanges) {
    Document cards = make_template(6);
    cards.sheet = *parse_sheet_layout("名刺 10面 A4");
    cards.pages.push_back(make_template(9).pages[0]);
    const fs::path doc = file("cards.hmly");
    ASSERT_TRUE(save_package(cards, doc));
    auto r = cli("print " + quote(doc) + " --pages 2-2");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const fs::path got = printed(job_of(r.out));
    ASSERT_FALSE(got.empty());
    const std::string info = run("pdfinfo " + quote(got)).out;
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    // The second sheet: ten price cards, their red bands at the cell tops.
    const fs::path ours = file("cards-sheet.pdf");
    auto sheet = build_sheet_pdf_bytes(cards, *cards.sheet, font_registry());
    ASSERT_TRUE(sheet);
    test_support::write_bytes(ours, *sheet);
    const Box a = ink_box(ours, 2, 100, file("sheet-ours")), b = ink_box(got, 1, 100, file("sheet-got"));
    EXPECT_NEAR(a.x0, b.x0, 2);
    EXPECT_NEAR(a.y0, b.y0, 2);
    EXPECT_NEAR(a.w(), b.w(), 2);
    EXPECT_NEAR(a.h(), b.h(), 2);
}

TEST_F(Printing, Refusals) {
    const fs::path card = file("card.hmly"), huge = file("huge.hmly");
    ASSERT_TRUE(save_package(make_template(3), card));
    Document big = new_document();
    big.pages[0].w = float(1800 * 72 / 25.4);  // larger than any paper the printer has
    big.pages[0].h = float(2500 * 72 / 25.4);
    ASSERT_TRUE(save_package(big, huge));
    struct Case { std::string args; int code; std::string message; };
    const Case cases[] = {
        {quote(card) + " --printer nosuch", 1, "印刷エラー: プリンターが見つかりません: nosuch\n"},
        {quote(huge), 1,
         "印刷エラー: ページが用紙より大きいため印刷できません: ページ 1 は 1800 × 2500 mm、用紙 "
         "na_letter_8.5x11in_borderless は 215.9 × 279.4 mm (縮小はしません)\n"},
        {quote(card) + " --pages 2-3", 1, "印刷エラー: ページの範囲が正しくありません: 2-3 (全 1 ページ)\n"},
        {quote(card) + " --copies 0", 1, "印刷エラー: 部数は 1 から 999 の間で指定してください\n"},
        {quote(card) + " --copies", 2, ""},
    };
    for (const Case& c : cases) {
        auto r = cli("print " + c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        if (!c.message.empty()) {
            EXPECT_EQ(hm::test_support::without_missing_families(r.err), c.message);
        }
    }

    // A queue that refuses jobs: CUPS's refusal, nothing reported printed.
    ASSERT_EQ(run("cupsreject hm-pdf").exit_code, 0);
    auto r = cli("print " + quote(card));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(hm::test_support::without_missing_families(r.err).rfind("印刷エラー: 印刷を受け付けられませんでした: ", 0), 0u)
        << r.err;
    ASSERT_EQ(run("cupsaccept hm-pdf").exit_code, 0);

    // The server stopped.
    ASSERT_EQ(run("bash " + quote(SESSION) + " stop " + quote(dir_->path / "cups")).exit_code, 0);
    r = cli("print " + quote(card));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(hm::test_support::without_missing_families(r.err), "印刷エラー: 印刷サーバー (CUPS) に接続できません: " + std::string(std::getenv("CUPS_SERVER")) + "\n");
    started_ = false;
    start_log_ = "stopped by the refusal test";
}

// The page check on its own: either way up, half a millimetre of slack.
TEST(PagePaper, FitsEitherWayUp) {
    const PaperMm a4{210, 297, "iso_a4"};
    const float mm = 72 / 25.4f;
    struct Case { float w, h; bool fits; };
    const Case cases[] = {{210, 297, true}, {297, 210, true}, {210.4f, 297.4f, true}, {211, 297, false}, {91, 55, true}, {300, 100, false}};
    for (const Case& c : cases)
        EXPECT_EQ(page_paper_problem({PageSize{c.w * mm, c.h * mm}}, 0, 0, a4).empty(), c.fits) << c.w << "x" << c.h;
    // Only the pages in the range count.
    const std::vector<PageSize> two = {{210 * mm, 297 * mm}, {420 * mm, 297 * mm}};
    EXPECT_TRUE(page_paper_problem(two, 1, 1, a4).empty());
    EXPECT_EQ(page_paper_problem(two, 1, 2, a4),
              "ページが用紙より大きいため印刷できません: ページ 2 は 420 × 297 mm、用紙 iso_a4 は 210 × 297 mm (縮小はしません)");
}
