// Gradient fills and cropped, masked pictures: the canvas under Xvfb,
// pdftoppm and MuPDF show the same colours where the model puts them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "display/display.h"
#include "pdf_export/preflight.h"
#include "pdf_export/print.h"
#include "pdf_export/x1a.h"
#include "renders.h"

namespace hm {
namespace {

using namespace renders;

constexpr Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kWhiteC{255, 255, 255, 255};

Gradient two_stops(GradientKind kind, float angle, Rgba a, Rgba b) {
    return Gradient{kind, angle, {{0, a}, {1, b}}};
}

Shape shaded(ShapeKind kind, const Gradient& g) {
    Shape s;
    s.kind = kind;
    s.fill = g.stops.front().color;
    s.gradient = g;
    return s;
}

// The largest channel difference between a pixel and a colour.
int off(const Image& im, float x, float y, Rgba want) {
    const std::uint8_t* p = im.at(static_cast<int>(x), static_cast<int>(y));
    return std::max({std::abs(p[0] - want.r), std::abs(p[1] - want.g), std::abs(p[2] - want.b)});
}

struct Probe {
    const char* what;
    float x, y;  // page points
    Rgba want;
};

void expect_probes(const Renders& got, const std::vector<Probe>& probes, int tolerance) {
    const std::pair<const char*, const Image*> renders[] = {
        {"canvas", &got.screen}, {"pdftoppm", &got.poppler}, {"mupdf", &got.mupdf}};
    for (const auto& [name, im] : renders) {
        ASSERT_GT(im->w, 0) << name;
        for (const Probe& p : probes) {
            const std::uint8_t* px = im->at(static_cast<int>(p.x), static_cast<int>(p.y));
            EXPECT_LE(off(*im, p.x, p.y, p.want), tolerance)
                << name << ": " << p.what << " at " << p.x << "," << p.y << " is " << int(px[0]) << "," << int(px[1])
                << "," << int(px[2]) << ", want " << int(p.want.r) << "," << int(p.want.g) << "," << int(p.want.b);
        }
    }
}

// Both ends and the middle of a linear gradient on a rectangle, a turned
// one, three stops in a text box's fill, a radial one in an ellipse (its
// box's corners stay empty) and a page background from corner to corner.
TEST(GradientsOnScreenAndPaper, EndsAndMiddleWhereTheModelPutsThem) {
    ts::TempDir dir{"hm_gradients_"};
    Document d = ts::one_page(400, 340);
    const Gradient across = two_stops(GradientKind::Linear, 0, kRed, kBlue);
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{20, 20, 200, 60}, shaded(ShapeKind::Rect, across)});
    const Gradient radial = two_stops(GradientKind::Radial, 0, Rgba{0, 160, 0, 255}, Rgba{255, 255, 0, 255});
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{240, 20, 140, 140}, shaded(ShapeKind::Ellipse, radial)});
    TextBox box;
    box.text = "";
    const Gradient down{GradientKind::Linear, 90, {{0, Rgba{255, 220, 0, 255}}, {0.5f, kWhiteC}, {1, Rgba{0, 0, 0, 255}}}};
    box.fill = down.stops[0].color;
    box.gradient = down;
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{20, 100, 200, 120}, box});
    Obj turned{allocate_id(d), R{40, 250, 120, 40}, shaded(ShapeKind::Rect, across)};
    turned.rotation = 90;
    d.pages[0].objs.push_back(turned);
    const Gradient page_grad = two_stops(GradientKind::Linear, 45, Rgba{230, 230, 230, 255}, Rgba{120, 120, 255, 255});
    d.pages[0].bg = BgColor{page_grad.stops[0].color, page_grad};

    const Renders got = render_all(d, dir);
    const Rgba purple = gradient_colour(across, 0.5f);
    const R page_box{0, 0, 400, 340};
    const Pt bg_probe{250, 300};
    const Rgba bg_mid = gradient_colour(page_grad, gradient_position(page_grad, page_box, bg_probe));
    expect_probes(got,
                  {
                      {"rect start", 21, 50, kRed},
                      {"rect middle", 120, 50, purple},
                      {"rect end", 218, 50, kBlue},
                      {"radial centre", 310, 90, Rgba{0, 160, 0, 255}},
                      {"radial halfway", 345, 90, gradient_colour(radial, 0.5f)},
                      {"radial near its edge", 373, 90, gradient_colour(radial, 0.9f)},
                      {"radial box corner, outside the ellipse", 243, 23,
                       gradient_colour(page_grad, gradient_position(page_grad, page_box, Pt{243.5f, 23.5f}))},
                      {"three stops, top", 120, 101, Rgba{255, 220, 0, 255}},
                      {"three stops, middle stop", 120, 160, kWhiteC},
                      {"three stops, near the bottom", 170, 212, gradient_colour(down, (212.5f - 100) / 120)},
                      {"turned: start at the top", 100, 211, kRed},
                      {"turned: middle", 100, 270, purple},
                      {"turned: end at the bottom", 100, 328, kBlue},
                      {"background, top-left", 1, 1, page_grad.stops[0].color},
                      {"background, bottom-right", 398, 338, page_grad.stops[1].color},
                      {"background, between", bg_probe.x, bg_probe.y, bg_mid},
                  },
                  12);
    EXPECT_LT(unmatched_share(got.screen, got.poppler), 0.005);
    EXPECT_LT(unmatched_share(got.mupdf, got.poppler), 0.005);
}

