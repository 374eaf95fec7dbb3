// The star, triangle, polygon, arrow and bubble at the edges of their
// parameters, and QR codes: the canvas under Xvfb, pdftoppm and MuPDF draw
// the same, concave outlines leave their notches empty, and a decoder reads
// the codes back.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "model/package.h"
#include "display/qr.h"
#include "pdf_export/pdf_export.h"
#include "model/enum_names.h"
#include "support/test_support.h"
#include "canvas_fixture.h"
#include "renders.h"

namespace hm {
namespace {

namespace ts = test_support;

using namespace renders;

Shape filled(ShapeKind kind) {
    Shape s;
    s.kind = kind;
    s.fill = Rgba{220, 40, 40, 255};
    s.stroke = Stroke{2.0f, Rgba{20, 20, 120, 255}};
    s.radius = 12;
    return s;
}

// Every new kind at the edges of its parameters, unturned and turned.
TEST(ShapesOnScreenAndPaper, EveryKindAtItsEdges) {
    ts::TempDir dir{"hm_shapes_"};
    Document d = ts::one_page(600, 480);
    std::vector<Shape> cases;
    for (auto [points, inner] : {std::pair{3, 0.05f}, {5, 0.38f}, {100, 0.8f}, {12, 0.95f}}) {
        Shape s = filled(ShapeKind::Star);
        s.points = points, s.inner = inner;
        cases.push_back(s);
    }
    for (float apex : {0.0f, 0.5f, 1.0f}) {
        Shape s = filled(ShapeKind::Triangle);
        s.apex = apex;
        cases.push_back(s);
    }
    for (int sides : {3, 6, 64}) {
        Shape s = filled(ShapeKind::Polygon);
        s.sides = sides;
        cases.push_back(s);
    }
    for (auto [head, shaft] : {std::pair{0.1f, 0.1f}, {0.9f, 1.0f}, {0.4f, 0.5f}}) {
        Shape s = filled(ShapeKind::Arrow);
        s.head = head, s.shaft = shaft;
        cases.push_back(s);
    }
    const std::array<float, 2> tails[] = {{0.2f, 1.4f}, {1.5f, 0.3f}, {0.5f, 0.5f}, {-0.4f, -0.3f}};
    for (BubbleBody body : {BubbleBody::RoundRect, BubbleBody::Ellipse})
        for (auto tail : tails) {
            Shape s = filled(ShapeKind::Bubble);
            s.body = body, s.tail = tail;
            cases.push_back(s);
        }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const R r{25.0f + (i % 6) * 95.0f, 30.0f + (i / 6) * 110.0f, 70, 60};
        d.pages[0].objs.push_back(Obj{allocate_id(d), r, cases[i], LockState::Free, i % 5 == 4 ? 30.0f : 0.0f});
    }
    const Renders got = render_all(d, dir);
    ASSERT_GT(got.screen.w, 0);
    ASSERT_GT(got.poppler.w, 0);
    ASSERT_GT(got.mupdf.w, 0);
    // Measured: canvas against poppler 0.0 %, MuPDF against poppler 0.0 %
    // with nothing alike; a shape filled on one side and not the other would
    // leave thousands of pixels.
    EXPECT_LT(unmatched_share(got.screen, got.poppler), 0.002);
    EXPECT_LT(unmatched_share(got.mupdf, got.poppler), 0.002);
}

// A five-point star: the middle of the notch between the two upper tips is
// empty on screen and on paper, and its centre is filled.
TEST(ShapesOnScreenAndPaper, StarNotchStaysEmpty) {
    ts::TempDir dir{"hm_star_"};
    Document d = ts::one_page(200, 200);
    Shape s = filled(ShapeKind::Star);
    s.stroke.reset();
    s.inner = 0.4f;
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{20, 20, 160, 160}, s});
    const Renders got = render_all(d, dir);
    for (const Image* im : {&got.screen, &got.poppler, &got.mupdf}) {
        ASSERT_GT(im->w, 100);
        // The tips at the top and at the upper right; the notch between them
        // lies outside the inner circle: (100, 32) is between the top tip
        // and the right one, well off the outline.
        const std::uint8_t* centre = im->at(100, 110);
        EXPECT_GT(centre[0], 180);
        EXPECT_LT(centre[1], 80);
        const std::uint8_t* notch = im->at(140, 50);
        EXPECT_GT(notch[1], 230) << "the notch is filled";
        const std::uint8_t* top = im->at(100, 30);
        EXPECT_LT(top[1], 100) << "the first tip is at the top";
    }
}

