// The corpus Publisher files read as editable documents and held against
// tools nobody here wrote: LibreOffice's conversion of the same files (page
// count, page sizes, where each text box's text is printed), pub2raw
// (libmspub-tools) for the texts, qpdf and pdftotext for our exported PDF.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#include "fixtures.h"
#include "fonts/fonts.h"
#include "model/package.h"
#include "pub_import/reader/editable_painter.h"
#include "pub_import/pub_import.h"
#include "pub_import/pub_import_detail.h"

namespace {

using namespace fixtures;
using hm::test_support::read_bytes;
using hm::test_support::run_command;
using hm::test_support::write_bytes;
using hm::test_support::Stderr;

const fs::path PUB_DIR = fs::path(HM_CORPUS_DIR) / "pub";
const fs::path SOFFICE = "/usr/lib/libreoffice/program/soffice";
const char* const DAMAGED = "clusterfuzz-testcase-minimized-POIHPBFFuzzer-4701121678278656.pub";

// Every corpus file that libmspub reads through our input stream.
const char* const READABLE[] = {"Sample.pub", "Sample98.pub", "SampleBrochure.pub", "REG-TST2-pub2010.pub",
                                "langs.pub"};

// How far a text box's first word may lie from where LibreOffice prints it.
constexpr double PLACE_TOLERANCE = 3.0;
// LibreOffice lays table rows out again from their content (it keeps the
// table's height rather than the rows' and measures a merged cell at one
// column's width); we keep the rows the file gives and grow one only when
// its text needs it. Cells may therefore sit lower or higher by this much.
constexpr double CELL_ROW_TOLERANCE = 12.0;

struct Word {
    std::string text;
    double x, y;  // top-left of pdftotext's word box
};
using PageWords = std::vector<std::vector<Word>>;

PageWords words_of(const fs::path& pdf) {
    auto r = run_command("pdftotext -bbox " + quote(pdf) + " -", {"", Stderr::Discard});
    EXPECT_EQ(r.exit_code, 0) << pdf;
    PageWords pages;
    static const std::regex word(R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="[-\d.]+" yMax="[-\d.]+">(.*)</word>)re");
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (line.find("<page ") != std::string::npos) pages.emplace_back();
        std::smatch m;
        if (!pages.empty() && std::regex_search(line, m, word)) {
            std::string t = m[3];
            for (auto [from, to] : {std::pair<std::string, std::string>{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"},
                                    {"&quot;", "\""}, {"&apos;", "'"}})
                for (std::size_t at; (at = t.find(from)) != std::string::npos;) t.replace(at, from.size(), to);
            pages.back().push_back({t, std::stod(m[1]), std::stod(m[2])});
        }
    }
    return pages;
}

// Page sizes as pdfinfo reports them.
std::vector<std::pair<double, double>> page_sizes(const fs::path& pdf) {
    auto r = run_command("pdfinfo -f 1 -l 9999 " + quote(pdf), {"", Stderr::Discard});
    EXPECT_EQ(r.exit_code, 0) << pdf;
    std::vector<std::pair<double, double>> out;
    static const std::regex size(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)");
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, size)) out.emplace_back(std::stod(m[1]), std::stod(m[2]));
    }
    return out;
}

// The texts pub2raw reports, controls dropped and tabs as spaces, as the
// import keeps them.
std::vector<std::string> pub2raw_texts(const fs::path& pub) {
    auto r = run_command("pub2raw " + quote(pub), {"", Stderr::Discard});
    EXPECT_EQ(r.exit_code, 0) << pub;
    std::vector<std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        auto at = line.find("insertText (");
        auto close = line.rfind(')');
        if (at == std::string::npos || close == std::string::npos || close < at + 12) continue;
        std::string t;
        for (char c : line.substr(at + 12, close - at - 12)) {
            auto u = static_cast<unsigned char>(c);
            if (u == '\t') t += ' ';
            else if (u >= 0x20 && u != 0x7F) t += c;
        }
        if (t.find_first_not_of(' ') != std::string::npos) out.push_back(t);
    }
    return out;
}

