// Pictures of pages through the command-line tool, checked against
// pdftoppm's rendering of our own PDF and read back with ImageMagick.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "model/package.h"
#include "picture/picture.h"
#include "raster_export/raster_export.h"
#include "support/output_fixture.h"
#include "templates/templates.h"

using namespace hm;
using namespace hm::test;

namespace {

const bool own_fonts = use_own_fonts();

struct Fixture {
    test_support::TempDir dir{"hm_raster_"};
    fs::path flyer = dir / "flyer.hmly", card = dir / "card.hmly", cafe = dir / "cafe.hmly",
             two = dir / "two.hmly";
    Fixture() {
        EXPECT_TRUE(save_package(make_template(1), flyer));
        EXPECT_TRUE(save_package(make_template(3), card));
        EXPECT_TRUE(save_package(make_template(2), cafe));
        Document d = make_template(3);
        d.pages.push_back(make_template(6).pages[0]);  // a landscape card after the portrait one
        EXPECT_TRUE(save_package(d, two));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

DecodedPicture decode(const fs::path& p) {
    auto bytes = test_support::read_bytes(p);
    auto pic = decode_picture(ByteSpan(bytes.data(), bytes.size()));
    EXPECT_TRUE(pic) << p;
    return pic ? std::move(*pic) : DecodedPicture{};
}

// ImageMagick's reading of the resolution: "X Y UNITS".
std::string magick_density(const fs::path& p) {
    return run("identify -format '%x %y %U' " + quote(p)).out;
}

// Mean absolute difference per sample between our picture and pdftoppm's
// rendering of the same PDF page at the same size.
double mean_difference(const DecodedPicture& ours, const fs::path& pdf, int page, const fs::path& dir) {
    const fs::path base = dir / "ref";
    auto r = run("pdftoppm -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile -scale-to-x " +
                 std::to_string(ours.width) + " -scale-to-y " + std::to_string(ours.height) + " " + quote(pdf) + " " +
                 quote(base));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Ppm ref = read_ppm(base.string() + ".ppm");
    EXPECT_EQ(ref.w, ours.width);
    EXPECT_EQ(ref.h, ours.height);
    if (ref.w != ours.width || ref.h != ours.height) return 255;
    const auto px = ours.rgba();
    double sum = 0;
    for (std::size_t i = 0, n = std::size_t(ref.w) * ref.h; i < n; ++i)
        for (int c = 0; c < 3; ++c) sum += std::abs(int(px[i * 4 + c]) - int(ref.rgb[i * 3 + c]));
    return sum / (double(ref.w) * ref.h * 3);
}

}  // namespace

// Sizes follow the page and the dpi; the dpi is in the file; the pixels are
// pdftoppm's of our own PDF.
TEST(RasterExport, SizesDensityAndPixelsMatchThePdf) {
    ASSERT_TRUE(own_fonts);
    Fixture& f = fixture();
    const fs::path pdf = f.dir / "flyer.pdf";
    ASSERT_EQ(cli("export " + quote(f.flyer) + " " + quote(pdf)).exit_code, 0);
    struct Case { const char* name; const char* dpi; int w, h; double max_diff; const char* density; };
    const Case cases[] = {
        {"default.png", nullptr, 1240, 1754, 1.0, "150 150 PixelsPerInch"},
        {"low.png", "72", 595, 842, 1.0, "72 72 PixelsPerInch"},
        {"print.png", "300", 2480, 3508, 1.0, "300 300 PixelsPerInch"},
        {"photo.jpg", "200", 1654, 2339, 3.0, "200 200 PixelsPerInch"},
        {"upper.JPEG", "96", 794, 1123, 3.0, "96 96 PixelsPerInch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = f.dir / c.name;
        std::string args = "export " + quote(f.flyer) + " " + quote(out);
        if (c.dpi) args += std::string(" --dpi ") + c.dpi;
        auto r = cli(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "画像を出力しました: " + out.string() + "\n");
        DecodedPicture pic = decode(out);
        EXPECT_EQ(pic.width, c.w);
        EXPECT_EQ(pic.height, c.h);
        // PNG keeps dots per metre: 300 dpi is 11811/m, which reads back as 299.9994.
        std::string density = magick_density(out);
        if (density.find("PixelsPerCentimeter") != std::string::npos) {
            double x = 0;
            std::istringstream(density) >> x;
            EXPECT_NEAR(x * 2.54, std::atof(c.density), 0.05) << density;  // ImageMagick keeps two decimals a cm
        } else {
            EXPECT_EQ(density, c.density);
        }
        EXPECT_LT(mean_difference(pic, pdf, 1, f.dir.path), c.max_diff);
    }
    // The files say sRGB: the PNG's chunk, the JPEG's profile.
    EXPECT_NE(run("identify -verbose " + quote(f.dir / "default.png")).out.find("Rendering intent: Perceptual"),
              std::string::npos);
    EXPECT_NE(run("identify -verbose " + quote(f.dir / "photo.jpg")).out.find("icc:description: sRGB"),
              std::string::npos);
}

// Several pages give numbered files; --page picks one, which keeps the name.
TEST(RasterExport, PagesAndTheirFiles) {
    ASSERT_TRUE(own_fonts);
    Fixture& f = fixture();
    auto all = cli("export " + quote(f.two) + " " + quote(f.dir / "cards.png") + " --dpi 100");
    ASSERT_EQ(all.exit_code, 0) << all.err;
    EXPECT_FALSE(fs::exists(f.dir / "cards.png"));
    DecodedPicture p1 = decode(f.dir / "cards-1.png"), p2 = decode(f.dir / "cards-2.png");
    EXPECT_EQ(p1.width, 217);  // 155.90552 pt at 100 dpi
    EXPECT_EQ(p1.height, 358);
    EXPECT_EQ(p2.width, 358);
    EXPECT_EQ(p2.height, 217);
    auto one = cli("export " + quote(f.two) + " " + quote(f.dir / "second.jpg") + " --page 2 --dpi 100");
    ASSERT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(decode(f.dir / "second.jpg").width, 358);
    EXPECT_FALSE(fs::exists(f.dir / "second-1.jpg"));
}

// The SNS sizes: the page scaled to touch the box on one side, inside it on
// the other, the resolution that gives recorded.
TEST(RasterExport, FitToPixelBoxes) {
    ASSERT_TRUE(own_fonts);
    Fixture& f = fixture();
    const fs::path wide = f.dir / "wide.hmly";
    ASSERT_TRUE(save_package(make_template(6), wide));
    struct Case { fs::path in; const char* fit; int w, h; };
    const Case cases[] = {
        {f.flyer, "LINE", 735, 1040},
        {f.flyer, "Instagram 1080×1080", 764, 1080},
        {f.flyer, "X", 636, 900},
        {wide, "X", 1489, 900},
        {wide, "300x300", 300, 181},
    };
    for (const Case& c : cases) {
        const fs::path out = f.dir / "fit.png";
        auto r = cli("export " + quote(c.in) + " " + quote(out) + " --fit " + quote(std::string(c.fit)));
        ASSERT_EQ(r.exit_code, 0) << c.fit << r.err;
        DecodedPicture pic = decode(out);
        EXPECT_EQ(pic.width, c.w) << c.fit;
        EXPECT_EQ(pic.height, c.h) << c.fit;
    }
    auto r = cli("export " + quote(f.flyer) + " " + quote(f.dir / "huge.png") + " --fit 20000x20000");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(hm::test_support::without_missing_families(r.err), "画像出力エラー: 画像が大きすぎます: 20000 × 20000 ピクセル (上限 1 億ピクセル)\n");
    EXPECT_EQ(cli("export " + quote(f.flyer) + " " + quote(f.dir / "x.png") + " --fit big").exit_code, 2);
}

// --transparent leaves the bare white paper clear and keeps what is painted.
TEST(RasterExport, TransparentPaper) {
    ASSERT_TRUE(own_fonts);
    Fixture& f = fixture();
    ASSERT_EQ(cli("export " + quote(f.card) + " " + quote(f.dir / "clear.png") + " --transparent --dpi 72").exit_code, 0);
    DecodedPicture pic = decode(f.dir / "clear.png");
    ASSERT_EQ(pic.width, 156);
    auto at = [&](int x, int y) { return pic.rgba().subspan((std::size_t(y) * pic.width + x) * 4, 4); };
    EXPECT_EQ(at(100, 230)[3], 0);  // blank paper
    auto bar = at(3, 100);          // the blue bar at the left edge
    EXPECT_EQ(bar[3], 255);
    EXPECT_NEAR(bar[0], 30, 2);
    EXPECT_NEAR(bar[1], 90, 2);
    EXPECT_NEAR(bar[2], 180, 2);
    // Antialiased text edges are partly covered, not white with a fringe.
    int partial = 0;
    for (std::size_t i = 3; i < pic.rgba().size(); i += 4) partial += pic.rgba()[i] > 0 && pic.rgba()[i] < 255;
    EXPECT_GT(partial, 20);
    // A coloured page has no bare paper to clear.
    ASSERT_EQ(cli("export " + quote(f.cafe) + " " + quote(f.dir / "cafe.png") + " --transparent --dpi 72").exit_code, 0);
    DecodedPicture cafe = decode(f.dir / "cafe.png");
    bool opaque = true;
    for (std::size_t i = 3; i < cafe.rgba().size(); i += 4) opaque = opaque && cafe.rgba()[i] == 255;
    EXPECT_TRUE(opaque);
}

TEST(RasterExport, Refusals) {
    ASSERT_TRUE(own_fonts);
    Fixture& f = fixture();
    Document huge = new_document();
    huge.pages[0].w = huge.pages[0].h = 2000;  // 16,667 pixels a side at 600 dpi
    const fs::path big = f.dir / "big.hmly";
    ASSERT_TRUE(save_package(huge, big));
    struct Case { std::string args; int code; const char* message; };
    const Case cases[] = {
        {quote(f.flyer) + " " + quote(f.dir / "x.png") + " --dpi 71", 1,
         "画像出力エラー: 解像度は 72 から 600 dpi の間で指定してください: 71\n"},
        {quote(f.flyer) + " " + quote(f.dir / "x.png") + " --dpi 601", 1,
         "画像出力エラー: 解像度は 72 から 600 dpi の間で指定してください: 601\n"},
        {quote(f.flyer) + " " + quote(f.dir / "x.png") + " --page 2", 1,
         "画像出力エラー: ページ 2 はありません (全 1 ページ)\n"},
        {quote(f.flyer) + " " + quote(f.dir / "x.jpg") + " --transparent", 1,
         "画像出力エラー: 透明な背景は PNG でだけ書き出せます\n"},
        {quote(big) + " " + quote(f.dir / "x.png") + " --dpi 600", 1,
         "画像出力エラー: 画像が大きすぎます: ページ 1 は 16667 × 16667 ピクセルになります (上限 1 億ピクセル)。"
         "解像度を下げてください\n"},
        {quote(f.flyer) + " " + quote(f.dir / "x.png") + " --dpi many", 2, nullptr},
    };
    for (const Case& c : cases) {
        auto r = cli("export " + c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.args;
        if (c.message) {
            EXPECT_EQ(hm::test_support::without_missing_families(r.err), c.message);
        }
    }
    EXPECT_FALSE(fs::exists(f.dir / "x.png"));
    EXPECT_FALSE(fs::exists(f.dir / "x.jpg"));
    EXPECT_EQ(raster_pixels(A4_W, 300), 2480);
}

// The encoders on their own: what goes in comes back, with the density.
TEST(RasterExport, EncodersKeepPixelsAndDensity) {
    RasterImage img{3, 2, 12, PixelOrder::Rgba,
                    {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255}};
    auto png = encode_raster_png(img, 300);
    ASSERT_TRUE(png);
    auto back = decode_picture(ByteSpan(png->data(), png->size()));
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::equal(img.pixels.begin(), img.pixels.end(), back->rgba().begin()));
    // pHYs: 11811 dots a metre both ways, unit metre.
    const std::string s(png->begin(), png->end());
    const auto at = s.find("pHYs");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(s.substr(at + 4, 9), std::string("\0\0\x2e\x23\0\0\x2e\x23\x01", 9));
    auto jpg = encode_raster_jpeg(img, 300, 90);
    ASSERT_TRUE(jpg);
    // JFIF: units 1 (dpi), 300 × 300.
    EXPECT_EQ(std::string(jpg->begin() + 13, jpg->begin() + 18), std::string("\x01\x01\x2c\x01\x2c", 5));
}

// The sale flyer with all its objects in one group writes the very same
// picture as the flyer itself.
TEST(RasterExport, AGroupedPageWritesTheSamePicture) {
    test_support::TempDir dir{"hm_raster_group_"};
    const Document flyer = make_template(1);
    Document grouped = flyer;
    Obj g;
    g.id = 9999;
    g.kind = Group{grouped.pages[0].objs};
    fit_group(g);
    grouped.pages[0].objs = {g};
    RasterOptions o;
    o.dpi = 72;
    auto a = export_raster(flyer, dir / "flyer.png", o, font_registry());
    auto b = export_raster(grouped, dir / "grouped.png", o, font_registry());
    ASSERT_TRUE(own_fonts);
    ASSERT_TRUE(a && b) << (a ? b.error().text : a.error().text);
    EXPECT_TRUE(test_support::read_bytes(dir / "flyer.png") == test_support::read_bytes(dir / "grouped.png"));
}

namespace {

// sRGB → FOGRA39 → sRGB by transicc, both ways relative colorimetric with
// black point compensation, for 0 … 255 inputs; 0 … 255 out.
std::vector<std::array<double, 3>> transicc_proof(const std::vector<std::array<int, 3>>& in, const fs::path& dir) {
    const fs::path fogra = fs::path(HM_BIN_DIR) / "icc" / "FOGRA39L.icc";
    std::string lines;
    for (const auto& c : in)
        lines += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
    test_support::write_bytes(dir / "rgb.txt", ByteVec(lines.begin(), lines.end()));
    auto to_ink = run("transicc -n -t1 -b -i'*sRGB' -o" + quote(fogra) + " < " + quote(dir / "rgb.txt"));
    EXPECT_EQ(to_ink.exit_code, 0) << to_ink.err;
    test_support::write_bytes(dir / "cmyk.txt", ByteVec(to_ink.out.begin(), to_ink.out.end()));
    auto back = run("transicc -n -t1 -b -i" + quote(fogra) + " -o'*sRGB' < " + quote(dir / "cmyk.txt"));
    EXPECT_EQ(back.exit_code, 0) << back.err;
    std::vector<std::array<double, 3>> out;
    std::istringstream s(back.out);
    std::array<double, 3> v{};
    while (s >> v[0] >> v[1] >> v[2]) out.push_back(v);
    EXPECT_EQ(out.size(), in.size()) << back.out;
    return out;
}

}  // namespace

// --cmyk-preview: each swatch's pixels are what transicc makes of its
// colour through the print profile and back; the out-of-gamut blue and
// green come out duller, white paper stays white, and without the flag the
// colours stay as they are.
TEST(RasterExport, CmykPreviewMatchesTransicc) {
    ASSERT_TRUE(own_fonts);
    Fixture& f = fixture();
    const std::vector<std::array<int, 3>> colours = {
        {0, 0, 255}, {10, 200, 30}, {220, 50, 40}, {255, 0, 255}, {128, 128, 128}, {0, 0, 0}, {255, 235, 120}};
    std::vector<Obj> objs;
    std::uint64_t id = 1;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const auto& c = colours[i];
        Shape s;
        s.fill = Rgba{std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]), 255};
        objs.push_back(Obj{id++, R{10.0f + 40.0f * float(i), 10, 30, 30}, s, LockState::Free});
    }
    Document doc = new_document();
    doc.pages[0].w = 300;
    doc.pages[0].h = 60;
    doc.pages[0].objs = objs;
    const fs::path in = f.dir / "swatches.hmly";
    ASSERT_TRUE(save_package(doc, in));
    const auto want = transicc_proof(colours, f.dir.path);
    ASSERT_EQ(want.size(), colours.size());
    for (const char* extra : {"", " --transparent"}) {
        SCOPED_TRACE(extra);
        const fs::path plain = f.dir / "plain.png", proofed = f.dir / "proofed.png";
        ASSERT_EQ(cli("export " + quote(in) + " " + quote(plain) + " --dpi 72" + extra).exit_code, 0);
        auto r = cli("export " + quote(in) + " " + quote(proofed) + " --dpi 72 --cmyk-preview" + extra);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "画像を出力しました: " + proofed.string() + "\n");
        DecodedPicture a = decode(plain), b = decode(proofed);
        ASSERT_EQ(b.width, 300);
        auto px = [](const DecodedPicture& p, int x, int y) { return p.rgba().subspan((std::size_t(y) * p.width + x) * 4, 4); };
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const int x = 25 + 40 * int(i), y = 25;
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(px(a, x, y)[k], colours[i][k]) << i;
                EXPECT_NEAR(px(b, x, y)[k], want[i][k], 2.6) << "colour " << i << " channel " << k;
            }
            EXPECT_EQ(px(b, x, y)[3], 255);
        }
        // The blue is out of the inks' reach: visibly duller, not just rounded.
        EXPECT_GT(std::abs(int(px(b, 25, 25)[2]) - 255) + std::abs(int(px(b, 25, 25)[0])), 40);
        // Bare paper: white, or still clear.
        const auto paper = px(b, 5, 55);
        if (*extra) {
            EXPECT_EQ(paper[3], 0);
        } else {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(paper[k], 255);
        }
    }
}

