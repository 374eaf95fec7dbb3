#include "color/color.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace hm {

namespace {

struct ProfileFree {
    void operator()(void* p) const {
        if (p) cmsCloseProfile(p);
    }
};
using ProfilePtr = std::unique_ptr<void, ProfileFree>;

const char* const kNotCmykOutput = "このプロファイルはCMYKの出力用ではありません";

// Little CMS reports through a global handler; a context of our own keeps
// its messages out of stderr.
void quiet(cmsContext, cmsUInt32Number, const char*) {}

cmsContext quiet_context() {
    cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    if (ctx) cmsSetLogErrorHandlerTHR(ctx, quiet);
    return ctx;
}

std::string description(cmsHPROFILE p) {
    char buf[256] = {};
    const cmsUInt32Number n = cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", buf, sizeof buf);
    return n ? std::string(buf) : std::string();
}

Status check_cmyk_output(cmsHPROFILE p) {
    if (cmsGetDeviceClass(p) != cmsSigOutputClass || cmsGetColorSpace(p) != cmsSigCmykData ||
        !cmsIsIntentSupported(p, INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_OUTPUT))
        return make_error(ErrorKind::Unsupported, kNotCmykOutput);
    return {};
}

}  // namespace

// sRGB 8-bit to inks 8-bit: kGrid³ samples, tetrahedral between them (as
// Little CMS interpolates its own tables).
// Four inks in the compiler's vector lanes (SSE on x86-64).
using Ink4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
inline Ink4 ink4(const float* p) {
    Ink4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

struct InkTable {
    static constexpr int kGrid = 33;
    std::vector<float> ink;  // kGrid³ × 4, inks 0 … 255 (+ 0.5 for rounding), red slowest
    // Per 8-bit value: the offset of its cell along that channel (in ink
    // entries) and where in the cell it lies (0 … 1).
    std::array<std::int32_t, 256> cell_r{}, cell_g{}, cell_b{};
    std::array<float, 256> frac{};
    bool ready() const { return !ink.empty(); }

    void convert(const std::uint8_t* rgb, std::uint8_t* out, std::size_t n) const {
        constexpr std::int32_t sr = kGrid * kGrid * 4, sg = kGrid * 4, sb = 4;
        // The tetrahedron a point lies in follows from the order of its
        // fractions (rx ≥ ry, ry ≥ rz, rx ≥ rz as three bits): the two inner
        // corners walked and which fraction weighs each step. Looked up, not
        // branched on: photos' noise would mispredict every other pixel.
        struct Walk {
            std::int32_t a, b;
            std::uint8_t w1, w2, w3;
        };
        static constexpr Walk walks[8] = {
            {sb, sg + sb, 2, 1, 0},  // rz > ry > rx
            {0, 0, 0, 0, 0},         // impossible
            {sg, sg + sb, 1, 2, 0},  // ry ≥ rz > rx
            {sg, sr + sg, 1, 0, 2},  // ry > rx ≥ rz
            {sb, sr + sb, 2, 0, 1},  // rz > rx ≥ ry
            {sr, sr + sb, 0, 2, 1},  // rx ≥ rz > ry
            {0, 0, 0, 0, 0},         // impossible
            {sr, sr + sg, 0, 1, 2},  // rx ≥ ry ≥ rz
        };
        constexpr std::int32_t c = sr + sg + sb;
        const float* t = ink.data();
        for (std::size_t i = 0; i < n; ++i, rgb += 3, out += 4) {
            const float f[3] = {frac[rgb[0]], frac[rgb[1]], frac[rgb[2]]};
            const float* x0 = t + cell_r[rgb[0]] + cell_g[rgb[1]] + cell_b[rgb[2]];
            const Walk& w = walks[(f[0] >= f[1]) << 2 | (f[0] >= f[2]) | (f[1] >= f[2]) << 1];
            const float w1 = f[w.w1], w2 = f[w.w2], w3 = f[w.w3];
            const Ink4 v0 = ink4(x0), va = ink4(x0 + w.a), vb = ink4(x0 + w.b), vc = ink4(x0 + c);
            // A convex mix of the corners: within 0.5 … 255.5, so truncation rounds.
            const Ink4 v = v0 + (va - v0) * w1 + (vb - va) * w2 + (vc - vb) * w3;
            const Int4 q = __builtin_convertvector(v, Int4);
            for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(q[k]);
        }
    }
};

// A context of its own, sRGB and the CMYK output profile, into `t` (which
// frees them however far this got).
template <class Transforms>
Status open_profiles(Transforms& t, ByteSpan cmyk_profile) {
    t.ctx = quiet_context();
    if (!t.ctx) return make_error(ErrorKind::TooLarge, "色の変換を準備できませんでした");
    t.srgb = cmsCreate_sRGBProfileTHR(t.ctx);
    t.cmyk = cmyk_profile.empty() ? nullptr
                                  : cmsOpenProfileFromMemTHR(t.ctx, cmyk_profile.data(),
                                                             static_cast<cmsUInt32Number>(cmyk_profile.size()));
    if (!t.cmyk) return make_error(ErrorKind::Damaged, "ICCプロファイルを読み込めませんでした");
    return check_cmyk_output(t.cmyk);
}

struct CmykTransforms {
    cmsContext ctx = nullptr;
    cmsHPROFILE srgb = nullptr, cmyk = nullptr;
    cmsHTRANSFORM vector = nullptr;  // 3 doubles 0…1 → 4 doubles 0…100
    // Pictures: the perceptual transform sampled on a grid, made at the
    // first picture (it costs more than the rest of an export without
    // pictures) and interpolated by our own loop, four times as fast as a
    // Little CMS 8-bit transform on a photo.
    mutable std::mutex picture_mutex;
    mutable InkTable picture;
    ~CmykTransforms() {
        if (vector) cmsDeleteTransform(vector);
        if (srgb) cmsCloseProfile(srgb);
        if (cmyk) cmsCloseProfile(cmyk);
        if (ctx) cmsDeleteContext(ctx);
    }
};

void CmykTransformsFree::operator()(CmykTransforms* t) const { delete t; }

Result<CmykProfile> read_cmyk_profile(ByteSpan bytes) {
    cmsContext ctx = quiet_context();
    if (!ctx) return make_error(ErrorKind::TooLarge, "色の変換を準備できませんでした");
    Result<CmykProfile> out = make_error(ErrorKind::Damaged, "ICCプロファイルを読み込めませんでした");
    {
        ProfilePtr p(bytes.empty() ? nullptr
                                   : cmsOpenProfileFromMemTHR(ctx, bytes.data(),
                                                              static_cast<cmsUInt32Number>(bytes.size())));
        if (p) {
            if (Status st = check_cmyk_output(p.get()); !st)
                out = st.error();
            else
                out = CmykProfile{ByteVec(bytes.begin(), bytes.end()), description(p.get())};
        }
    }
    cmsDeleteContext(ctx);
    return out;
}

Result<CmykConverter> make_cmyk_converter(ByteSpan cmyk_profile) {
    CmykConverter t(new CmykTransforms);
    if (Status st = open_profiles(*t, cmyk_profile); !st) return st.error();
    if (!t->srgb) return make_error(ErrorKind::ToolFailed, "色の変換を準備できませんでした");
    // Vector colours are few: each goes through the whole pipeline, with no
    // table precomputed.
    t->vector = cmsCreateTransformTHR(t->ctx, t->srgb, TYPE_RGB_DBL, t->cmyk, TYPE_CMYK_DBL,
                                      INTENT_RELATIVE_COLORIMETRIC,
                                      cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    if (!t->vector) return make_error(ErrorKind::ToolFailed, "色の変換を準備できませんでした");
    return t;
}

Cmyk vector_cmyk(const CmykTransforms& t, float r, float g, float b) {
    const double in[3] = {std::clamp<double>(r, 0, 1), std::clamp<double>(g, 0, 1), std::clamp<double>(b, 0, 1)};
    double out[4] = {};
    cmsDoTransform(t.vector, in, out, 1);
    Cmyk c;
    for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(std::clamp(out[i] / 100.0, 0.0, 1.0));
    return c;
}

Status prepare_pictures(const CmykTransforms& t) {
    std::lock_guard<std::mutex> hold(t.picture_mutex);
    if (t.picture.ready()) return {};
    // Black point compensation here too: the perceptual table of a v2
    // profile may put sRGB black above the profile's ink limit (ours: 353 %
    // without it, 298 % with).
    cmsHTRANSFORM x = cmsCreateTransformTHR(t.ctx, t.srgb, TYPE_RGB_FLT, t.cmyk, TYPE_CMYK_FLT, INTENT_PERCEPTUAL,
                                            cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    if (!x) return make_error(ErrorKind::ToolFailed, "色の変換を準備できませんでした");
    constexpr int g = InkTable::kGrid;
    std::vector<float> in(std::size_t(g) * g * g * 3), out(std::size_t(g) * g * g * 4);
    std::size_t i = 0;
    for (int r = 0; r < g; ++r)
        for (int gg = 0; gg < g; ++gg)
            for (int b = 0; b < g; ++b) {
                in[i++] = float(r) / (g - 1);
                in[i++] = float(gg) / (g - 1);
                in[i++] = float(b) / (g - 1);
            }
    cmsDoTransform(x, in.data(), out.data(), static_cast<cmsUInt32Number>(g * g * g));
    cmsDeleteTransform(x);
    InkTable table;
    table.ink.resize(out.size());
    // Float inks are 0 … 100.
    for (std::size_t k = 0; k < out.size(); ++k)
        table.ink[k] = static_cast<float>(std::clamp(out[k] / 100.0, 0.0, 1.0) * 255.0 + 0.5);
    for (int v = 0; v < 256; ++v) {
        const double at = v * double(g - 1) / 255.0;
        const int cell = std::min(static_cast<int>(at), g - 2);
        table.cell_r[v] = cell * g * g * 4;
        table.cell_g[v] = cell * g * 4;
        table.cell_b[v] = cell * 4;
        table.frac[v] = static_cast<float>(at - cell);
    }
    t.picture = std::move(table);
    return {};
}

namespace {

// Runs fn(from, count) over n pixels: a photo in a few threads of its own
// (our transforms keep no cache, so they may be shared), small pictures in
// this one. Little CMS counts pixels in 32 bits, hence the chunks.
template <class Fn>
void in_parts(std::size_t n, Fn fn) {
    constexpr std::size_t kPerThread = std::size_t{1} << 20;
    const std::size_t threads =
        std::clamp<std::size_t>(std::min<std::size_t>(n / kPerThread, std::thread::hardware_concurrency()), 1, 4);
    auto run = [&fn](std::size_t from, std::size_t count) {
        constexpr std::size_t kChunk = std::size_t{1} << 24;
        while (count > 0) {
            const std::size_t m = std::min(count, kChunk);
            fn(from, m);
            from += m;
            count -= m;
        }
    };
    if (threads == 1) {
        run(0, n);
        return;
    }
    std::vector<std::thread> pool;
    const std::size_t part = (n + threads - 1) / threads;
    try {
        for (std::size_t i = 1; i < threads; ++i) {
            const std::size_t from = std::min(n, i * part), count = std::min(n - from, part);
            pool.emplace_back(run, from, count);
        }
    } catch (const std::system_error&) {
        // No thread to be had: the rest here.
        const std::size_t done = std::min(n, (pool.size() + 1) * part);
        run(done, n - done);
    }
    run(0, std::min(n, part));
    for (std::thread& th : pool) th.join();
}

}  // namespace

Status picture_cmyk(const CmykTransforms& t, const std::uint8_t* rgb, std::uint8_t* cmyk, std::size_t n) {
    if (Status st = prepare_pictures(t); !st) return st;
    in_parts(n, [&](std::size_t from, std::size_t m) { t.picture.convert(rgb + from * 3, cmyk + from * 4, m); });
    return {};
}

int total_ink_percent(const Cmyk& c) {
    return static_cast<int>(std::lround((c[0] + c[1] + c[2] + c[3]) * 100.0));
}

struct ProofTransform {
    cmsContext ctx = nullptr;
    cmsHPROFILE srgb = nullptr, cmyk = nullptr;
    cmsUInt32Number to_ink = INTENT_RELATIVE_COLORIMETRIC;
    // One per pixel layout, each made at its first use (a made one costs
    // about 30 ms); the exact one (doubles 0…1) samples the table.
    mutable std::mutex mutex;
    mutable std::array<cmsHTRANSFORM, 4> eight{};
    cmsHTRANSFORM exact = nullptr;
    ~ProofTransform() {
        for (cmsHTRANSFORM x : eight)
            if (x) cmsDeleteTransform(x);
        if (exact) cmsDeleteTransform(exact);
        if (srgb) cmsCloseProfile(srgb);
        if (cmyk) cmsCloseProfile(cmyk);
        if (ctx) cmsDeleteContext(ctx);
    }
    cmsHTRANSFORM make(cmsUInt32Number in, cmsUInt32Number out, cmsUInt32Number flags) const {
        // The CMYK profile twice: once as the output, once as the input back.
        cmsHPROFILE chain[4] = {srgb, cmyk, cmyk, srgb};
        cmsUInt32Number intents[4] = {to_ink, to_ink, INTENT_RELATIVE_COLORIMETRIC, INTENT_RELATIVE_COLORIMETRIC};
        cmsBool bpc[4] = {TRUE, TRUE, TRUE, TRUE};
        cmsFloat64Number adaptation[4] = {1, 1, 1, 1};
        return cmsCreateExtendedTransform(ctx, 4, chain, bpc, intents, adaptation, nullptr, 0, in, out,
                                          flags | cmsFLAGS_NOCACHE);
    }
};

void ProofTransformFree::operator()(ProofTransform* t) const { delete t; }

Result<ProofConverter> make_proof_converter(ByteSpan cmyk_profile, ProofIntent intent) {
    ProofConverter t(new ProofTransform);
    if (Status st = open_profiles(*t, cmyk_profile); !st) return st.error();
    t->to_ink = intent == ProofIntent::Vector ? INTENT_RELATIVE_COLORIMETRIC : INTENT_PERCEPTUAL;
    // Few samples: every one through the whole pipeline.
    if (t->srgb) t->exact = t->make(TYPE_RGB_DBL, TYPE_RGB_DBL, cmsFLAGS_NOOPTIMIZE);
    if (!t->exact) return make_error(ErrorKind::ToolFailed, "色の変換を準備できませんでした");
    return t;
}

void proof_pixels(const ProofTransform& t, std::uint8_t* pixels, std::size_t n, ProofLayout layout) {
    static constexpr cmsUInt32Number kFormats[4] = {TYPE_RGB_8, TYPE_BGR_8, TYPE_RGBA_8, TYPE_BGRA_8};
    const auto which = static_cast<std::size_t>(layout);
    cmsHTRANSFORM x = nullptr;
    {
        std::lock_guard<std::mutex> hold(t.mutex);
        if (!t.eight[which])
            t.eight[which] = t.make(kFormats[which], kFormats[which], which >= 2 ? cmsFLAGS_COPY_ALPHA : 0);
        x = t.eight[which];
    }
    // Without a transform (out of memory) the pixels stay as they are.
    if (!x) return;
    const std::size_t size = which >= 2 ? 4 : 3;
    in_parts(n, [&](std::size_t from, std::size_t m) {
        std::uint8_t* p = pixels + from * size;
        cmsDoTransform(x, p, p, static_cast<cmsUInt32Number>(m));
    });
}

ProofTable make_proof_table(const ProofTransform& t) {
    constexpr int n = kProofGrid;
    std::vector<double> in(std::size_t(n) * n * n * 3), out(in.size());
    std::size_t i = 0;
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b) {
                in[i++] = r / double(n - 1);
                in[i++] = g / double(n - 1);
                in[i++] = b / double(n - 1);
            }
    cmsDoTransform(t.exact, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 3));
    ProofTable table;
    table.rgb.resize(out.size());
    for (std::size_t k = 0; k < out.size(); ++k)
        table.rgb[k] = static_cast<std::uint8_t>(std::lround(std::clamp(out[k], 0.0, 1.0) * 255.0));
    return table;
}

std::array<std::uint8_t, 3> proof_colour(const ProofTable& table, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    constexpr int n = kProofGrid;
    if (table.rgb.size() != std::size_t(n) * n * n * 3) return {r, g, b};
    // Each channel's cell and where in it: 255 / 32 steps per cell.
    auto split = [](std::uint8_t v, int& cell, float& f) {
        const float at = v * float(n - 1) / 255.0f;
        cell = std::min(static_cast<int>(at), n - 2);
        f = at - float(cell);
    };
    int ri, gi, bi;
    float rf, gf, bf;
    split(r, ri, rf);
    split(g, gi, gf);
    split(b, bi, bf);
    auto at = [&](int dr, int dg, int db, int c) {
        return float(table.rgb[((std::size_t(ri + dr) * n + (gi + dg)) * n + (bi + db)) * 3 + c]);
    };
    std::array<std::uint8_t, 3> out{};
    for (int c = 0; c < 3; ++c) {
        const float c00 = at(0, 0, 0, c) + (at(0, 0, 1, c) - at(0, 0, 0, c)) * bf;
        const float c01 = at(0, 1, 0, c) + (at(0, 1, 1, c) - at(0, 1, 0, c)) * bf;
        const float c10 = at(1, 0, 0, c) + (at(1, 0, 1, c) - at(1, 0, 0, c)) * bf;
        const float c11 = at(1, 1, 0, c) + (at(1, 1, 1, c) - at(1, 1, 0, c)) * bf;
        const float c0 = c00 + (c01 - c00) * gf, c1 = c10 + (c11 - c10) * gf;
        out[c] = static_cast<std::uint8_t>(std::lround(std::clamp(c0 + (c1 - c0) * rf, 0.0f, 255.0f)));
    }
    return out;
}

Result<std::shared_ptr<const SoftProof>> make_soft_proof(ByteSpan cmyk_profile) {
    auto vector = make_proof_converter(cmyk_profile, ProofIntent::Vector);
    if (!vector) return vector.error();
    auto pictures = make_proof_converter(cmyk_profile, ProofIntent::Picture);
    if (!pictures) return pictures.error();
    auto proof = std::make_shared<SoftProof>();
    proof->colours = make_proof_table(**vector);
    proof->pictures = std::shared_ptr<const ProofTransform>(std::move(*pictures));
    return std::shared_ptr<const SoftProof>(std::move(proof));
}

}  // namespace hm