std::string first_word(const std::string& text) {
    auto a = text.find_first_not_of(" \n");
    if (a == std::string::npos) return "";
    return text.substr(a, text.find_first_of(" \n", a) - a);
}

const Word* nearest(const std::vector<Word>& words, const std::string& text, double x, double y) {
    const Word* best = nullptr;
    double best_d = 0;
    for (const Word& w : words) {
        if (w.text != text) continue;
        double d = std::hypot(w.x - x, w.y - y);
        if (!best || d < best_d) {
            best = &w;
            best_d = d;
        }
    }
    return best;
}

class EditableCorpus : public ::testing::Test {
protected:
    // One LibreOffice run converts every file: its start-up is most of its time.
    static void SetUpTestSuite() {
        dir_ = new TempDir("hm_editable_");
        std::string cmd = quote(SOFFICE) + " " +
                          quote("-env:UserInstallation=" + hm::pub_detail::file_url(dir_->path / "profile")) +
                          " --headless --convert-to pdf --outdir " + quote(dir_->path / "lo");
        for (const char* name : READABLE) cmd += " " + quote(PUB_DIR / name);
        run_command(cmd, {"", Stderr::Discard});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path converted(const std::string& name) {
        return dir_->path / "lo" / (fs::path(name).stem().string() + ".pdf");
    }
    static TempDir* dir_;
};
TempDir* EditableCorpus::dir_ = nullptr;

TEST_F(EditableCorpus, MatchesLibreOfficesConversion) {
    for (const char* name : READABLE) {
        SCOPED_TRACE(name);
        const fs::path lo_pdf = converted(name);
        ASSERT_TRUE(fs::exists(lo_pdf)) << "LibreOffice did not convert " << name;

        hm::pub_detail::EditablePainter painter(hm::font_registry());
        auto parsed = hm::pub_detail::parse_publisher(hm::share_bytes(read_bytes(PUB_DIR / name)), painter);
        ASSERT_TRUE(parsed.ok()) << parsed.error().text;
        hm::Document& doc = painter.document();
        doc.title = fs::path(name).stem().string();

        // Pages and their sizes.
        auto sizes = page_sizes(lo_pdf);
        ASSERT_EQ(doc.pages.size(), sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_NEAR(doc.pages[i].w, sizes[i].first, 0.1) << "page " << i + 1;
            EXPECT_NEAR(doc.pages[i].h, sizes[i].second, 0.1) << "page " << i + 1;
        }

        // Every text pub2raw reports is in a text box (pub2raw reads the
        // file through librevenge's own stream, which gives up on the brochure).
        std::string all_text;
        for (const auto& page : doc.pages)
            for (const auto& o : page.objs)
                if (auto* t = std::get_if<hm::TextBox>(&o.kind)) all_text += t->text + "\n";
        for (const std::string& t : pub2raw_texts(PUB_DIR / name))
            EXPECT_NE(all_text.find(t), std::string::npos) << "pub2raw text not in any box: " << t;

        // Our export is a sound PDF with the texts in it.
        TempDir tmp;
        ASSERT_TRUE(hm::save_package(doc, tmp / "doc.hmly").ok());
        auto exported = run_command(quote(HM_CLI_PATH) + " export " + quote(tmp / "doc.hmly") + " " +
                                    quote(tmp / "ours.pdf"));
        ASSERT_EQ(exported.exit_code, 0);
        auto check = run_command("qpdf --check " + quote(tmp / "ours.pdf"), {"", Stderr::Merge});
        EXPECT_EQ(check.exit_code, 0) << check.out;
        EXPECT_EQ(page_sizes(tmp / "ours.pdf").size(), sizes.size());

        // Each text box's first word is printed where LibreOffice prints it.
        // A box whose text begins with spaces or tabs is checked for its
        // line only: tabs become spaces here, with no tab stops.
        PageWords lo = words_of(lo_pdf), ours = words_of(tmp / "ours.pdf");
        ASSERT_EQ(lo.size(), doc.pages.size());
        ASSERT_EQ(ours.size(), doc.pages.size());
        const auto& cells = painter.table_cells();
        std::size_t boxes = 0;
        double worst_x = 0, worst_y = 0;
        for (std::size_t p = 0; p < doc.pages.size(); ++p) {
            for (const auto& o : doc.pages[p].objs) {
                auto* t = std::get_if<hm::TextBox>(&o.kind);
                if (!t) continue;
                std::string word = first_word(t->text);
                const Word* mine = nearest(ours[p], word, o.rect.x + t->padding, o.rect.y + t->padding);
                ASSERT_TRUE(mine) << "page " << p + 1 << ": our export lacks \"" << word << "\"";
                const Word* theirs = nearest(lo[p], word, mine->x, mine->y);
                ASSERT_TRUE(theirs) << "page " << p + 1 << ": LibreOffice's conversion lacks \"" << word << "\"";
                bool cell = std::find(cells.begin(), cells.end(), o.id) != cells.end();
                bool indented = t->text[0] == ' ';
                double dx = mine->x - theirs->x, dy = mine->y - theirs->y;
                if (!indented) {
                    EXPECT_LE(std::fabs(dx), PLACE_TOLERANCE) << "page " << p + 1 << " \"" << word << "\"";
                    worst_x = std::max(worst_x, std::fabs(dx));
                }
                EXPECT_LE(std::fabs(dy), cell ? CELL_ROW_TOLERANCE : PLACE_TOLERANCE)
                    << "page " << p + 1 << " \"" << word << "\"";
                if (!cell) worst_y = std::max(worst_y, std::fabs(dy));
                ++boxes;
            }
        }
        std::printf("%-22s %zu pages, %zu text boxes (%zu table cells); largest offset from LibreOffice's text: "
                    "%.1f pt across, %.1f pt down (outside tables)\n",
                    name, doc.pages.size(), boxes, cells.size(), worst_x, worst_y);
    }
}

TEST(EditableImport, ResultAndMessage) {
    auto r = hm::import_publisher_editable(PUB_DIR / "REG-TST2-pub2010.pub");
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->doc.title, "REG-TST2-pub2010");
    EXPECT_EQ(r->doc.pages.size(), 4u);
    // Five pictures, two of them the same bytes: stored once.
    std::size_t pictures = 0;
    for (const auto& page : r->doc.pages)
        for (const auto& o : page.objs) pictures += std::holds_alternative<hm::Picture>(o.kind);
    EXPECT_EQ(pictures, 5u);
    EXPECT_EQ(r->doc.images.size(), 4u);
    // Its PNG pictures are in; its WMF pictures and the shapes none of ours
    // draws are counted as left out.
    EXPECT_EQ(r->message,
              "Publisherファイルを編集可能な形式で読み込みました（テキスト 23、図形 25、画像 5。"
              "読み込めなかった図形 21、読み込めなかった画像 13）");
    for (const auto& [key, bytes] : r->doc.images) {
        ASSERT_GE(bytes->size(), 8u);
        EXPECT_EQ((*bytes)[1], 'P') << key;  // PNG signature
    }
    // Every id and image number comes from the one counter.
    std::uint64_t top = 0;
    for (const auto& page : r->doc.pages)
        for (const auto& o : page.objs) top = std::max(top, o.id);
    EXPECT_EQ(r->doc.next_id, top + 1);
}

