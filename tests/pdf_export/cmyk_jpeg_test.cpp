// A photo re-encoded as a CMYK JPEG in overlapping bands: the inks are the
// picture transform's, the file decodes as TurboJPEG's own CMYK encoding of
// them does, the chroma subsampling is the source's, and broken files fail
// without a hang.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "color/color.h"
#include "pdf_export/cmyk_jpeg.h"
#include "pdf_export/icc_profiles.h"

namespace hm {
namespace {

struct TjFree {
    void operator()(void* h) const { tjDestroy(h); }
};

// A smooth picture with noise, as TurboJPEG encodes it.
ByteVec make_jpeg(int w, int h, int subsampling, std::vector<std::uint8_t>* rgb_out = nullptr) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 3);
    std::uint32_t x = 5;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i) {
            std::uint8_t* p = px.data() + (std::size_t(y) * w + i) * 3;
            p[0] = std::uint8_t(i * 255 / w);
            p[1] = std::uint8_t(y * 255 / h);
            p[2] = std::uint8_t((i + y + ((x = x * 1103515245u + 12345u) >> 28)) & 0xFF);
        }
    std::unique_ptr<void, TjFree> tj(tjInitCompress());
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj.get(), px.data(), w, 0, h, TJPF_RGB, &buf, &size, subsampling, 90, 0), 0);
    ByteVec out(buf, buf + size);
    tjFree(buf);
    if (rgb_out) *rgb_out = px;
    return out;
}

struct Decoded {
    int w = 0, h = 0, subsampling = -1, colorspace = -1;
    std::vector<std::uint8_t> px;
};
Decoded decode(const std::uint8_t* data, std::size_t size, int format, int channels) {
    std::unique_ptr<void, TjFree> tj(tjInitDecompress());
    Decoded d;
    if (tjDecompressHeader3(tj.get(), data, static_cast<unsigned long>(size), &d.w, &d.h, &d.subsampling,
                            &d.colorspace) != 0)
        return d;
    d.px.resize(std::size_t(d.w) * d.h * channels);
    EXPECT_EQ(tjDecompress2(tj.get(), data, static_cast<unsigned long>(size), d.px.data(), d.w, 0, d.h, format, 0), 0);
    return d;
}

// Many strips (not a whole number of them, more than the decoded rows' ring
// holds, and the restart markers wrap past RST7), each subsampling kept, and the inks those of the picture
// transform on the decoded source within what JPEG's own loss leaves.
TEST(CmykJpeg, InksAndSubsamplingSurviveTheStrips) {
    auto t = make_cmyk_converter(cmyk_output_profile());
    ASSERT_TRUE(t.ok());
    for (int sub : {TJSAMP_420, TJSAMP_422, TJSAMP_440, TJSAMP_444}) {
        SCOPED_TRACE(sub);
        const int w = 301, h = 1100;
        const ByteVec src = make_jpeg(w, h, sub);
        auto out = jpeg_to_cmyk_jpeg(src, w, h, sub, **t);
        ASSERT_TRUE(out.ok()) << out.error().text << " " << out.error().cause;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(out->data());
        const Decoded got = decode(bytes, out->size(), TJPF_CMYK, 4);
        EXPECT_EQ(got.w, w);
        EXPECT_EQ(got.h, h);
        EXPECT_EQ(got.colorspace, TJCS_YCCK);
        EXPECT_EQ(got.subsampling, sub);
        // Restart markers between the strips, as the interval says.
        const std::string& j = *out;
        const std::size_t dri = j.find("\xFF\xDD\x00\x04");
        ASSERT_NE(dri, std::string::npos);
        int markers = 0;
        for (std::size_t i = 0; i + 1 < j.size(); ++i)
            markers += static_cast<unsigned char>(j[i]) == 0xFF && (static_cast<unsigned char>(j[i + 1]) & 0xF8) == 0xD0;
        const int strip_rows = sub == TJSAMP_420 || sub == TJSAMP_440 ? 64 : 32;
        EXPECT_EQ(markers, (h + strip_rows - 1) / strip_rows - 1);
        const Decoded rgb = decode(src.data(), src.size(), TJPF_RGB, 3);
        std::vector<std::uint8_t> want(std::size_t(w) * h * 4);
        ASSERT_TRUE(picture_cmyk(**t, rgb.px.data(), want.data(), std::size_t(w) * h).ok());
        double sum = 0;
        for (std::size_t i = 0; i < want.size(); ++i) sum += std::abs(int(got.px[i]) - int(want[i]));
        EXPECT_LT(sum / double(want.size()), 2.0);
        // TurboJPEG's own CMYK encoding of those inks, which the export
        // wrote before: the same file.
        std::unique_ptr<void, TjFree> tj(tjInitCompress());
        unsigned char* buf = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(tjCompress2(tj.get(), want.data(), w, 0, h, TJPF_CMYK, &buf, &size, sub, 92, 0), 0);
        const Decoded ref = decode(buf, size, TJPF_CMYK, 4);
        tjFree(buf);
        int worst = 0;
        std::size_t worst_at = 0;
        for (std::size_t i = 0; i < want.size(); ++i)
            if (std::abs(int(got.px[i]) - int(ref.px[i])) > worst) {
                worst = std::abs(int(got.px[i]) - int(ref.px[i]));
                worst_at = i;
            }
        EXPECT_LE(worst, 1) << "row " << worst_at / 4 / w << ", column " << worst_at / 4 % w << ", ink " << worst_at % 4;
    }
}

// Broken or mismatched files fail with libjpeg's words as the cause.
TEST(CmykJpeg, BrokenFilesFail) {
    auto t = make_cmyk_converter(cmyk_output_profile());
    ASSERT_TRUE(t.ok());
    const ByteVec good = make_jpeg(120, 90, TJSAMP_420);
    ByteVec garbage(good.begin(), good.begin() + 2);
    garbage.resize(400, 0x55);
    struct Case {
        const char* name;
        ByteVec bytes;
        int w, h;
    };
    const Case cases[] = {
        {"not a JPEG after its start marker", garbage, 120, 90},
        {"another size than the dictionary's", good, 121, 90},
        {"nothing", {}, 120, 90},
        {"no size", good, 0, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = jpeg_to_cmyk_jpeg(c.bytes, c.w, c.h, TJSAMP_420, **t);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, ErrorKind::Damaged);
        EXPECT_FALSE(r.error().cause.empty());
    }
    // Cut short in its data: libjpeg fills the rest, as viewers show it.
    ByteVec cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    auto r = jpeg_to_cmyk_jpeg(cut, 120, 90, TJSAMP_420, **t);
    EXPECT_TRUE(r.ok());
}

}  // namespace
}  // namespace hm