// The profile must be a CMYK output profile; --profile goes only with
// --cmyk-preview, and the preview with a file of the user's gives the same
// as the built-in one when it is the same profile.
TEST(RasterExport, CmykPreviewProfileChoiceAndRefusals) {
    ASSERT_TRUE(own_fonts);
    Fixture& f = fixture();
    const fs::path fogra = fs::path(HM_BIN_DIR) / "icc" / "FOGRA39L.icc";
    const fs::path srgb = "/usr/share/color/icc/sRGB.icc";
    const fs::path junk = f.dir / "junk.icc";
    test_support::write_bytes(junk, ByteVec{'n', 'o', 't', ' ', 'i', 'c', 'c'});
    const std::string out = quote(f.dir / "p.png");
    struct Case { std::string args; int code; std::string message; };
    const Case cases[] = {
        {" --cmyk-preview --profile " + quote(srgb), 1,
         "画像出力エラー: このプロファイルはCMYKの出力用ではありません: " + srgb.string() + "\n"},
        {" --cmyk-preview --profile " + quote(junk), 1,
         "画像出力エラー: ICCプロファイルを読み込めませんでした: " + junk.string() + "\n"},
        {" --profile " + quote(fogra), 2, ""},
        {" --cmyk-preview --cmyk-preview", 2, ""},
        {" --cmyk-preview --profile", 2, ""},
    };
    for (const Case& c : cases) {
        auto r = cli("export " + quote(f.card) + " " + out + " --dpi 72" + c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.args;
        if (c.code == 1) {
            EXPECT_EQ(hm::test_support::without_missing_families(r.err), c.message);
        } else {
            EXPECT_NE(r.err.find("--cmyk-preview [--profile FILE.icc]"), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(f.dir / "p.png"));
    ASSERT_EQ(cli("export " + quote(f.card) + " " + quote(f.dir / "own.jpg") + " --dpi 72 --cmyk-preview --profile " +
                  quote(fogra)).exit_code, 0);
    ASSERT_EQ(cli("export " + quote(f.card) + " " + quote(f.dir / "built-in.jpg") + " --dpi 72 --cmyk-preview").exit_code, 0);
    EXPECT_EQ(test_support::read_bytes(f.dir / "own.jpg"), test_support::read_bytes(f.dir / "built-in.jpg"));
}
