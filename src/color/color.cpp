#include "color/color.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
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

struct CmykTransforms {
    cmsContext ctx = nullptr;
    cmsHPROFILE srgb = nullptr, cmyk = nullptr;
    cmsHTRANSFORM vector = nullptr;  // 3 doubles 0…1 → 4 doubles 0…100
    // RGB 8 → CMYK 8, made at the first picture: building its table costs
    // more than the rest of an export without pictures.
    mutable cmsHTRANSFORM picture = nullptr;
    ~CmykTransforms() {
        if (vector) cmsDeleteTransform(vector);
        if (picture) cmsDeleteTransform(picture);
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
    t->ctx = quiet_context();
    if (!t->ctx) return make_error(ErrorKind::TooLarge, "色の変換を準備できませんでした");
    t->srgb = cmsCreate_sRGBProfileTHR(t->ctx);
    t->cmyk = cmyk_profile.empty() ? nullptr
                                   : cmsOpenProfileFromMemTHR(t->ctx, cmyk_profile.data(),
                                                              static_cast<cmsUInt32Number>(cmyk_profile.size()));
    if (!t->cmyk) return make_error(ErrorKind::Damaged, "ICCプロファイルを読み込めませんでした");
    if (Status st = check_cmyk_output(t->cmyk); !st) return st.error();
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
    if (t.picture) return {};
    // Black point compensation here too: the perceptual table of a v2
    // profile may put sRGB black above the profile's ink limit (ours: 353 %
    // without it, 298 % with).
    t.picture = cmsCreateTransformTHR(t.ctx, t.srgb, TYPE_RGB_8, t.cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL,
                                      cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    if (!t.picture) return make_error(ErrorKind::ToolFailed, "色の変換を準備できませんでした");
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
    in_parts(n, [&](std::size_t from, std::size_t m) {
        cmsDoTransform(t.picture, rgb + from * 3, cmyk + from * 4, static_cast<cmsUInt32Number>(m));
    });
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
    t->ctx = quiet_context();
    if (!t->ctx) return make_error(ErrorKind::TooLarge, "色の変換を準備できませんでした");
    t->srgb = cmsCreate_sRGBProfileTHR(t->ctx);
    t->cmyk = cmyk_profile.empty() ? nullptr
                                   : cmsOpenProfileFromMemTHR(t->ctx, cmyk_profile.data(),
                                                              static_cast<cmsUInt32Number>(cmyk_profile.size()));
    if (!t->cmyk) return make_error(ErrorKind::Damaged, "ICCプロファイルを読み込めませんでした");
    if (Status st = check_cmyk_output(t->cmyk); !st) return st.error();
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