// A gradient rectangle on the page's left edge: the print export carries it
// into the bleed in its start colour, and the X-1a file still converts.
TEST(GradientsOnScreenAndPaper, PrintBleedKeepsTheGradient) {
    ts::TempDir dir{"hm_gradient_print_"};
    Document d = ts::one_page(300, 200);
    d.pages[0].objs.push_back(
        Obj{allocate_id(d), R{0, 50, 300, 100}, shaded(ShapeKind::Rect, two_stops(GradientKind::Linear, 0, kRed, kBlue))});
    for (auto [x, c] : {std::pair{100.0f, kRed}, {180.0f, kBlue}}) {
        Shape plain;
        plain.fill = c;
        d.pages[0].objs.push_back(Obj{allocate_id(d), R{x, 10, 20, 20}, plain});
    }
    const auto pdf = dir / "print.pdf";
    PrintOptions options;
    options.time = 1790000000;
    ASSERT_TRUE(export_print_pdf(d, pdf, font_registry(), options));
    const auto r = ts::run_command("pdftoppm -png -singlefile -r 72 " + ts::quote(pdf) + " " + ts::quote(dir / "print"));
    ASSERT_EQ(r.exit_code, 0);
    const Image im = load_png((dir / "print.png").string());
    ASSERT_GT(im.w, 0);
    if (const char* keep = std::getenv("HM_KEEP_RENDERS")) ts::run_command("cp " + ts::quote(dir / "print.png") + " " + ts::quote(dir / "print.pdf") + " " + keep);
    // The print file's colours go through its output intent: compared with
    // plain squares of the end colours on the same page.
    const float m = kMarkMargin;
    auto colour = [&](float x, float y) {
        const std::uint8_t* p = im.at(int(m + x), int(m + y));
        return Rgba{p[0], p[1], p[2], 255};
    };
    const Rgba red = colour(110, 20), blue = colour(190, 20);
    EXPECT_GT(red.r, 180);
    EXPECT_GT(blue.b, 150);
    EXPECT_LE(off(im, m - kBleed / 2, m + 100, red), 12) << "bleed";
    EXPECT_LE(off(im, m + 299, m + 100, blue), 14) << "right end";
    const Rgba mid = colour(150, 100);
    EXPECT_NEAR(mid.r, (red.r + blue.r) / 2, 40);
    EXPECT_NEAR(mid.b, (red.b + blue.b) / 2, 40);
    // Grown into the bleed, the gradient keeps its colours on the page: a hard
    // edge halfway along a box on the left edge stays halfway, and one on a
    // quarter-turned box runs down the page as the box showed it.
    {
        Document edge = ts::one_page(300, 200);
        const Gradient hard{GradientKind::Linear, 0, {{0.5f, kRed}, {0.5f, kBlue}}};
        edge.pages[0].objs.push_back(Obj{allocate_id(edge), R{0, 20, 200, 60}, shaded(ShapeKind::Rect, hard)});
        Obj turned{allocate_id(edge), R{200, 150, 80, 40}, shaded(ShapeKind::Rect, hard)};
        turned.rotation = 90;  // 40 wide, 80 high about (240, 170): touches the bottom
        edge.pages[0].objs.push_back(turned);
        ASSERT_TRUE(export_print_pdf(edge, dir / "edge.pdf", font_registry(), options));
        ASSERT_EQ(ts::run_command("pdftoppm -png -singlefile -r 72 " + ts::quote(dir / "edge.pdf") + " " +
                                  ts::quote(dir / "edge")).exit_code,
                  0);
        const Image e = load_png((dir / "edge.png").string());
        ASSERT_GT(e.w, 0);
        EXPECT_GT(e.at(int(m + 97), int(m + 50))[0], 150) << "left of the edge";
        EXPECT_GT(e.at(int(m + 103), int(m + 50))[2], 150) << "right of the edge";
        EXPECT_GT(e.at(int(m - 4), int(m + 50))[0], 150) << "bleed";
        EXPECT_GT(e.at(int(m + 230), int(m + 167))[0], 150) << "turned: above its edge";
        EXPECT_GT(e.at(int(m + 230), int(m + 173))[2], 150) << "turned: below its edge";
    }

    // X-1a: the shading's colours become CMYK where they stand, the vector
    // kept; nothing RGB is left. A second page shows the same gradient
    // (one shading for both).
    d.pages.push_back(d.pages[0]);
    X1aOptions x1a;
    x1a.print.time = 1790000000;
    const Result<ByteVec> bytes = build_x1a_pdf_bytes(d, font_registry(), x1a);
    ASSERT_TRUE(bytes) << bytes.error().text << " / " << bytes.error().cause;
    const auto x1a_pdf = dir / "x1a.pdf", qdf = dir / "x1a.qdf";
    ts::write_bytes(x1a_pdf, *bytes);
    ASSERT_EQ(ts::run_command("qpdf --qdf --object-streams=disable " + ts::quote(x1a_pdf) + " " + ts::quote(qdf)).exit_code, 0);
    const std::string text = ts::read_text(qdf);
    EXPECT_NE(text.find("/ShadingType 2"), std::string::npos);
    EXPECT_NE(text.find("/ColorSpace /DeviceCMYK"), std::string::npos);
    EXPECT_EQ(text.find("/DeviceRGB"), std::string::npos);
    EXPECT_EQ(text.find("/Subtype /Image"), std::string::npos) << "flattened instead of converted";
    ASSERT_EQ(ts::run_command("pdftoppm -png -singlefile -r 72 " + ts::quote(x1a_pdf) + " " + ts::quote(dir / "x1a")).exit_code, 0);
    const Image cmyk = load_png((dir / "x1a.png").string());
    ASSERT_GT(cmyk.w, 0);
    const std::uint8_t* left = cmyk.at(int(m + 2), int(m + 100));
    const std::uint8_t* right = cmyk.at(int(m + 297), int(m + 100));
    EXPECT_GT(left[0], 180);
    EXPECT_LT(left[2], 90);
    EXPECT_LT(right[0], 90);
    EXPECT_GT(right[2], 120);
}