// The shapes page of REG-TST2-pub2010.pub (Publisher's own autoshapes):
// those one of our kinds draws come in as that kind, at their place and
// turn, as LibreOffice's conversion shows them; they survive saving.
TEST(EditableImport, PublishersShapesBecomeOurs) {
    auto r = hm::import_publisher_editable(PUB_DIR / "REG-TST2-pub2010.pub");
    ASSERT_TRUE(r.ok()) << r.error().text;
    ASSERT_EQ(r->doc.pages.size(), 4u);
    using K = hm::ShapeKind;
    struct Want {
        K kind;
        double x, y;  // the top-left of its turned bounds, points
        float rotation;
    } want[] = {
        {K::Triangle, 149.4, 326.25, 0},  {K::Polygon, 219.4, 308.25, 0},  {K::Polygon, 304.2, 294.3, 0},
        {K::Polygon, 375.3, 297.0, 90},   {K::Triangle, 85.5, 401.4, 0},   {K::Triangle, 88.2, 445.5, 90},
        {K::Triangle, 153.0, 445.5, 90},  {K::Arrow, 76.5, 493.2, 270},    {K::Bubble, 254.25, 504.0, 0},
        {K::Bubble, 360.0, 496.1, 0},     {K::Star, 82.1, 567.0, 0},       {K::Star, 144.0, 571.5, 0},
        {K::Star, 219.4, 578.25, 0},
    };
    std::vector<const hm::Obj*> figures;
    for (const auto& o : r->doc.pages[3].objs)
        if (const auto* s = std::get_if<hm::Shape>(&o.kind);
            s && s->kind != K::Rect && s->kind != K::RoundRect && s->kind != K::Ellipse)
            figures.push_back(&o);
    ASSERT_EQ(figures.size(), std::size(want));
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const hm::Obj& o = *figures[i];
        const auto& s = std::get<hm::Shape>(o.kind);
        const hm::R seen = hm::turned_bounds(o);
        EXPECT_EQ(s.kind, want[i].kind) << i;
        EXPECT_NEAR(seen.x, want[i].x, 0.5) << i;
        EXPECT_NEAR(seen.y, want[i].y, 0.5) << i;
        EXPECT_FLOAT_EQ(o.rotation, want[i].rotation) << i;
        EXPECT_TRUE(s.stroke) << i;
    }
    // The five-point star, the sixteen- and the twenty-four-point seals.
    const auto& stars = std::vector<const hm::Obj*>(figures.end() - 3, figures.end());
    EXPECT_EQ(std::get<hm::Shape>(stars[0]->kind).points, 5);
    EXPECT_NEAR(std::get<hm::Shape>(stars[0]->kind).inner, 0.38, 0.01);
    EXPECT_EQ(std::get<hm::Shape>(stars[1]->kind).points, 16);
    EXPECT_EQ(std::get<hm::Shape>(stars[2]->kind).points, 24);

    TempDir tmp;
    ASSERT_TRUE(hm::save_package(r->doc, tmp / "shapes.hmly").ok());
    auto back = hm::load_package(tmp / "shapes.hmly");
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(back->pages.size(), r->doc.pages.size());
    for (std::size_t p = 0; p < back->pages.size(); ++p) {
        ASSERT_EQ(back->pages[p].objs.size(), r->doc.pages[p].objs.size());
        for (std::size_t i = 0; i < back->pages[p].objs.size(); ++i) {
            const hm::Obj &a = r->doc.pages[p].objs[i], &b = back->pages[p].objs[i];
            EXPECT_EQ(a.kind.index(), b.kind.index());
            if (const auto* s = std::get_if<hm::Shape>(&a.kind)) {
                EXPECT_EQ(s->kind, std::get<hm::Shape>(b.kind).kind);
            }
            EXPECT_NEAR(a.rotation, b.rotation, 1e-3);
        }
    }
}

