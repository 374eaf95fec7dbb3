// The colour conversions against transicc (Little CMS's own calculator, run
// as a separate program over the same profiles), and the profile checks.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <cmath>
#include <sstream>

#include "color/color.h"
#include "support/test_support.h"

namespace hm {
namespace {

// The CMYK profile the build makes for the print export.
const std::filesystem::path kFogra = std::filesystem::path(HM_BIN_DIR) / "icc" / "FOGRA39L.icc";
// The RGB profile for the refusal test below. It comes from the system, not the build tree, and
// that test stops at once when the file reads as empty.
const std::filesystem::path kSrgbFile = "/usr/share/color/icc/sRGB.icc";

// A helper that returns a value cannot use ASSERT, so an empty profile is recorded as a failure
// and still handed on; the callers' own checks then stop them.
ByteVec fogra() {
    ByteVec b = test_support::read_bytes(kFogra);
    EXPECT_FALSE(b.empty()) << kFogra;
    return b;
}

// transicc's CMYK (per cent) for sRGB inputs 0 … 255, one line each.
std::vector<std::array<double, 4>> transicc(const std::vector<std::array<int, 3>>& in, const std::string& flags) {
    test_support::TempDir dir("hm_color_");
    std::string lines;
    for (const auto& c : in)
        lines += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
    const auto input = dir.path / "in.txt";
    test_support::write_bytes(input, ByteVec(lines.begin(), lines.end()));
    // Terse output leaves bare numbers, which the extraction loop below relies on. The caller's
    // flags choose the rendering intent and black point compensation, so they must match the
    // conversion under test.
    const auto r = test_support::run_command("transicc -n -i'*sRGB' -o" + test_support::quote(kFogra) + " " + flags +
                                                 " < " + test_support::quote(input),
                                             {"C.UTF-8", test_support::Stderr::Discard});
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::array<double, 4>> out;
    std::istringstream s(r.out);
    std::array<double, 4> v{};
    while (s >> v[0] >> v[1] >> v[2] >> v[3]) out.push_back(v);
    // Reading stops at the first token that is not a number, so extra text or a failed run gives
    // too few rows. This only records it; callers assert the size again before they index by
    // colour.
    EXPECT_EQ(out.size(), in.size()) << r.out;
    return out;
}

// The order and the count matter to the soft proof test: white must stay second, and the alpha
// there is the index times 20, which fits a byte up to index 12 (240). A fourteenth colour would
// need 260 and fail.
const std::vector<std::array<int, 3>> kColours = {
    {0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {220, 50, 40},  {0, 0, 255},   {0, 128, 255},
    {255, 235, 120}, {40, 50, 65}, {10, 200, 30},   {250, 250, 250}, {120, 30, 160}, {255, 0, 255},
};

TEST(CmykConversion, VectorColoursMatchTransiccRelativeWithBlackPoint) {
    const ByteVec profile = fogra();
    auto conv = make_cmyk_converter(profile);
    ASSERT_TRUE(conv.ok()) << conv.error().text;
    const auto want = transicc(kColours, "-t1 -b");
    ASSERT_EQ(want.size(), kColours.size());
    for (std::size_t i = 0; i < kColours.size(); ++i) {
        const auto& c = kColours[i];
        // Components go in as 0 to 1, so 220 becomes about 0.863, and inks come back on the same
        // scale; times 100 they compare with transicc's per cent, within one percentage point.
        const Cmyk got = vector_cmyk(**conv, c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k] * 100, want[i][k], 1.0) << i << " ink " << k;
    }
}

TEST(CmykConversion, PicturesMatchTransiccPerceptualWithBlackPoint) {
    const ByteVec profile = fogra();
    auto conv = make_cmyk_converter(profile);
    ASSERT_TRUE(conv.ok());
    const auto want = transicc(kColours, "-t0 -b");
    ASSERT_EQ(want.size(), kColours.size());
    // Pictures are packed bytes, three per pixel in and four out. An ink byte of 255 is 100 %, so
    // 128 reads as 50.2 % in the comparison below.
    std::vector<std::uint8_t> rgb, cmyk(kColours.size() * 4);
    for (const auto& c : kColours)
        for (int v : c) rgb.push_back(static_cast<std::uint8_t>(v));
    ASSERT_TRUE(picture_cmyk(**conv, rgb.data(), cmyk.data(), kColours.size()).ok());
    for (std::size_t i = 0; i < kColours.size(); ++i)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(cmyk[i * 4 + k] * 100.0 / 255.0, want[i][k], 1.0) << i << " ink " << k;
    // Black stays within what a press takes, which the table alone does not.
    int most = 0;
    for (std::size_t i = 0; i < kColours.size(); ++i)
        most = std::max(most, cmyk[i * 4] + cmyk[i * 4 + 1] + cmyk[i * 4 + 2] + cmyk[i * 4 + 3]);
    // The division drops the fraction: a sum of 895 levels gives 350 and passes, 896 gives 351 and
    // fails.
    EXPECT_LE(most * 100 / 255, 350);
}

// A photo is split between threads: every part converts as a pixel alone
// does, the last, shorter part too.
TEST(CmykConversion, LargePicturesConvertTheSameInParts) {
    // The profile bytes are a temporary that is gone after this line, so the converter has to work
    // without them from here on.
    auto conv = make_cmyk_converter(fogra());
    ASSERT_TRUE(conv.ok());
    // 3,145,735 pixels, an odd count, so neither two nor four equal parts can cover it and some
    // pixels are left over.
    const std::size_t n = (std::size_t{3} << 20) + 7;
    // The output starts as 0xAB rather than zero because zero in all four inks is what white paper
    // looks like; a stretch nobody converted should stand out.
    std::vector<std::uint8_t> rgb(n * 3), cmyk(n * 4, 0xAB);
    std::uint32_t x = 12345;
    // A fixed seed gives the same noise on each run. The top byte is taken because the low bits of
    // such a generator repeat after short periods; the unsigned overflow wraps by definition.
    for (auto& v : rgb) v = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    ASSERT_TRUE(picture_cmyk(**conv, rgb.data(), cmyk.data(), n).ok());
    // The first pixel, both sides of the quarter mark (786,432 and 786,433), one past the middle
    // and the last two. Equality is exact, so the split must not change even the rounding.
    for (std::size_t i : {std::size_t{0}, n / 4 - 1, n / 4, n / 2 + 3, n - 2, n - 1}) {
        std::uint8_t one[4];
        ASSERT_TRUE(picture_cmyk(**conv, rgb.data() + i * 3, one, 1).ok());
        for (int k = 0; k < 4; ++k) EXPECT_EQ(cmyk[i * 4 + k], one[k]) << i;
    }
}

TEST(CmykConversion, NeutralsAsBlackInkAndInkTotals) {
    EXPECT_EQ(k_only(0.0f), (Cmyk{0, 0, 0, 1}));
    EXPECT_EQ(k_only(1.0f), (Cmyk{0, 0, 0, 0}));
    EXPECT_NEAR(k_only(0.5f)[3], 0.5f, 1e-6);
    EXPECT_EQ(total_ink_percent({1, 1, 1, 1}), 400);
    // 0.3 % and 50 % add up to 50.3 %, reported as the whole number 50.
    EXPECT_EQ(total_ink_percent({0.003f, 0, 0, 0.5f}), 50);
}

TEST(CmykProfileCheck, AcceptsOnlyCmykOutputProfiles) {
    auto ok = read_cmyk_profile(fogra());
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->description, "Coated FOGRA39 (ISO 12647-2:2004)");