// A 64 × 64 picture of four colours: red top-left, green top-right, blue
// bottom-left, yellow bottom-right.
constexpr Rgba kQuadrants[4] = {{255, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 255, 255}, {255, 220, 0, 255}};

ByteVec four_colours() {
    std::vector<std::uint8_t> px(64 * 64 * 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const Rgba c = kQuadrants[(y >= 32 ? 2 : 0) + (x >= 32 ? 1 : 0)];
            std::uint8_t* p = &px[(y * 64 + x) * 3];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    ByteVec out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* bytes = static_cast<ByteVec*>(ctx);
            bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &out, 64, 64, 3, px.data(), 64 * 3);
    return out;
}

// Cropped to one quadrant the box shows only that colour; in an ellipse
// the box's corners stay empty and each quadrant shows where it lies; a
// round-cornered crop of the top half leaves its corners empty too.
TEST(PicturesOnScreenAndPaper, CropShowsOneQuadrantAndMasksLeaveCornersEmpty) {
    ts::TempDir dir{"hm_picture_crop_"};
    Document d = ts::one_page(420, 200);
    const std::string key = add_image(d, four_colours());
    Picture quadrant{key};
    quadrant.crop = R{0.5f, 0.5f, 0.5f, 0.5f};
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{20, 20, 100, 100}, quadrant});
    Picture round{key};
    round.mask = PictureMask::Ellipse;
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{150, 20, 120, 80}, round});
    Picture top{key};
    top.crop = R{0, 0, 1, 0.5f};
    top.mask = PictureMask::RoundRect;
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{300, 20, 100, 50}, top});
    const Renders got = render_all(d, dir);
    const Rgba white{255, 255, 255, 255};
    std::vector<Probe> probes;
    for (float y = 23; y < 118; y += 9)
        for (float x = 23; x < 118; x += 9) probes.push_back({"cropped quadrant", x, y, kQuadrants[3]});
    for (auto [x, y] : {std::pair{152.0f, 22.0f}, {267.0f, 22.0f}, {152.0f, 97.0f}, {267.0f, 97.0f}})
        probes.push_back({"ellipse corner", x, y, white});
    probes.push_back({"ellipse, top-left quadrant", 190, 45, kQuadrants[0]});
    probes.push_back({"ellipse, top-right quadrant", 230, 45, kQuadrants[1]});
    probes.push_back({"ellipse, bottom-left quadrant", 190, 75, kQuadrants[2]});
    probes.push_back({"ellipse, bottom-right quadrant", 230, 75, kQuadrants[3]});
    probes.push_back({"round corner", 301, 21, white});
    probes.push_back({"round corner", 398, 68, white});
    probes.push_back({"top half, left", 320, 45, kQuadrants[0]});
    probes.push_back({"top half, right", 380, 45, kQuadrants[1]});
    probes.push_back({"under the top half's crop: nothing", 350, 80, white});
    expect_probes(got, probes, 24);
    EXPECT_LT(unmatched_share(got.screen, got.poppler), 0.005);
    EXPECT_LT(unmatched_share(got.mupdf, got.poppler), 0.005);

    // The image once in the file however it is shown.
    const auto qdf = dir / "doc.qdf";
    ASSERT_EQ(ts::run_command("qpdf --qdf --object-streams=disable " + ts::quote(dir / "doc.pdf") + " " + ts::quote(qdf)).exit_code, 0);
    const std::string text = ts::read_text(qdf);
    std::size_t images = 0;
    for (std::size_t at = text.find("/Subtype /Image"); at != std::string::npos; at = text.find("/Subtype /Image", at + 1)) ++images;
    EXPECT_EQ(images, 1u);
}