// A copy of REG-TST2-pub2010.pub with a shape, a text frame and a picture
// turned 30° in the file itself: each shape's rotation property written in
// place of its left wrap distance (one property of the same size, which
// libmspub does not read), so the file keeps its structure. libmspub then
// reports them turned, and they come in turned.
ByteVec turned_copy(ByteVec b, std::initializer_list<std::pair<unsigned, std::uint32_t>> shapes) {
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(b[at] | b[at + 1] << 8); };
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | std::uint32_t(b[at + 3]) << 24;
    };
    for (auto [type, spid] : shapes) {
        bool done = false;
        // The shape record (type in its instance, 8 bytes: id, flags), then its properties.
        for (std::size_t at = 0; at + 32 < b.size() && !done; ++at) {
            if (u16(at) != (type << 4 | 2) || u16(at + 2) != 0xF00A || u32(at + 4) != 8 || u32(at + 8) != spid) continue;
            const std::size_t opt = at + 16;
            EXPECT_EQ(u16(opt + 2), 0xF00Bu);
            for (unsigned k = 0; k < u16(opt) >> 4 && !done; ++k) {
                const std::size_t prop = opt + 8 + 6 * k;
                if (u16(prop) != 0x0384) continue;
                const std::uint32_t value = 30u << 16;  // degrees, 16.16
                b[prop] = 0x04, b[prop + 1] = 0;
                for (int i = 0; i < 4; ++i) b[prop + 2 + i] = static_cast<std::uint8_t>(value >> (8 * i));
                done = true;
            }
        }
        EXPECT_TRUE(done) << "shape " << spid;
    }
    return b;
}

