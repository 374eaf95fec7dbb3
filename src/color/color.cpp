#include "color/color.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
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

Status picture_cmyk(const CmykTransforms& t, const std::uint8_t* rgb, std::uint8_t* cmyk, std::size_t n) {
    if (Status st = prepare_pictures(t); !st) return st;
    // A photo is converted in a few threads of its own (the transform keeps
    // no cache, so it may be shared); small pictures in this one.
    constexpr std::size_t kPerThread = std::size_t{1} << 20;
    const std::size_t threads =
        std::clamp<std::size_t>(std::min<std::size_t>(n / kPerThread, std::thread::hardware_concurrency()), 1, 4);
    auto run = [&t](const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
        // Little CMS counts pixels in 32 bits.
        constexpr std::size_t kChunk = std::size_t{1} << 24;
        while (count > 0) {
            const std::size_t m = std::min(count, kChunk);
            cmsDoTransform(t.picture, in, out, static_cast<cmsUInt32Number>(m));
            in += m * 3;
            out += m * 4;
            count -= m;
        }
    };
    if (threads == 1) {
        run(rgb, cmyk, n);
        return {};
    }
    std::vector<std::thread> pool;
    const std::size_t part = (n + threads - 1) / threads;
    try {
        for (std::size_t i = 1; i < threads; ++i) {
            const std::size_t from = std::min(n, i * part), count = std::min(n - from, part);
            pool.emplace_back(run, rgb + from * 3, cmyk + from * 4, count);
        }
    } catch (const std::system_error&) {
        // No thread to be had: the rest here.
        const std::size_t done = pool.size() + 1;
        run(rgb + std::min(n, done * part) * 3, cmyk + std::min(n, done * part) * 4, n - std::min(n, done * part));
    }
    run(rgb, cmyk, std::min(n, part));
    for (std::thread& th : pool) th.join();
    return {};
}

int total_ink_percent(const Cmyk& c) {
    return static_cast<int>(std::lround((c[0] + c[1] + c[2] + c[3]) * 100.0));
}

}  // namespace hm