// Dashed, dotted and plain lines with every end, and dashed outlines of the
// figures: the canvas cuts its dashes where the PDF's pattern puts them.
TEST(LinesOnScreenAndPaper, DashesDotsAndEnds) {
    ts::TempDir dir{"hm_lines_"};
    Document d = ts::one_page(520, 360);
    const Rgba ink{30, 30, 30, 255};
    const LineEnd ends[] = {LineEnd::None, LineEnd::Arrow, LineEnd::Circle};
    int row = 0;
    for (LineDash dash : {LineDash::Solid, LineDash::Dashed, LineDash::Dotted})
        for (LineEnd end : ends) {
            Line l;
            l.stroke = Stroke{3, ink, dash};
            l.start = ends[(row + 1) % 3];
            l.end = end;
            d.pages[0].objs.push_back(Obj{allocate_id(d), R{30, 20.0f + row * 22, 220, 0}, l});
            ++row;
        }
    // Diagonals and a turned one.
    Line diag;
    diag.stroke = Stroke{4, Rgba{200, 30, 30, 255}, LineDash::Dashed};
    diag.end = LineEnd::Arrow;
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{280, 20, 200, 120}, diag});
    diag.dir = LineDir::Up;
    diag.stroke.dash = LineDash::Dotted;
    diag.start = LineEnd::Arrow;
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{280, 20, 200, 120}, diag, LockState::Free, 30});
    // Dashed outlines of every figure kind.
    const ShapeKind kinds[] = {ShapeKind::Rect, ShapeKind::RoundRect, ShapeKind::Ellipse, ShapeKind::Star};
    for (int i = 0; i < 4; ++i) {
        Shape sh = filled(kinds[i]);
        sh.stroke = Stroke{2.5f, Rgba{20, 20, 120, 255}, i % 2 ? LineDash::Dotted : LineDash::Dashed};
        d.pages[0].objs.push_back(Obj{allocate_id(d), R{30.0f + i * 120, 230, 90, 90}, sh});
    }
    const Renders got = render_all(d, dir);
    ASSERT_GT(got.screen.w, 0);
    // Measured 1.7 % and 1.5 %: the renderers smooth the many small dash
    // and dot ends differently, MuPDF from poppler as much as the canvas.
    // Dashes put elsewhere would differ along every line: far more.
    EXPECT_LT(unmatched_share(got.screen, got.poppler), 0.025);
    EXPECT_LT(unmatched_share(got.mupdf, got.poppler), 0.025);

    // The second solid line (y 42, from x 30 to 250) ends in an arrowhead
    // whose point is on the end: ink up to x 248, none from 252; the head
    // is 15 pt long and 15 wide at its base.
    for (const Image* im : {&got.screen, &got.poppler, &got.mupdf}) {
        EXPECT_LT(im->at(248, 42)[0], 128);
        EXPECT_GT(im->at(252, 42)[0], 200);
        EXPECT_LT(im->at(237, 36)[0], 128);
        EXPECT_GT(im->at(237, 32)[0], 200);
    }
    // The dotted rows: dots two widths (6 pt) apart, as many as fit, with
    // white between them. Row 6 runs from a circle (radius 6) at x 30 to
    // a plain end at 250: count the dots between x 40 and 240.
    for (const Image* im : {&got.screen, &got.poppler}) {
        const int y = 20 + 6 * 22;
        int dots = 0;
        bool in = false;
        for (int x = 40; x < 240; ++x) {
            const bool dark = im->at(x, y)[0] < 128;
            if (dark && !in) ++dots;
            in = dark;
        }
        EXPECT_NEAR(dots, 200 / 6, 1);
    }
}

