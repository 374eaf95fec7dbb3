// The picture decoder (formats, refusals, the memory limit) and the PNG
// writer, checked against files and readers of ImageMagick.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "support/png_header.h"
#include "support/test_support.h"

namespace hm {
namespace {

namespace fs = std::filesystem;
using test_support::png_header_only;
using test_support::quote;
using test_support::read_bytes;
using test_support::run_command;
using test_support::TempDir;

// One folder shared by the whole test program, made at the first call because the static is local.
// fixture() puts its files there and the PNG writer test adds w0.png to w3.png, so a new file
// needs a name that neither uses.
const TempDir& work() {
    static const TempDir dir("hm_picture_");
    return dir;
}

// Files made by ImageMagick once per run; a missing one fails the test that
// reads it.
fs::path fixture(const std::string& name) {
    // The static's initialiser runs the lambda once, at the first call; later calls only read the
    // saved exit code. The commands are joined with &&, so the first that fails stops the rest and
    // leaves its code in `made`.
    static const int made = [] {
        const std::string q = quote(work().path);
        const auto r = run_command(
            "cd " + q +
                " && convert -size 6x4 xc:'rgba(255,0,0,0.5)' rgba.png"
                " && convert -size 6x4 xc:'rgb(0,0,255)' -depth 16 PNG48:rgb16.png"
                " && convert -size 6x4 xc:gray50 -define png:color-type=0 -depth 8 grey.png"
                " && convert -size 6x4 xc:'rgb(0,128,0)' -quality 95 rgb.jpg"
                " && convert -size 6x4 xc:gray50 -colorspace Gray grey.jpg"
                " && convert -size 6x4 xc:'rgb(255,255,0)' gif.gif"
                " && convert -size 6x4 xc:'rgb(0,255,255)' BMP3:bmp.bmp"
                " && convert -size 6x4 xc:'rgb(0,255,255)' tga.tga",
            {"C", test_support::Stderr::Merge});
        // This reports in the first calling test alone, with what the commands printed, standard
        // error included.
        EXPECT_EQ(r.exit_code, 0) << r.out;
        return r.exit_code;
    }();
    // Each case that reads one says so, with the run's exit code.
    EXPECT_EQ(made, 0) << "ImageMagick could not make the fixtures";
    // EXPECT_EQ does not return, so the path comes back after a failed run too and may name no
    // file.
    return work().path / name;
}

TEST(PictureDecode, TheFourFormatsInTheirLayouts) {
    // `components` and `bits` describe the file, while r, g, b, a are the decoded 8-bit pixel.
    // They can differ: rgb16.png reports 16 bits and still decodes to bytes, and the GIF reports 4
    // components though it is opaque. Half alpha is 0.5 × 255 = 127.5, expected here as 128.
    struct Case {
        const char* file;
        PictureFormat format;
        int components, bits;
        std::uint8_t r, g, b, a;  // every pixel, within a JPEG's rounding
    } cases[] = {
        {"rgba.png", PictureFormat::Png, 4, 8, 255, 0, 0, 128},
        {"rgb16.png", PictureFormat::Png, 3, 16, 0, 0, 255, 255},
        {"grey.png", PictureFormat::Png, 1, 8, 127, 127, 127, 255},
        {"rgb.jpg", PictureFormat::Jpeg, 3, 8, 0, 128, 0, 255},
        {"grey.jpg", PictureFormat::Jpeg, 1, 8, 127, 127, 127, 255},
        {"gif.gif", PictureFormat::Gif, 4, 8, 255, 255, 0, 255},
        {"bmp.bmp", PictureFormat::Bmp, 3, 8, 0, 255, 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ByteVec bytes = read_bytes(fixture(c.file));
        auto info = picture_info(bytes);
        ASSERT_TRUE(info.ok()) << info.error().text << " / " << info.error().cause;
        EXPECT_EQ(info->format, c.format);
        EXPECT_EQ(info->width, 6);
        EXPECT_EQ(info->height, 4);
        EXPECT_EQ(info->components, c.components);
        EXPECT_EQ(info->bits_per_sample, c.bits);

        // The decoded result is RGBA for every layout, so a grey file with one component also
        // gives four bytes a pixel.
        auto px = decode_picture(bytes);
        ASSERT_TRUE(px.ok()) << px.error().text << " / " << px.error().cause;
        ASSERT_EQ(px->width, 6);
        ASSERT_EQ(px->height, 4);
        // 6 × 4 pixels of 4 bytes are 96 bytes, a multiple of four, so `i + 3` below stays inside
        // the buffer.
        ASSERT_EQ(px->rgba().size(), 6u * 4u * 4u);
        const auto rgba = px->rgba();
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            EXPECT_NEAR(rgba[i], c.r, 3) << "pixel " << i / 4;
            EXPECT_NEAR(rgba[i + 1], c.g, 3) << "pixel " << i / 4;
            EXPECT_NEAR(rgba[i + 2], c.b, 3) << "pixel " << i / 4;
            // Alpha gets a tighter tolerance than colour: JPEG carries none to round, and one step
            // allows either rounding of 127.5.
            EXPECT_NEAR(rgba[i + 3], c.a, 1) << "pixel " << i / 4;
        }
    }
}

TEST(PictureDecode, RefusalsByKind) {
    ByteVec png = read_bytes(fixture("rgba.png"));
    ByteVec cut = png;
    // The closing IEND chunk takes 12 bytes, so cutting 20 also damages the chunk before it.
    cut.resize(cut.size() - 20);  // inside the picture data
    ByteVec broken_header = png;
    // These 20 bytes hold the signature (8), the chunk's length and type (4 + 4) and the width
    // (4); the height and all after it are gone.
    broken_header.resize(20);  // inside the header chunk
    const ByteVec tga = read_bytes(fixture("tga.tga"));
    struct Case {
        const char* name;
        ByteVec bytes;
        // Whether picture_info accepts the bytes. It does for the PNG cut in its data, whose
        // header is whole, so that damage shows only on decoding.
        bool info_ok;
        ErrorKind kind;
    } cases[] = {
        {"nothing", {}, false, ErrorKind::Unsupported},
        {"text", {'h', 'e', 'l', 'l', 'o'}, false, ErrorKind::Unsupported},
        // A format the decoder library knows but the program does not take.
        {"TGA", tga, false, ErrorKind::Unsupported},
        {"PNG cut in its header", broken_header, false, ErrorKind::Damaged},
        {"PNG cut in its data", cut, true, ErrorKind::Damaged},
        {"JPEG signature alone", {0xFF, 0xD8, 0xFF, 0xE0}, false, ErrorKind::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = picture_info(c.bytes);
        EXPECT_EQ(info.ok(), c.info_ok);
        if (!info.ok()) {
            EXPECT_EQ(info.error().kind, c.kind);
            EXPECT_FALSE(info.error().text.empty());
        }
        auto px = decode_picture(c.bytes);
        // Decoding must fail in every case, with the same kind as picture_info where that failed
        // too. ASSERT, because error() is read next.
        ASSERT_FALSE(px.ok());
        EXPECT_EQ(px.error().kind, c.kind);
    }
}

// One limit for every decode: the decoder's own samples plus the RGBA
// result, 512 MiB. A header declaring more is refused before any decoding.
TEST(PictureDecode, OneMemoryLimitCountingTheDecodersOwnSamples) {
    // `bytes` is w × h × (components × bits / 8 + 4), the 4 being the RGBA result. For 16-bit RGBA
    // that is 4 × 2 + 4 = 12 bytes a pixel. The pairs 9362/9363 and 8192/8193 sit on either side
    // of the limit: 8192 × 9362 × 7 = 536,854,528 fits under 536,870,912, and one more row does
    // not. The last case needs over 21 thousand million bytes, so a 32-bit product would wrap.
    struct Case {
        std::int32_t w, h;
        int components, bits;
        std::uint64_t bytes;
        bool fits;
    } cases[] = {
        {8192, 9362, 3, 8, 8192ull * 9362 * 7, true},     // 7 bytes a pixel: RGB samples + RGBA
        {8192, 9363, 3, 8, 8192ull * 9363 * 7, false},
        {8192, 8192, 4, 8, 8192ull * 8192 * 8, true},     // exactly 512 MiB
        {8192, 8193, 4, 8, 8192ull * 8193 * 8, false},
        {8192, 8192, 4, 16, 8192ull * 8192 * 12, false},  // 16-bit samples count twice
        {65535, 65535, 1, 8, 65535ull * 65535 * 5, false},
    };
    for (const auto& c : cases) {
        PictureInfo info;
        info.width = c.w;
        info.height = c.h;
        info.components = c.components;
        info.bits_per_sample = c.bits;
        EXPECT_EQ(picture_decode_bytes(info), c.bytes) << c.w << " x " << c.h;
        EXPECT_EQ(picture_decode_bytes(info) <= kPictureDecodeLimit, c.fits) << c.w << " x " << c.h;
    }
    // Declared, not present: refused by its header, with its size named.
    const ByteVec huge = png_header_only(8192, 9363);
    // Reading the header succeeds even for a picture over the limit; only decode_picture refuses
    // it.
    auto info = picture_info(huge);
    ASSERT_TRUE(info.ok()) << info.error().cause;
    EXPECT_EQ(info->width, 8192);
    auto px = decode_picture(huge);
    ASSERT_FALSE(px.ok());
    // TooLarge rather than Damaged shows that the size is checked before the lack of picture data
    // is noticed.
    EXPECT_EQ(px.error().kind, ErrorKind::TooLarge);
    EXPECT_EQ(px.error().text, "画像が大きすぎます (8192 × 9363)");
}

// ---- PNG writing ----------------------------------------------------------------

// A picture with what a page has: flat areas, a gradient and a noisy band
// (which makes the writer change how it compresses midway).
struct Sample {
    // `w` and `h` must stay declared before `rgb`: members are initialised in declaration order,
    // and the size of `rgb` is computed from them.
    std::int32_t w = 300, h = 200;
    std::vector<std::uint8_t> rgb;
    Sample() : rgb(std::size_t(w) * h * 3, 255) {
        // A fixed seed gives the same noise in every run, so a failure can be repeated.
        std::mt19937 rng(7);
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
                // Rows 40 to 119 are noise and rows 150 to 199 the gradient; the others keep the
                // white of the initial fill.
                if (y >= 40 && y < 120) {
                    p[0] = static_cast<std::uint8_t>(rng());
                    p[1] = static_cast<std::uint8_t>(rng());
                    p[2] = static_cast<std::uint8_t>(rng());
                } else if (y >= 150) {
                    // The cast wraps from column 256 on: x = 299 gives 43.
                    p[0] = static_cast<std::uint8_t>(x);
                    p[1] = static_cast<std::uint8_t>(y);
                    p[2] = 40;
                }
            }
    }
    // The same pixels in another layout, rows `stride` bytes apart.
    std::vector<std::uint8_t> as(PixelOrder order, std::size_t stride) const {
        const int bpp = order == PixelOrder::Rgb || order == PixelOrder::Bgr ? 3 : 4;
        const bool swap = order == PixelOrder::Bgr || order == PixelOrder::Bgra;
        // Padding between rows keeps the value 0xEE, so a writer that took it for pixels would
        // give a picture that differs from `rgb`.
        std::vector<std::uint8_t> out(stride * h, 0xEE);
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                const std::uint8_t* s = &rgb[(std::size_t(y) * w + x) * 3];
                std::uint8_t* d = &out[stride * y + std::size_t(x) * bpp];
                d[0] = swap ? s[2] : s[0];
                d[1] = s[1];
                d[2] = swap ? s[0] : s[2];
                if (bpp == 4) d[3] = 0x10;  // dropped: the PNG has no alpha
            }
        return out;
    }
};

// Both three-byte and four-byte orders appear once with tight rows and once with padding: Bgr rows
// are 904 bytes apart for 900 bytes of pixels, Bgra rows 1216 for 1200.
TEST(PngWriter, RgbPngsThatOtherReadersReadBack) {
    const Sample sample;
    struct Case {
        PixelOrder order;
        std::size_t stride;
    } cases[] = {
        {PixelOrder::Rgb, 300 * 3},      {PixelOrder::Bgr, 300 * 3 + 4},
        {PixelOrder::Rgba, 300 * 4},     {PixelOrder::Bgra, 300 * 4 + 16},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const auto px = sample.as(c.order, c.stride);
        auto png = encode_png_rgb(px.data(), sample.w, sample.h, c.stride, c.order);
        ASSERT_TRUE(png.ok()) << png.error().cause;
        // Colour type 2: RGB, 8 bits, no alpha channel.
        ASSERT_GT(png->size(), 33u);
        // The header's data starts at byte 16 with width and height, four bytes each, so the bit
        // depth is byte 24 and the colour type byte 25.
        EXPECT_EQ((*png)[24], 8);
        EXPECT_EQ((*png)[25], 2);

        // Our own decoder and ImageMagick read the same pixels.
        auto back = decode_picture(*png);
        ASSERT_TRUE(back.ok()) << back.error().cause;
        ASSERT_EQ(back->width, sample.w);
        ASSERT_EQ(back->height, sample.h);
        const auto rgba = back->rgba();
        // Mismatched pixels are counted and checked once, instead of up to 60,000 separate
        // failures.
        std::size_t differ = 0;
        for (std::size_t i = 0; i < sample.rgb.size() / 3; ++i)
            differ += rgba[i * 4] != sample.rgb[i * 3] || rgba[i * 4 + 1] != sample.rgb[i * 3 + 1] ||
                      rgba[i * 4 + 2] != sample.rgb[i * 3 + 2] || rgba[i * 4 + 3] != 255;
        EXPECT_EQ(differ, 0u);

        // `n` also labels the trace above, so it is advanced here, after its last use in the
        // round.
        const fs::path file = work().path / ("w" + std::to_string(n++) + ".png");
        test_support::write_bytes(file, *png);
        // Standard error is discarded so that a warning cannot mix with the raw pixel bytes.
        const auto raw = run_command("convert " + quote(file) + " -depth 8 rgb:-", {"C", test_support::Stderr::Discard});
        ASSERT_EQ(raw.exit_code, 0);
        // EXPECT_TRUE on the comparison keeps a failure from printing two strings of 180,000
        // bytes.
        EXPECT_TRUE(raw.out == std::string(sample.rgb.begin(), sample.rgb.end())) << "ImageMagick reads other pixels";
        const auto kind = run_command("identify -format '%[channels] %z' " + quote(file));
        EXPECT_EQ(kind.out, "srgb 8");
    }
}

TEST(PngWriter, EdgesAndBadArguments) {
    const std::uint8_t one[3] = {1, 2, 3};
    auto tiny = encode_png_rgb(one, 1, 1, 3, PixelOrder::Rgb);
    ASSERT_TRUE(tiny.ok());
    auto back = decode_picture(*tiny);
    ASSERT_TRUE(back.ok());
    // The first and last samples differ, so swapped red and blue would show.
    EXPECT_EQ(back->rgba()[0], 1);
    EXPECT_EQ(back->rgba()[2], 3);

    // A zero width, a null buffer and a stride of 3 where two RGB pixels need 6 must each give an
    // error result.
    EXPECT_FALSE(encode_png_rgb(one, 0, 1, 3, PixelOrder::Rgb).ok());
    EXPECT_FALSE(encode_png_rgb(nullptr, 1, 1, 3, PixelOrder::Rgb).ok());
    EXPECT_FALSE(encode_png_rgb(one, 2, 1, 3, PixelOrder::Rgb).ok());  // rows shorter than a row of pixels
}

}  // namespace
}  // namespace hm
