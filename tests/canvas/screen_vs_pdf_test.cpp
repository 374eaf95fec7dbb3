// What you see is what prints: the canvas drawn by a real OpenGL window
// under Xvfb against pdftoppm's rendering of the exported PDF at the same
// scale, pixel by pixel. They may differ only where edges are smoothed.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "model/package.h"
#include "pdf_export/pdf_export.h"
#include "support/test_support.h"
#include "templates/templates.h"
#include "canvas_fixture.h"

namespace hm {
namespace {

namespace ts = test_support;

struct Image {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * w + x) * 3]; }
};

Image load_png(const std::string& path) {
    Image im;
    int n = 0;
    stbi_uc* px = stbi_load(path.c_str(), &im.w, &im.h, &n, 3);
    if (!px) return im;
    im.rgb.assign(px, px + static_cast<std::size_t>(im.w) * im.h * 3);
    stbi_image_free(px);
    return im;
}

int distance(const std::uint8_t* a, const std::uint8_t* b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

struct Comparison {
    long pixels = 0;
    long differing = 0;  // more than the tolerance apart
    long unmatched = 0;  // and nothing like it within a pixel in the other image either
};

// Compares the common area less a margin (the canvas draws its page border
// over the page's edge).
Comparison compare(const Image& a, const Image& b, int tolerance, int margin) {
    Comparison c;
    const int w = std::min(a.w, b.w), h = std::min(a.h, b.h);
    auto near_in = [&](const Image& other, const std::uint8_t* p, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                if (distance(p, other.at(nx, ny)) <= tolerance) return true;
            }
        return false;
    };
    for (int y = margin; y < h - margin; ++y)
        for (int x = margin; x < w - margin; ++x) {
            ++c.pixels;
            if (distance(a.at(x, y), b.at(x, y)) <= tolerance) continue;
            ++c.differing;
            if (!near_in(b, a.at(x, y), x, y) || !near_in(a, b.at(x, y), x, y)) ++c.unmatched;
        }
    return c;
}

class ScreenVsPdf : public ::testing::Test {
protected:
    ts::TempDir dir{"hm_canvas_"};

    // The document's page `page` as the canvas shows it and as pdftoppm
    // renders its export, both at `zoom` pixels per point.
    void render_both(const Document& doc, float zoom, Image& screen, Image& printed, std::size_t page = 0) {
        ASSERT_FALSE(dir.path.empty());
        ts::RunOptions merged;
        merged.err = ts::Stderr::Merge;
        const auto hmly = dir / "doc.hmly", pdf = dir / "doc.pdf";
        ASSERT_TRUE(save_package(doc, hmly));
        ASSERT_TRUE(export_pdf(doc, pdf));
        const int dpi = static_cast<int>(std::lround(72 * zoom));
        const auto ppm = ts::run_command("pdftoppm -png -singlefile -r " + std::to_string(dpi) + " -f " +
                                         std::to_string(page + 1) + " " + ts::quote(pdf) + " " +
                                         ts::quote(dir / "printed"),
                                         merged);
        ASSERT_EQ(ppm.exit_code, 0) << ppm.out;
        const Page& p = doc.pages.at(page);
        const int w = static_cast<int>(p.w * zoom) + 64, h = static_cast<int>(p.h * zoom) + 64;
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const auto shot = ts::run_command("xvfb-run -a -s " + ts::quote("-screen 0 " + size + "x24") + " " +
                                          ts::quote(HM_CANVAS_SNAPSHOT) + " --package " + ts::quote(hmly) +
                                          " --page " + std::to_string(page) + " --zoom " + std::to_string(zoom) +
                                          " --size " + size + " --crop-page --out " + ts::quote(dir / "screen.png"),
                                          merged);
        ASSERT_EQ(shot.exit_code, 0) << shot.out;
        screen = load_png((dir / "screen.png").string());
        printed = load_png((dir / "printed.png").string());
        ASSERT_GT(screen.w, 0);
        ASSERT_GT(printed.w, 0);
        EXPECT_LE(std::abs(screen.w - printed.w), 1);
        EXPECT_LE(std::abs(screen.h - printed.h), 1);
    }