    const ByteVec srgb = test_support::read_bytes(kSrgbFile);
    ASSERT_FALSE(srgb.empty());
    ByteVec cut = fogra();
    cut.resize(cut.size() / 3);
    const ByteVec words = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e'};
    struct Case {
        const char* name;
        ByteVec bytes;
        ErrorKind kind;
        const char* text;
    };
    // A readable profile of the wrong kind is Unsupported, while bytes that are no profile, or no
    // bytes at all, are Damaged.
    const Case cases[] = {
        {"an RGB display profile", srgb, ErrorKind::Unsupported, "このプロファイルはCMYKの出力用ではありません"},
        {"no profile", words, ErrorKind::Damaged, "ICCプロファイルを読み込めませんでした"},
        {"nothing", {}, ErrorKind::Damaged, "ICCプロファイルを読み込めませんでした"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = read_cmyk_profile(c.bytes);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().text, c.text);
        // The converters must refuse the same bytes as the check does, so that none of them can be
        // built by skipping it.
        EXPECT_FALSE(make_cmyk_converter(c.bytes).ok());
        EXPECT_FALSE(make_proof_converter(c.bytes, ProofIntent::Vector).ok());
        EXPECT_FALSE(make_soft_proof(c.bytes).ok());
    }
    // A profile cut short may still open (tables are read when needed): then
    // what it converts stays within the inks, and nothing crashes.
    if (auto part = make_cmyk_converter(cut); part.ok()) {
        // Written as a range test that NaN fails too, since both comparisons are false for it.
        for (float v : vector_cmyk(**part, 0.2f, 0.4f, 0.6f)) EXPECT_TRUE(v >= 0 && v <= 1) << v;
    }
}

// transicc's sRGB (0 … 255) for sRGB inputs sent to CMYK with `flags` and
// back relative colorimetric with black point compensation: a soft proof
// made by a program of its own.
std::vector<std::array<double, 3>> transicc_proof(const std::vector<std::array<int, 3>>& in, const std::string& flags) {
    test_support::TempDir dir("hm_proof_");
    std::string lines;
    // The first leg's per cent values go back in as text with six decimals, so hardly any rounding
    // is added between the two runs.
    for (const auto& c : transicc(in, flags))
        lines += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + " " +
                 std::to_string(c[3]) + "\n";
    const auto input = dir.path / "cmyk.txt";
    test_support::write_bytes(input, ByteVec(lines.begin(), lines.end()));
    const auto r = test_support::run_command("transicc -n -t1 -b -i" + test_support::quote(kFogra) + " -o'*sRGB' < " +
                                                 test_support::quote(input),
                                             {"C.UTF-8", test_support::Stderr::Discard});
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::array<double, 3>> out;
    std::istringstream s(r.out);
    std::array<double, 3> v{};
    while (s >> v[0] >> v[1] >> v[2]) out.push_back(v);
    EXPECT_EQ(out.size(), in.size()) << r.out;
    return out;
}

// Both intents, every pixel layout, against transicc within 1 %; alpha is
// kept; white stays white.
TEST(SoftProof, PixelsMatchTransiccInEveryLayout) {
    const ByteVec profile = fogra();
    struct Case { ProofIntent intent; const char* flags; };
    for (const Case& c : {Case{ProofIntent::Vector, "-t1 -b"}, Case{ProofIntent::Picture, "-t0 -b"}}) {
        SCOPED_TRACE(c.flags);
        auto proof = make_proof_converter(profile, c.intent);
        ASSERT_TRUE(proof.ok()) << proof.error().text;
        const auto want = transicc_proof(kColours, c.flags);
        ASSERT_EQ(want.size(), kColours.size());
        struct Layout { ProofLayout layout; int size; bool bgr; };
        for (const Layout& l : {Layout{ProofLayout::Rgb, 3, false}, Layout{ProofLayout::Bgr, 3, true},
                                Layout{ProofLayout::Rgba, 4, false}, Layout{ProofLayout::Bgra, 4, true}}) {
            std::vector<std::uint8_t> px;
            for (std::size_t i = 0; i < kColours.size(); ++i) {
                const auto& k = kColours[i];
                // For the BGR layouts red and blue swap places: {220, 50, 40} is stored as 40, 50,
                // 220.
                const int r = l.bgr ? k[2] : k[0], b = l.bgr ? k[0] : k[2];
                px.insert(px.end(), {std::uint8_t(r), std::uint8_t(k[1]), std::uint8_t(b)});
                // A different alpha for each pixel shows up a value that was overwritten or moved
                // to a neighbour.
                if (l.size == 4) px.push_back(std::uint8_t(i * 20));
            }
            // Converts in place, so the buffer is filled afresh for each layout.
            proof_pixels(**proof, px.data(), kColours.size(), l.layout);
            for (std::size_t i = 0; i < kColours.size(); ++i) {
                const std::uint8_t* p = px.data() + i * l.size;
                const int r = l.bgr ? p[2] : p[0], b = l.bgr ? p[0] : p[2];
                // 1 % of 255 is 2.55 levels, hence 2.6.
                EXPECT_NEAR(r, want[i][0], 2.6) << i;
                EXPECT_NEAR(p[1], want[i][1], 2.6) << i;
                EXPECT_NEAR(b, want[i][2], 2.6) << i;
                if (l.size == 4) {
                    EXPECT_EQ(p[3], i * 20) << i;
                }
            }
            // The index comes down to l.size, the first byte of the second pixel: red or blue by
            // layout. It must be exactly 255, where the tolerance above would let 253 through.
            EXPECT_EQ(px[3 * 0 + 0 + l.size * 1], 255);  // white (the second colour)
        }
    }
}

// The canvas's table stays within a couple of levels of the exact proof
// everywhere, corners and cells alike.
TEST(SoftProof, TableFollowsTheTransform) {
    auto soft = make_soft_proof(fogra());
    ASSERT_TRUE(soft.ok()) << soft.error().text;
    auto exact = make_proof_converter(fogra(), ProofIntent::Vector);
    ASSERT_TRUE(exact.ok());
    std::uint32_t x = 99;
    int worst = 0;
    double sum = 0;
    const int n = 4000;
    for (int i = 0; i < n; ++i) {
        std::uint8_t c[3];
        for (auto& v : c) v = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        // The first eight samples are the corners of the colour cube, one bit of i per channel: i
        // = 5 gives 255, 0, 255. Random colours would hardly ever hit them.
        if (i < 8) c[0] = (i & 1) * 255, c[1] = (i & 2) / 2 * 255, c[2] = (i & 4) / 4 * 255;
        const auto got = proof_colour((*soft)->colours, c[0], c[1], c[2]);
        // The exact proof overwrites its input, so it gets a copy of the colour.
        std::uint8_t want[3] = {c[0], c[1], c[2]};
        proof_pixels(**exact, want, 1, ProofLayout::Rgb);
        for (int k = 0; k < 3; ++k) {
            const int d = std::abs(int(got[k]) - int(want[k]));
            worst = std::max(worst, d);
            sum += d;
        }
    }
    // One channel may be off by 6 levels at worst, but the mean over all 12,000 channel
    // differences must stay below one.
    EXPECT_LE(worst, 6);
    EXPECT_LT(sum / (n * 3), 1.0);
    // An empty table leaves colours alone.
    EXPECT_EQ(proof_colour(ProofTable{}, 1, 2, 3), (std::array<std::uint8_t, 3>{1, 2, 3}));
}

}  // namespace
}  // namespace hm