// 袋文字: two outlines and a shadow leave the glyphs' own ink as it was and
// put theirs outside it, on screen and on paper alike.
TEST(TextEffectsOnScreenAndPaper, OutlinesStayOutsideTheGlyphs) {
    auto page_with = [](bool effects) {
        Document d = ts::one_page(380, 130);
        TextBox t;
        t.text = "激安 98円";
        t.font = "BIZ UDPGothic";
        t.size = 60;
        t.color = Rgba{220, 30, 30, 255};
        if (effects) {
            t.outline = {TextOutline{6, Rgba{0, 0, 255, 255}}, TextOutline{3, Rgba{0, 170, 0, 255}}};
            t.shadow = TextShadow{5, 4, Rgba{120, 120, 120, 255}};
        }
        d.pages[0].objs.push_back(Obj{1, R{20, 20, 340, 100}, t});
        return d;
    };
    ts::TempDir plain_dir{"hm_fx_plain_"}, fx_dir{"hm_fx_"};
    const Renders plain = render_all(page_with(false), plain_dir);
    const Renders fx = render_all(page_with(true), fx_dir);
    auto red = [](const std::uint8_t* p) { return p[0] > 190 && p[1] < 70 && p[2] < 70; };
    auto blue = [](const std::uint8_t* p) { return p[2] > 190 && p[0] < 70 && p[1] < 70; };
    auto green = [](const std::uint8_t* p) { return p[1] > 130 && p[0] < 70 && p[2] < 70; };
    const std::pair<const Image*, const Image*> pairs[] = {
        {&plain.screen, &fx.screen}, {&plain.poppler, &fx.poppler}, {&plain.mupdf, &fx.mupdf}};
    for (const auto& [before, after] : pairs) {
        ASSERT_GT(before->w, 0);
        ASSERT_EQ(before->w, after->w);
        long glyph = 0, kept = 0, red_after = 0, outer = 0, inner = 0, outline_on_glyph = 0;
        for (int y = 0; y < before->h; ++y)
            for (int x = 0; x < before->w; ++x) {
                const std::uint8_t *a = before->at(x, y), *b = after->at(x, y);
                // The glyphs' inside: red with its four neighbours red too
                // (an edge pixel takes some of the outline's colour).
                const bool inside = x > 0 && y > 0 && x + 1 < before->w && y + 1 < before->h && red(a) &&
                                    red(before->at(x - 1, y)) && red(before->at(x + 1, y)) &&
                                    red(before->at(x, y - 1)) && red(before->at(x, y + 1));
                if (inside) ++glyph, kept += red(b);
                red_after += red(b);
                outer += blue(b), inner += green(b);
                if (red(a) && (blue(b) || green(b))) ++outline_on_glyph;
            }
        ASSERT_GT(glyph, 500);
        // The glyphs' solid ink is still theirs, and did not grow.
        EXPECT_EQ(kept, glyph);
        EXPECT_LT(red_after, glyph * 2);
        EXPECT_EQ(outline_on_glyph, 0);
        // Both outlines show outside, the wider one more.
        EXPECT_GT(inner, glyph / 4);
        EXPECT_GT(outer, inner / 2);
    }
    // The shadow stands 5 right and 4 down of the blue outline's ink: its
    // grey reaches further right and lower than anything else.
    for (const Image* im : {&fx.screen, &fx.poppler, &fx.mupdf}) {
        int blue_right = 0, grey_right = 0, blue_bottom = 0, grey_bottom = 0;
        for (int y = 0; y < im->h; ++y)
            for (int x = 0; x < im->w; ++x) {
                const std::uint8_t* p = im->at(x, y);
                if (blue(p)) blue_right = std::max(blue_right, x), blue_bottom = std::max(blue_bottom, y);
                if (p[0] > 100 && p[0] < 140 && p[1] > 100 && p[1] < 140 && p[2] > 100 && p[2] < 140)
                    grey_right = std::max(grey_right, x), grey_bottom = std::max(grey_bottom, y);
            }
        EXPECT_NEAR(grey_right - blue_right, 5, 1.5);
        EXPECT_NEAR(grey_bottom - blue_bottom, 4, 1.5);
    }
    // The PDF is sound and its text comes out once, not once per copy.
    EXPECT_EQ(ts::run_command("qpdf --check " + ts::quote(fx_dir / "doc.pdf")).exit_code, 0);
    const std::string text = ts::run_command("pdftotext " + ts::quote(fx_dir / "doc.pdf") + " -").out;
    EXPECT_NE(text.find("激安 98円"), std::string::npos) << text;
    EXPECT_EQ(text.find("激安"), text.rfind("激安")) << text;
    // Measured 1.9 % and 1.4 %, on the outlines' edges: the canvas grows the
    // glyphs by copies on rings, the PDF strokes them.
    EXPECT_LT(unmatched_share(fx.screen, fx.poppler), 0.03);
    EXPECT_LT(unmatched_share(fx.mupdf, fx.poppler), 0.03);
}