    // At most `max_differing` of the pixels more than 48 apart, and at most
    // `max_unmatched` with nothing alike within a pixel in the other image.
    void expect_alike(const Image& screen, const Image& printed, const char* what, double max_differing,
                      double max_unmatched) {
        const Comparison c = compare(screen, printed, 48, 3);
        ASSERT_GT(c.pixels, 0);
        const double differing = static_cast<double>(c.differing) / c.pixels;
        const double unmatched = static_cast<double>(c.unmatched) / c.pixels;
        RecordProperty(std::string(what) + "_differing_ppm", static_cast<int>(differing * 1e6));
        RecordProperty(std::string(what) + "_unmatched_ppm", static_cast<int>(unmatched * 1e6));
        std::printf("%s: %ld of %ld pixels differ by more than 48 (%.3f %%), %ld with nothing alike within a pixel "
                    "(%.4f %%)\n",
                    what, c.differing, c.pixels, differing * 100, c.unmatched, unmatched * 100);
        EXPECT_LT(differing, max_differing) << what;
        EXPECT_LT(unmatched, max_unmatched) << what;
    }
};

TEST_F(ScreenVsPdf, SaleFlyerAtZoomOne) {
    Image screen, printed;
    render_both(make_template(1), 1.0f, screen, printed);
    // Measured: 0.31 % differ, 0.08 % with nothing alike, all on glyph edges
    // (pdftoppm places small glyphs at quarter pixels, the canvas at exact
    // positions, filtered). One line of text a pixel off would exceed this.
    expect_alike(screen, printed, "sale flyer", 0.01, 0.002);
}

TEST_F(ScreenVsPdf, SaleFlyerAtZoomTwo) {
    Image screen, printed;
    render_both(make_template(1), 2.0f, screen, printed);
    expect_alike(screen, printed, "sale flyer at zoom 2", 0.01, 0.002);  // measured 0.26 %, 0.05 %
}

// Shapes, lines, a picture at its own pixel size, translucency, and a family
// without a bold face drawn emboldened.
TEST_F(ScreenVsPdf, ShapesPicturesAndSyntheticBold) {
    Document d = test_support::one_page(400, 300);
    std::vector<Obj>& objs = d.pages[0].objs;
    Shape translucent;
    translucent.fill = Rgba{30, 120, 200, 128};
    translucent.stroke = Stroke{2.0f, Rgba{0, 0, 0, 255}};
    objs.push_back(Obj{1, R{20, 20, 120, 70}, translucent});
    Shape round;
    round.kind = ShapeKind::RoundRect;
    round.radius = 12;
    round.fill = Rgba{250, 200, 40, 255};
    objs.push_back(Obj{2, R{160, 20, 100, 70}, round});
    Shape ring;
    ring.kind = ShapeKind::Ellipse;
    ring.stroke = Stroke{3.0f, Rgba{200, 30, 60, 255}};
    objs.push_back(Obj{3, R{280, 20, 100, 100}, ring});
    Line up;
    up.dir = LineDir::Up;
    up.stroke = Stroke{3.0f, Rgba{20, 140, 60, 255}};
    objs.push_back(Obj{4, R{20, 110, 120, 60}, up});
    // A flat picture drawn at one pixel per point.
    const std::string key = add_image(d, test_support::png_bytes(40, 30, Rgba{240, 90, 20, 255}));
    objs.push_back(Obj{5, R{160, 110, 40, 30}, Picture{key, 1.0f}});
    objs.push_back(Obj{6, R{210, 110, 40, 30}, Picture{key, 0.5f}});
    TextBox bold;
    bold.text = "合成太字 Bold 123";
    bold.font = "IPAexGothic";
    bold.weight = FontWeight::Bold;
    bold.size = 20;
    bold.color = Rgba{40, 40, 40, 255};
    objs.push_back(Obj{7, R{20, 190, 360, 36}, bold});
    TextBox framed;
    framed.text = "枠と塗りのある文字 frame";
    framed.font = "BIZ UDPGothic";
    framed.size = 14;
    framed.fill = Rgba{230, 240, 255, 255};
    framed.stroke = Stroke{1.0f, Rgba{0, 90, 200, 255}};
    objs.push_back(Obj{8, R{20, 240, 360, 40}, framed});

    Image screen, printed;
    render_both(d, 1.0f, screen, printed);
    // Measured 1.4 % and 0.43 % on this small, busy page: besides glyph edges
    // poppler draws the ring's outline about half a pixel wider.
    expect_alike(screen, printed, "shapes, pictures and synthetic bold", 0.02, 0.006);
}