TEST(EditableImport, ShapesTurnedInTheFileComeTurned) {
    TempDir tmp;
    const ByteVec original = read_bytes(PUB_DIR / "REG-TST2-pub2010.pub");
    // The five-point star, the text box "Sample test here", a PNG picture.
    write_bytes(tmp / "turned.pub", turned_copy(original, {{12, 1084}, {202, 1031}, {1, 1047}}));
    auto plain = hm::import_publisher_editable(PUB_DIR / "REG-TST2-pub2010.pub");
    auto turned = hm::import_publisher_editable(tmp / "turned.pub");
    ASSERT_TRUE(plain.ok() && turned.ok());
    ASSERT_EQ(plain->doc.pages.size(), turned->doc.pages.size());
    std::size_t found = 0;
    for (std::size_t p = 0; p < plain->doc.pages.size(); ++p) {
        const auto& a = plain->doc.pages[p].objs;
        const auto& b = turned->doc.pages[p].objs;
        ASSERT_EQ(a.size(), b.size()) << "page " << p + 1;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (b[i].rotation == a[i].rotation) continue;
            // Turned 30° clockwise about the same centre, the same size.
            SCOPED_TRACE("page " + std::to_string(p + 1) + " object " + std::to_string(i));
            EXPECT_EQ(a[i].rotation, 0.0f);
            EXPECT_NEAR(b[i].rotation, 30.0, 0.05);
            EXPECT_EQ(a[i].kind.index(), b[i].kind.index());
            EXPECT_NEAR(b[i].rect.x + b[i].rect.w / 2, a[i].rect.x + a[i].rect.w / 2, 0.5);
            EXPECT_NEAR(b[i].rect.y + b[i].rect.h / 2, a[i].rect.y + a[i].rect.h / 2, 0.5);
            EXPECT_NEAR(b[i].rect.w, a[i].rect.w, 0.5);
            EXPECT_NEAR(b[i].rect.h, a[i].rect.h, 0.5);
            if (const auto* t = std::get_if<hm::TextBox>(&b[i].kind)) {
                EXPECT_EQ(t->text, "Sample test here");
                EXPECT_TRUE(t->fill && t->stroke);  // the turned frame's own, folded in
            }
            if (const auto* s = std::get_if<hm::Shape>(&b[i].kind)) {
                EXPECT_EQ(s->kind, hm::ShapeKind::Star);
                EXPECT_EQ(s->points, 5);
            }
            ++found;
        }
    }
    EXPECT_EQ(found, 3u);
}

TEST(EditableFailures, UnreadableFilesFailClearly) {
    TempDir tmp;
    // The version byte of "Contents" is one libmspub does not know.
    write_cfb(tmp / "old.pub", {{"Contents", ByteVec{0xE8, 0xAC, 0x99, 0x00, 1, 2, 3, 4}}});
    // A Publisher 2000 header and nothing else.
    write_cfb(tmp / "bare.pub", {{"Contents", ByteVec{0xE8, 0xAC, 0x22, 0x00, 0, 0, 0, 0}}});
    write_text(tmp / "notes.pub", "PK\x03\x04 not a compound file");
    fs::create_directory(tmp / "folder.pub");
    const ByteVec sample = read_bytes(PUB_DIR / "Sample.pub");
    write_bytes(tmp / "half.pub", ByteVec(sample.begin(), sample.begin() + sample.size() / 2));

    struct Case {
        fs::path file;
        hm::ErrorKind kind;
        const char* text;
    } cases[] = {
        {PUB_DIR / DAMAGED, hm::ErrorKind::Damaged, "Publisherファイルが壊れています"},
        {tmp / "half.pub", hm::ErrorKind::Damaged, "Publisherファイルが壊れています"},
        {tmp / "old.pub", hm::ErrorKind::Unsupported,
         "このPublisherファイルは編集可能な形式では読み込めません（未対応の版です）"},
        {tmp / "bare.pub", hm::ErrorKind::Unsupported,
         "このPublisherファイルは編集可能な形式では読み込めませんでした（未対応の内容か、ファイルが壊れています）"},
        {tmp / "notes.pub", hm::ErrorKind::Unsupported, "自前パーサーでの.pub解析に失敗しました（ZIP形式のファイルです）"},
        {tmp / "missing.pub", hm::ErrorKind::NotFound, "自前パーサーでの.pub解析に失敗しました（ファイルが見つかりません）"},
        {tmp / "folder.pub", hm::ErrorKind::Unreadable, "ファイルを開けませんでした"},
    };
    for (const auto& c : cases) {
        auto r = hm::import_publisher_editable(c.file);
        ASSERT_FALSE(r.ok()) << c.file;
        EXPECT_EQ(r.error().kind, c.kind) << c.file;
        EXPECT_EQ(hm::import_failure_text(r.error()), c.text) << c.file;
    }
}