// A shape's shadow: its silhouette in the shadow's colour, moved, under it.
TEST(ShapeShadowOnScreenAndPaper, SilhouetteMovedUnderTheShape) {
    ts::TempDir dir{"hm_shadow_"};
    Document d = ts::one_page(200, 160);
    Shape s = filled(ShapeKind::Star);
    s.stroke.reset();
    s.shadow = TextShadow{10, 6, Rgba{100, 100, 100, 255}};
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{40, 30, 100, 100}, s});
    const Renders got = render_all(d, dir);
    for (const Image* im : {&got.screen, &got.poppler, &got.mupdf}) {
        ASSERT_GT(im->w, 0);
        int red_bottom = 0, grey_bottom = 0, red_right = 0, grey_right = 0;
        for (int y = 0; y < im->h; ++y)
            for (int x = 0; x < im->w; ++x) {
                const std::uint8_t* p = im->at(x, y);
                if (p[0] > 190 && p[1] < 70) red_bottom = std::max(red_bottom, y), red_right = std::max(red_right, x);
                if (p[0] > 85 && p[0] < 115 && p[1] > 85 && p[1] < 115)
                    grey_bottom = std::max(grey_bottom, y), grey_right = std::max(grey_right, x);
            }
        EXPECT_NEAR(grey_right - red_right, 10, 1.5);
        EXPECT_NEAR(grey_bottom - red_bottom, 6, 1.5);
        // The shape stays on top: its centre is red, not grey.
        EXPECT_GT(im->at(90, 85)[0], 190);
    }
    EXPECT_LT(unmatched_share(got.screen, got.poppler), 0.005);
}

std::string decoded(const std::filesystem::path& png) {
    const auto r = ts::run_command("zbarimg --raw -q " + ts::quote(png));
    std::string out = r.out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Every level, a URL and a longer Japanese text, in a rectangle that is not
// square: pdftoppm's, MuPDF's and the canvas's renders all decode to the data.
TEST(QrOnScreenAndPaper, EveryLevelDecodesFromEveryRender) {
    const std::string texts[] = {"https://example.jp/shop?id=12345&lang=ja",
                                 "花森商店 本日の特売: 卵 10 個 198 円、牛乳 1 L 168 円。お問い合わせは 03-1234-5678 まで"};
    for (QrLevel level : {QrLevel::L, QrLevel::M, QrLevel::Q, QrLevel::H})
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(enum_name(level)) + " " + text);
            ts::TempDir dir{"hm_qr_"};
            Document d = ts::one_page(300, 260);
            Qr q;
            q.data = text;
            q.level = level;
            q.color = Rgba{20, 30, 90, 255};
            d.pages[0].objs.push_back(Obj{allocate_id(d), R{20, 20, 260, 220}, q});
            const Renders got = render_all(d, dir);
            ASSERT_GT(got.screen.w, 0);
            EXPECT_EQ(decoded(dir / "poppler.png"), text);
            EXPECT_EQ(decoded(dir / "mupdf.png"), text);
            EXPECT_EQ(decoded(dir / "screen.png"), text);
            // Every module, quiet zone included, dark or light at its centre
            // as the symbol says, in all three renders.
            const QrSymbol sym = *encode_qr(text, level);
            const R r = d.pages[0].objs[0].rect;
            const float m = qr_module(sym, r), n = static_cast<float>(sym.size + 2 * QR_QUIET_MODULES);
            const float x0 = r.x + (r.w - m * n) / 2, y0 = r.y + (r.h - m * n) / 2;
            for (const Image* im : {&got.screen, &got.poppler, &got.mupdf}) {
                int wrong = 0;
                for (int row = -QR_QUIET_MODULES; row < sym.size + QR_QUIET_MODULES; ++row)
                    for (int col = -QR_QUIET_MODULES; col < sym.size + QR_QUIET_MODULES; ++col) {
                        const bool inside = row >= 0 && col >= 0 && row < sym.size && col < sym.size;
                        const bool dark = inside && sym.dark[static_cast<std::size_t>(row) * sym.size + col];
                        const int px = static_cast<int>(x0 + (col + QR_QUIET_MODULES + 0.5f) * m);
                        const int py = static_cast<int>(y0 + (row + QR_QUIET_MODULES + 0.5f) * m);
                        if ((im->at(px, py)[0] < 128) != dark) ++wrong;
                    }
                EXPECT_EQ(wrong, 0);
            }
        }
}