// Columns with vertical forms, 縦中横 and sideways Latin, and ruby: the
// canvas draws vertical forms as turned and moved horizontal glyphs.
TEST_F(ScreenVsPdf, VerticalNoticeAtZoomOneAndTwo) {
    for (float zoom : {1.0f, 2.0f}) {
        Image screen, printed;
        render_both(make_template(5), zoom, screen, printed);
        // Measured 0.13 % and 0.05 % at zoom 1, 0.22 % and 0.11 % at zoom 2.
        expect_alike(screen, printed, zoom == 1.0f ? "vertical notice" : "vertical notice at zoom 2", 0.01, 0.002);
    }
}


// Every kind turned by 0, 30, 90, 180 and 270 degrees, text in both writing
// modes: the canvas against pdftoppm, and MuPDF against pdftoppm, so a turn
// the wrong way or about the wrong point in either shows.
TEST_F(ScreenVsPdf, TurnedObjectsOfEveryKind) {
    Document d = test_support::one_page(560, 620);
    std::vector<Obj>& objs = d.pages[0].objs;
    const std::string key = add_image(d, test_support::png_bytes(40, 24, Rgba{240, 90, 20, 255}));
    const float angles[] = {0, 30, 90, 180, 270};
    for (int row = 0; row < 6; ++row) {
        for (int col = 0; col < 5; ++col) {
            const R r{30.0f + col * 105.0f, 25.0f + row * 100.0f, 80, 50};
            Obj o{allocate_id(d), r, Shape{}, LockState::Free, angles[col]};
            switch (row) {
                case 0: {
                    Shape s;
                    s.fill = Rgba{30, 120, 200, 255};
                    s.stroke = Stroke{2.0f, Rgba{0, 0, 0, 255}};
                    o.kind = s;
                    break;
                }
                case 1: {
                    Shape s;
                    s.kind = col % 2 ? ShapeKind::Ellipse : ShapeKind::RoundRect;
                    s.radius = 10;
                    s.fill = Rgba{250, 200, 40, 200};
                    s.stroke = Stroke{3.0f, Rgba{200, 30, 60, 255}};
                    o.kind = s;
                    break;
                }
                case 2:
                    o.kind = Line{col % 2 ? LineDir::Up : LineDir::Down, Stroke{4.0f, Rgba{20, 140, 60, 255}}};
                    break;
                case 3:
                    o.kind = Picture{key, 1.0f};
                    break;
                default: {
                    TextBox t;
                    t.text = row == 4 ? "回転 Turn" : "縦書き12";
                    t.font = "BIZ UDPGothic";
                    t.size = 14;
                    t.fill = Rgba{230, 240, 255, 255};
                    t.stroke = Stroke{1.0f, Rgba{0, 90, 200, 255}};
                    t.writing_mode = row == 4 ? WritingMode::Horizontal : WritingMode::Vertical;
                    o.kind = t;
                    if (row == 5) o.rect.h = 80;
                    break;
                }
            }
            objs.push_back(o);
        }
    }
    Image screen, printed;
    render_both(d, 1.0f, screen, printed);
    // Measured 1.85 % and 0.36 %, on the edges of turned shapes and glyphs.
    expect_alike(screen, printed, "turned objects", 0.025, 0.006);

    // MuPDF's render of the same PDF.
    ts::RunOptions merged;
    merged.err = ts::Stderr::Merge;
    const auto draw = ts::run_command("mutool draw -q -r 72 -o " + ts::quote(dir / "mupdf.png") + " " +
                                          ts::quote(dir / "doc.pdf") + " 1",
                                      merged);
    ASSERT_EQ(draw.exit_code, 0) << draw.out;
    const Image mupdf = load_png((dir / "mupdf.png").string());
    ASSERT_GT(mupdf.w, 0);
    // Measured 2.25 % and 1.5 %: the two renderers smooth edges and glyphs
    // differently, as much on the same page unturned (2.15 %). A turn about
    // the wrong point moves whole shapes: far more.
    expect_alike(mupdf, printed, "turned objects in MuPDF", 0.03, 0.02);

    // The PDF turns each turned object with one cm, and a turned box's text
    // still comes out whole.
    const auto text = ts::run_command("pdftotext " + ts::quote(dir / "doc.pdf") + " -", merged);
    ASSERT_EQ(text.exit_code, 0);
    EXPECT_NE(text.out.find("回転 Turn"), std::string::npos) << text.out;
}

