// Image embedding: JPEGs passed through, everything else as samples with a
// soft mask when translucent, one object per image key, and failures.
#include <gtest/gtest.h>

#include <zlib.h>

#include "helpers.h"
#include "pdf_export/image_embed.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/writer.h"

namespace hm {
namespace {

using test::make_obj;

// Fixtures made by ImageMagick once per run.
// Each case that reads one says so when they could not be made, with the
// run's exit code.
const std::filesystem::path& fixtures() {
    // Kept outside the lambda because the lambda runs once. Its own EXPECT fails just the test
    // that called first; the stored exit code lets the check after it fail the later tests too.
    static int made = 0;
    static const std::filesystem::path dir = [] {
        const auto d = test::temp_dir() / "images";
        std::filesystem::create_directories(d);
        const std::string q = test::quote(d);
        // The commands are joined with &&, so the first that fails stops the rest and its exit
        // code becomes that of the whole run.
        const auto r = test::run(
            "cd " + q + " && convert -size 16x8 gradient:red-blue -quality 90 rgb.jpg"
            " && convert -size 16x8 gradient: -colorspace Gray gray.jpg"
            " && convert -size 16x8 xc:red -colorspace CMYK cmyk.jpg"
            " && convert -size 16x8 gradient:red-blue -interlace JPEG progressive.jpg"
            " && convert -size 4x2 xc:'rgba(255,0,0,0.5)' alpha.png"
            " && convert -size 4x2 xc:blue PNG24:opaque.png"
            " && convert -size 4x2 xc:green gif.gif"
            " && convert -size 4x2 xc:green BMP3:bmp.bmp");
        EXPECT_EQ(r.exit_code, 0) << r.out;
        made = r.exit_code;
        // The same RGB JPEG with its components named R, G, B (frame and
        // scan header): no YCbCr.
        ByteVec b = test::read_bytes(d / "rgb.jpg");
        // Starts after the two bytes of the start-of-image marker. The bound i + 16 is the
        // furthest byte written below, so a short or empty file is left as it is.
        for (std::size_t i = 2; i + 16 < b.size(); ++i) {
            if (b[i] == 0xFF && b[i + 1] == 0xC0) {
                // After the marker come length (2 bytes), precision (1), height (2), width (2) and
                // the component count (1), which puts the first component id at offset 10. A
                // component takes three bytes here, hence 10, 13 and 16.
                b[i + 10] = 'R';
                b[i + 13] = 'G';
                b[i + 16] = 'B';
            } else if (b[i] == 0xFF && b[i + 1] == 0xDA) {
                // The scan header has length (2) and count (1) before its components of two bytes,
                // hence 5, 7 and 9. These ids must match those in the frame header, or the scan
                // would name components the frame does not declare.
                b[i + 5] = 'R';
                b[i + 7] = 'G';
                b[i + 9] = 'B';
                // Compressed data follows the scan header; going on could patch bytes there that
                // happen to look like a marker.
                break;
            }
        }
        test::write_bytes(d / "rgb_ids.jpg", b);
        return d;
    }();
    EXPECT_EQ(made, 0) << "ImageMagick could not make the fixtures";
    return dir;
}

ByteVec fixture(const char* name) { return test::read_bytes(fixtures() / name); }

// The bytes need not be an image: the failure tests pass junk, which is refused later, by the
// export. The fixed page height of 100 and the box 10, 20, 30, 40 are what the placement test's
// expected numbers come from.
Document picture_doc(const ByteVec& bytes, float opacity = 1.0f) {
    Document doc = test::one_page(200, 100);
    const std::string key = add_image(doc, bytes);
    Picture pic;
    pic.image = key;
    pic.opacity = opacity;
    doc.pages[0].objs.push_back(make_obj(R{10, 20, 30, 40}, pic));
    return doc;
}

// Looks under the name of the first image of the export, so the page asked for must draw that
// image. On a page without it the result is no stream, which callers check where it matters.
QPDFObjectHandle image_of(test::Parsed& p, int page = 0) {
    return p.pages[page].getKey("/Resources").getKey("/XObject").getKey("/HMIm1");
}

TEST(JpegHeader, FrameAndAdobeMarker) {
    const struct {
        const char* file;
        int components;
    } cases[] = {{"rgb.jpg", 3}, {"gray.jpg", 1}, {"cmyk.jpg", 4}, {"progressive.jpg", 3}};
    for (const auto& c : cases) {
        const ByteVec b = fixture(c.file);
        auto h = read_jpeg_header(b);
        ASSERT_TRUE(h) << c.file;
        EXPECT_EQ(h->precision, 8) << c.file;
        EXPECT_EQ(h->components, c.components) << c.file;
    }
    EXPECT_TRUE(read_jpeg_header(fixture("cmyk.jpg"))->adobe_transform.has_value());
    EXPECT_FALSE(read_jpeg_header(fixture("rgb.jpg"))->rgb_ids);
    EXPECT_TRUE(read_jpeg_header(fixture("rgb_ids.jpg"))->rgb_ids);
    // A start marker, then an APP0 segment whose length field says 16 bytes while the data ends
    // after one more: the reader has to stop at the end of the input instead of following the
    // length.
    const ByteVec truncated = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J'};
    EXPECT_FALSE(read_jpeg_header(truncated));
    EXPECT_FALSE(read_jpeg_header(fixture("alpha.png")));
}

TEST(ImageEmbedding, PathByImageKind) {
    // Three-component YCbCr and grey JPEGs go in as they are, progressive or not. CMYK and R, G, B
    // ids are decoded to RGB samples: DCTDecode takes three components for YCbCr unless told
    // otherwise, so passing the latter through could change its colours.
    const struct {
        const char* file;
        bool passthrough;
        const char* colour_space;
        bool smask;
    } cases[] = {
        {"rgb.jpg", true, "/DeviceRGB", false},
        {"progressive.jpg", true, "/DeviceRGB", false},
        {"gray.jpg", true, "/DeviceGray", false},
        {"cmyk.jpg", false, "/DeviceRGB", false},
        {"rgb_ids.jpg", false, "/DeviceRGB", false},
        {"alpha.png", false, "/DeviceRGB", true},
        {"opaque.png", false, "/DeviceRGB", false},
        {"gif.gif", false, "/DeviceRGB", false},
        {"bmp.bmp", false, "/DeviceRGB", false},
    };
    for (const auto& c : cases) {
        const ByteVec bytes = fixture(c.file);
        auto out = build_pdf_bytes(picture_doc(bytes), font_registry());
        ASSERT_TRUE(out.ok()) << c.file << ": " << out.error().text;
        test::Parsed p = test::parse(*out);
        QPDFObjectHandle im = image_of(p);
        ASSERT_TRUE(im.isStream()) << c.file;
        QPDFObjectHandle d = im.getDict();
        EXPECT_EQ(d.getKey("/Type").getName(), "/XObject");
        EXPECT_EQ(d.getKey("/Subtype").getName(), "/Image");
        EXPECT_EQ(d.getKey("/ColorSpace").getName(), c.colour_space) << c.file;
        EXPECT_EQ(d.getKey("/BitsPerComponent").getIntValue(), 8);
        const int w = static_cast<int>(d.getKey("/Width").getIntValue());
        const int h = static_cast<int>(d.getKey("/Height").getIntValue());
        if (c.passthrough) {
            EXPECT_EQ(d.getKey("/Filter").getName(), "/DCTDecode") << c.file;
            // Compares the stream before any filter is undone, so a JPEG that was decoded and
            // compressed again would fail even if it looked the same.
            EXPECT_EQ(test::raw(im), std::string(bytes.begin(), bytes.end())) << c.file;
            EXPECT_EQ(w, 16);
            EXPECT_EQ(h, 8);
        } else {
            EXPECT_FALSE(d.getKey("/Filter").isNameAndEquals("/DCTDecode")) << c.file;
            // Three bytes a pixel and no row padding: a 4 × 2 picture gives 24 bytes, a 16 × 8 one
            // 384.
            EXPECT_EQ(test::decoded(im).size(), static_cast<std::size_t>(w * h * 3)) << c.file;
        }
        EXPECT_EQ(d.hasKey("/SMask"), c.smask) << c.file;
        if (c.smask) {
            QPDFObjectHandle m = d.getKey("/SMask");
            EXPECT_EQ(m.getDict().getKey("/ColorSpace").getName(), "/DeviceGray");
            EXPECT_EQ(m.getDict().getKey("/Width").getIntValue(), w);
            const std::string alpha = test::decoded(m);
            ASSERT_EQ(alpha.size(), static_cast<std::size_t>(w * h));
            // An alpha of 0.5 is 127.5 in a byte, so either rounding passes.
            for (char a : alpha) EXPECT_NEAR(static_cast<unsigned char>(a), 128, 1);
            const std::string rgb = test::decoded(im);
            // The length is given because the literal holds zero bytes and would otherwise end
            // after the first. Full red beside a half alpha also shows that the colour is not
            // premultiplied by the mask.
            EXPECT_EQ(rgb.substr(0, 3), std::string("\xFF\x00\x00", 3));
        }
    }
}

TEST(ImageEmbedding, SoftMaskIsCreatedJustBeforeItsImage) {
    // Builds the page content directly on a context, so that the object numbers are seen as they
    // were given out, before a file is written.
    Document doc = picture_doc(fixture("alpha.png"));
    ExportContext ctx = new_export_context(doc, font_registry());
    std::string out;
    PageResourceUse use;
    ASSERT_TRUE(build_page_content(ctx, doc.pages[0], out, use).ok());
    QPDFObjectHandle im = ctx.images.begin()->second.object;
    EXPECT_EQ(im.getDict().getKey("/SMask").getObjectID() + 1, im.getObjectID());
    EXPECT_EQ(use.images, std::set<std::string>{"HMIm1"});
}

TEST(ImageEmbedding, PlacementAndOpacity) {
    // PDF measures from the bottom: on a page 100 high, a box at y 20 with height 40 starts at 100
    // - 20 - 40 = 40. Opacity is clamped to 0..1 and turned into a byte: 0.5 gives 128, and 0.998
    // gives 254.49, so 254. That one still needs a graphics state; full opacity sets none.
    const struct {
        float opacity;
        const char* want;
    } cases[] = {
        {1.0f, "q 30 0 0 40 10 40 cm /HMIm1 Do Q\n"},
        {1.7f, "q 30 0 0 40 10 40 cm /HMIm1 Do Q\n"},
        {0.5f, "q /HMGS128_128 gs\nq 30 0 0 40 10 40 cm /HMIm1 Do Q\nQ\n"},
        {0.0f, "q /HMGS0_0 gs\nq 30 0 0 40 10 40 cm /HMIm1 Do Q\nQ\n"},
        {-2.0f, "q /HMGS0_0 gs\nq 30 0 0 40 10 40 cm /HMIm1 Do Q\nQ\n"},
        {0.998f, "q /HMGS254_254 gs\nq 30 0 0 40 10 40 cm /HMIm1 Do Q\nQ\n"},
    };
    const ByteVec png = fixture("opaque.png");
    for (const auto& c : cases) {
        Document doc = picture_doc(png, c.opacity);
        ExportContext ctx = new_export_context(doc, font_registry());
        std::string out;
        PageResourceUse use;
        ASSERT_TRUE(build_page_content(ctx, doc.pages[0], out, use).ok());
        EXPECT_EQ(out, c.want) << c.opacity;
    }
    EXPECT_EQ(opacity_byte(0.5f), 128);
    EXPECT_EQ(opacity_byte(1.0f), 255);
}

TEST(ImageEmbedding, OneObjectPerKeyAcrossPages) {
    Document doc = picture_doc(fixture("rgb.jpg"));
    Picture other;
    other.image = add_image(doc, fixture("gray.jpg"));
    // The rgb picture is now drawn twice on the first page and twice more on its copy, next to one
    // grey picture: five drawings that must share two image objects.
    doc.pages[0].objs.push_back(doc.pages[0].objs[0]);
    doc.pages.push_back(doc.pages[0]);
    doc.pages[1].objs.push_back(make_obj(R{0, 0, 5, 5}, other));
    test::Parsed p = test::parse(*build_pdf_bytes(doc, font_registry()));
    ASSERT_EQ(p.pages.size(), 2u);
    EXPECT_EQ(p.pages[0].getKey("/Resources").getKey("/XObject").getKeys(), std::set<std::string>{"/HMIm1"});
    EXPECT_EQ(p.pages[1].getKey("/Resources").getKey("/XObject").getKeys(),
              (std::set<std::string>{"/HMIm1", "/HMIm2"}));
    // The same object number, not merely the same name: a name is local to a page's resources and
    // could point to separate copies.
    EXPECT_EQ(image_of(p, 0).getObjGen(), image_of(p, 1).getObjGen());
    int images = 0;
    for (auto& o : p.pdf->getAllObjects())
        if (o.isStream() && o.getDict().getKey("/Subtype").isNameAndEquals("/Image")) ++images;
    EXPECT_EQ(images, 2);
}

// A PNG whose header claims a size; the pixel data is absent.
ByteVec png_header(std::uint32_t w, std::uint32_t h) {
    // The eight signature bytes, then the length 13 and the type of the header chunk. Width and
    // height follow with the high byte first, so 4 becomes 0, 0, 0, 4.
    ByteVec b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    for (std::uint8_t v : {8, 6, 0, 0, 0}) b.push_back(v);
    // The checksum covers the chunk type and its data but not the length: it starts at offset 8 +
    // 4 = 12 and runs over 4 + 13 = 17 bytes. With a wrong one a decoder could refuse the header
    // before looking at the size, which is what the cases are about.
    const uLong crc = crc32(0, b.data() + 12, 17);
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(crc >> s));
    return b;
}

TEST(ImageEmbedding, UndecodableImagesEndTheExport) {
    ByteVec jpeg = fixture("rgb.jpg");
    jpeg.resize(40);
    // The reasons differ, from no bytes to 400 million declared pixels, but the user gets one and
    // the same message.
    const struct {
        const char* name;
        ByteVec bytes;
    } cases[] = {
        {"no image", ByteVec{'h', 'e', 'l', 'l', 'o'}},
        {"empty", ByteVec{}},
        {"truncated JPEG", jpeg},
        {"PNG larger than the decode limit", png_header(20000, 20000)},
        {"PNG header without data", png_header(4, 4)},
    };
    for (const auto& c : cases) {
        auto out = build_pdf_bytes(picture_doc(c.bytes), font_registry());
        ASSERT_FALSE(out.ok()) << c.name;
        EXPECT_EQ(out.error().text, "画像を読み込めませんでした") << c.name;
    }
}

TEST(ExportFile, FailureLeavesTheTargetAlone) {
    const auto dir = test::temp_dir();
    const auto target = dir / "keep.pdf";
    // Old content to lose: the failed export below must neither empty nor replace it.
    test::write_bytes(target, ByteVec{'o', 'l', 'd'});
    Status st = export_pdf(picture_doc(ByteVec{'x'}), target, font_registry());
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text, "画像を読み込めませんでした");
    EXPECT_EQ(test::read_text(target), "old");
    // A failed export must not leave a temporary file beside the target either.
    for (auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

    Status missing_dir = export_pdf(test::one_page(100, 100), dir / "no" / "such" / "dir" / "x.pdf", font_registry());
    ASSERT_FALSE(missing_dir.ok());
    EXPECT_EQ(missing_dir.error().text, "PDFファイルを書き込めませんでした（ファイルまたはフォルダーが見つかりません）");

    // The counterpart of the failure above: a good export does replace the old content of the same
    // target.
    ASSERT_TRUE(export_pdf(test::one_page(100, 100), target, font_registry()).ok());
    EXPECT_EQ(test::read_text(target).substr(0, 8), "%PDF-1.7");
}

}  // namespace
}  // namespace hm