// Modules square and centred whatever the rectangle; the capacity of each
// level exactly, and one byte more refused with the reason.
TEST(QrSymbol, ModulesStaySquareAndCapacityIsExact) {
    Qr q;
    q.data = "HANAMORI";
    const R r{10, 20, 300, 120};
    const PathItem item = qr_item(q, r, 500);
    ASSERT_FALSE(item.path.empty());
    const QrSymbol s = *encode_qr(q.data, q.level);
    const float m = qr_module(s, r);
    EXPECT_FLOAT_EQ(m, 120.0f / (s.size + 8));
    float lo = 1e9f, hi = -1e9f, bottom = 1e9f, top = -1e9f;
    for (std::size_t i = 0; i < item.path.pts.size(); i += 2) {
        const Pt o = item.path.pts[i], size = item.path.pts[i + 1];
        EXPECT_NEAR(size.y, m, 1e-4);
        EXPECT_NEAR(std::fmod(size.x + m * 0.01f, m), m * 0.01f, 1e-3);  // whole modules
        lo = std::min(lo, o.x), hi = std::max(hi, o.x + size.x);
        bottom = std::min(bottom, o.y), top = std::max(top, o.y + size.y);
    }
    // The symbol's finder patterns fill its corners: its extent is the
    // symbol's, centred in the rectangle with four modules left each side.
    EXPECT_NEAR(hi - lo, s.size * m, 1e-3);
    EXPECT_NEAR((lo + hi) / 2, r.x + r.w / 2, 1e-3);
    EXPECT_NEAR(top - bottom, s.size * m, 1e-3);
    EXPECT_NEAR(500 - (bottom + top) / 2, r.y + r.h / 2, 1e-3);

    for (QrLevel level : {QrLevel::L, QrLevel::M, QrLevel::Q, QrLevel::H}) {
        SCOPED_TRACE(std::string(enum_name(level)));
        const std::size_t cap = qr_capacity(level);
        auto full = encode_qr(std::string(cap, 'x'), level);
        ASSERT_TRUE(full.ok()) << full.error().text;
        EXPECT_EQ(full->size, 177);  // version 40
        auto over = encode_qr(std::string(cap + 1, 'x'), level);
        ASSERT_FALSE(over.ok());
        EXPECT_EQ(over.error().kind, ErrorKind::TooLarge);
        EXPECT_NE(over.error().text.find("QRコードに入りきりません: " + std::to_string(cap + 1) + " バイト"),
                  std::string::npos)
            << over.error().text;
        // What cannot be encoded draws nothing rather than a wrong code.
        Qr too_long{std::string(cap + 1, 'x'), Rgba{}, level};
        EXPECT_TRUE(qr_item(too_long, r, 500).path.empty());
    }
    EXPECT_FALSE(encode_qr("", QrLevel::M).ok());
}

}  // namespace
}  // namespace hm