// Groups turned and nested: the canvas draws each child where the PDF puts
// it, and the same as the page with the children placed on it one by one.
TEST_F(ScreenVsPdf, TurnedAndNestedGroups) {
    Document d = test_support::one_page(560, 620);
    const std::string key = add_image(d, test_support::png_bytes(40, 24, Rgba{240, 90, 20, 255}));
    auto row_of = [&](int row) {
        std::vector<Obj> out;
        for (int col = 0; col < 4; ++col) {
            const R r{60.0f + col * 105.0f, 60.0f + row * 130.0f, 80, 50};
            Obj o{allocate_id(d), r, Shape{}, LockState::Free, col == 3 ? 30.0f : 0.0f};
            if (row == 0) {
                Shape sh;
                sh.kind = col % 2 ? ShapeKind::Ellipse : ShapeKind::Rect;
                sh.fill = Rgba{30, 120, 200, 255};
                sh.stroke = Stroke{2.0f, Rgba{0, 0, 0, 255}};
                o.kind = sh;
            } else if (row == 1) {
                o.kind = Picture{key, 1.0f};
            } else {
                TextBox t;
                t.text = "値札 Tag";
                t.font = "BIZ UDPGothic";
                t.size = 14;
                t.fill = Rgba{230, 240, 255, 255};
                t.writing_mode = col == 2 ? WritingMode::Vertical : WritingMode::Horizontal;
                o.kind = t;
            }
            out.push_back(o);
        }
        return out;
    };
    auto group = [&](std::vector<Obj> objs, float degrees) {
        Obj g;
        g.id = allocate_id(d);
        g.kind = Group{std::move(objs)};
        fit_group(g);
        g.rotation = degrees;
        return g;
    };
    std::vector<Obj> inner = row_of(2);
    inner.push_back(group(row_of(1), 180));
    d.pages[0].objs = {group(row_of(0), 30), group(inner, 15)};

    Image screen, printed;
    render_both(d, 1.0f, screen, printed);
    // As for the turned objects of every kind.
    expect_alike(screen, printed, "turned groups", 0.025, 0.006);
    Image flat_screen, flat_printed;
    render_both(flattened(d), 1.0f, flat_screen, flat_printed);
    const Comparison same = compare(screen, flat_screen, 0, 0);
    EXPECT_EQ(same.differing, 0);
    EXPECT_EQ(compare(printed, flat_printed, 0, 0).differing, 0);
}

}  // namespace
}  // namespace hm