TEST(EditableFailures, BoundsOnWhatOneFileMayBuild) {
    hm::pub_detail::EditableLimits limits;
    limits.max_objects = 10;
    auto r = hm::pub_detail::read_editable(hm::share_bytes(read_bytes(PUB_DIR / "REG-TST2-pub2010.pub")), "t",
                                           hm::font_registry(), limits);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, hm::ErrorKind::TooLarge);
    EXPECT_EQ(r.error().text, "ページや図形が多すぎるため読み込めませんでした");
}

// libmspub was not written for hostile files: damaged copies of every
// readable corpus file (bytes overwritten past the compound-file header,
// a fixed sequence) either read or fail with a message, never crash.
TEST(EditableFailures, DamagedCopiesNeverCrash) {
    std::mt19937 rng(20261215);
    std::size_t read = 0, failed = 0;
    for (const char* name : READABLE) {
        const ByteVec original = read_bytes(PUB_DIR / name);
        ASSERT_GT(original.size(), 1024u);
        for (int variant = 0; variant < 24; ++variant) {
            ByteVec b = original;
            const int writes = 1 << (variant % 8);  // 1 to 128 bytes
            for (int i = 0; i < writes; ++i)
                b[512 + rng() % (b.size() - 512)] = static_cast<std::uint8_t>(rng());
            auto r = hm::pub_detail::read_editable(hm::share_bytes(std::move(b)), "x", hm::font_registry(), {});
            if (r.ok()) {
                ++read;
                for (const auto& page : r->doc.pages)
                    for (const auto& o : page.objs)
                        for (float v : {o.rect.x, o.rect.y, o.rect.w, o.rect.h}) ASSERT_TRUE(std::isfinite(v));
            } else {
                ++failed;
                EXPECT_FALSE(r.error().text.empty());
            }
        }
    }
    std::printf("damaged copies: %zu read, %zu failed with a message\n", read, failed);
}

}  // namespace

// A frame of two styles (plain text and links) keeps both as runs.
TEST(EditableImport, EveryCharacterStyleOfAFrameIsKept) {
    auto r = hm::import_publisher_editable(PUB_DIR / "Sample.pub");
    ASSERT_TRUE(r.ok()) << r.error().text;
    const hm::TextBox* box = nullptr;
    for (const auto& page : r->doc.pages)
        for (const auto& o : page.objs)
            if (const auto* t = std::get_if<hm::TextBox>(&o.kind); t && t->text.rfind("This text is on page two", 0) == 0)
                box = t;
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(hm::runs_join(*box));
    const auto spans = hm::style_spans(*box);
    ASSERT_GE(spans.size(), 2u);
    EXPECT_EQ(box->text.substr(spans[0].begin, spans[0].end - spans[0].begin), "This text is on page two");
    EXPECT_NE(spans[0].style.color, spans[1].style.color);
    EXPECT_EQ(box->text.substr(spans[1].begin, spans[1].end - spans[1].begin), "\n#This is a link to Apache POI");
}