// The preflight's resolution counts the pixels of the crop only.
TEST(PicturesOnScreenAndPaper, PreflightDpiUsesTheCroppedPixels) {
    Document d = ts::one_page(300, 300);
    const std::string key = add_image(d, four_colours());
    Picture whole{key};
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{0, 0, 24, 24}, whole});  // 64 px in a third of an inch: 192 dpi
    Picture cropped = whole;
    cropped.crop = R{0, 0, 0.5f, 1};  // 32 px across: 96 dpi
    const std::uint64_t id = allocate_id(d);
    d.pages[0].objs.push_back(Obj{id, R{100, 0, 24, 24}, cropped});
    const auto findings = preflight_print(d, font_registry());
    std::vector<std::string> low;
    for (const PreflightFinding& f : findings)
        if (f.kind == FindingKind::LowResolution) low.push_back(std::to_string(f.object_id) + ": " + f.message);
    EXPECT_EQ(low, (std::vector<std::string>{std::to_string(id) + ": 画像の解像度が低すぎます: 96 dpi"}));
}

// A picture's shadow is its outline (the mask's) moved under it.
TEST(PicturesOnScreenAndPaper, ShadowFollowsTheMaskUnderThePicture) {
    ts::TempDir dir{"hm_picture_shadow_"};
    Document d = ts::one_page(320, 180);
    const std::string key = add_image(d, four_colours());
    Picture round{key};
    round.mask = PictureMask::Ellipse;
    round.shadow = TextShadow{10, 6, Rgba{100, 100, 100, 255}};
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{40, 30, 100, 100}, round});
    Picture square{key};
    square.shadow = TextShadow{-8, 8, Rgba{100, 100, 100, 255}};
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{180, 30, 100, 100}, square});
    const Renders got = render_all(d, dir);
    const Rgba grey{100, 100, 100, 255}, white{255, 255, 255, 255};
    expect_probes(got,
                  {
                      {"round shadow beyond the right edge", 146, 86, grey},
                      {"round shadow below", 100, 134, grey},
                      {"the picture stays on top", 70, 60, kQuadrants[0]},
                      {"outside both ellipses", 44, 34, white},
                      {"outside both ellipses", 146, 130, white},
                      {"square shadow at the left", 175, 100, grey},
                      {"square shadow below", 200, 134, grey},
                      {"no shadow above right", 283, 35, white},
                      {"the square picture on top", 270, 120, kQuadrants[3]},
                  },
                  24);
    // A translucent shadow is flattened in X-1a, as its object is, with room
    // for the offset.
    for (Obj& o : d.pages[0].objs) std::get<Picture>(o.kind).shadow->color.a = 96;
    X1aOptions x1a;
    x1a.print.time = 1790000000;
    const Result<ByteVec> bytes = build_x1a_pdf_bytes(d, font_registry(), x1a);
    EXPECT_TRUE(bytes) << bytes.error().text << " / " << bytes.error().cause;
}

}  // namespace
}  // namespace hm
