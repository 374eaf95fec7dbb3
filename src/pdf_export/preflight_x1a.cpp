/*
 * Converts page background colours and the colours of visible objects to CMYK, then reports ink
 * totals over the limit, small text in more than one ink, and translucent areas. Groups are
 * flattened first, so the page loop works on plain objects. For each object the fill and stroke
 * helpers raise one running maximum, which gives at most one ink finding. Picture totals and the
 * map handed to x1a_translucent are kept for the whole call and shared by its pages.
 */
#include "pdf_export/preflight_x1a.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <variant>

#include "pdf_export/image_embed.h"
#include "pdf_export/x1a.h"
#include "picture/picture.h"

namespace hm {

namespace {

// Inks below half a per cent do not count as one more ink.
constexpr float kInkPresent = 0.005f;

// Shares run from 0 to 1: {0, 0, 0.004, 1} counts as one ink, {0, 0, 0.01, 1} as two.
int inks(const Cmyk& c) {
    return static_cast<int>(std::count_if(c.begin(), c.end(), [](float v) { return v >= kInkPresent; }));
}

// Both sides must exceed the limit, so a long thin bar is not large. The absolute values allow for
// boxes with negative width or height.
bool large_fill(const R& r) {
    return std::fabs(r.w) > kRichBlackMinSide && std::fabs(r.h) > kRichBlackMinSide;
}

// The largest total ink of a picture's pixels as the export converts them;
// 0 when it cannot be decoded (the export then names it itself).
int picture_ink(const Document& doc, const std::string& key, const CmykTransforms& t, std::map<std::string, int>& seen) {
    // A picture placed many times is decoded once; a failed decode is remembered too, as 0.
    if (auto it = seen.find(key); it != seen.end()) return it->second;
    int most = 0;
    auto img = doc.images.find(key);
    if (img != doc.images.end() && img->second) {
        if (Result<DecodedPicture> px = decode_picture(*img->second)) {
            // Rows at a time: the whole picture as RGB and CMYK would hold
            // seven more bytes a pixel.
            const std::size_t w = static_cast<std::size_t>(px->width);
            std::vector<std::uint8_t> rgb(w * 3), cmyk(w * 4);
            const std::uint8_t* p = px->pixels.get();
            for (std::int32_t y = 0; y < px->height; ++y) {
                // Pixels are four bytes with no padding between rows, so p runs on from row to
                // row; the fourth byte is dropped.
                for (std::size_t x = 0; x < w; ++x, p += 4) std::copy(p, p + 3, rgb.data() + x * 3);
                // A failed conversion ends the scan but keeps the maximum of the rows already
                // done.
                if (!picture_cmyk(t, rgb.data(), cmyk.data(), w)) break;
                for (std::size_t x = 0; x < w; ++x) {
                    const int sum = cmyk[x * 4] + cmyk[x * 4 + 1] + cmyk[x * 4 + 2] + cmyk[x * 4 + 3];
                    // Four full inks sum to 1020, or 400%. A sum of 893 rounds to 350 and passes
                    // the limit; 894 rounds to 351 and is reported.
                    most = std::max(most, static_cast<int>(std::lround(sum * 100.0 / 255.0)));
                }
            }
        }
    }
    seen[key] = most;
    return most;
}

}  // namespace

std::vector<PreflightFinding> preflight_x1a(const Document& doc, const CmykTransforms& t, bool black_as_k) {
    if (has_groups(doc)) return preflight_x1a(flattened(doc), t, black_as_k);
    std::vector<PreflightFinding> out;
    std::map<std::string, int> picture_inks;
    std::map<std::string, bool> alphas;
    // Alpha is not passed on, so a translucent colour is judged at full strength.
    auto colour = [&](const Rgba& c, bool k_only) {
        return x1a_colour(t, c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, k_only && black_as_k);
    };
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
        const Page& page = doc.pages[p];
        auto ink_finding = [&](std::uint64_t id, int most) {
            if (most > kMaxTotalInk)
                out.push_back({p, id, FindingKind::InkLimit,
                               "総インキ量が350%を超えています: " + std::to_string(most) + "%"});
        };
        if (const auto* bg = std::get_if<BgColor>(&page.bg)) {
            if (bg->color.a != 255)
                out.push_back({p, 0, FindingKind::Translucent, "透明な部分は画像になります (350 dpi)"});
            ink_finding(0, total_ink_percent(colour(bg->color, false)));
        }
        for (const Obj& obj : page.objs) {
            if (obj.hidden) continue;  // never printed
            if (x1a_translucent(doc, obj, alphas))
                out.push_back({p, obj.id, FindingKind::Translucent, "透明な部分は画像になります (350 dpi)"});
            int most = 0;
            auto fill = [&](const std::optional<Rgba>& c) {
                // Large fills never ask for black as K alone, whatever black_as_k says; smaller
                // ones do.
                if (c) most = std::max(most, total_ink_percent(colour(*c, !large_fill(obj.rect))));
            };
            auto stroke = [&](const std::optional<Stroke>& s) {
                if (s) most = std::max(most, total_ink_percent(colour(s->color, true)));
            };
            bool thin_rich = false;
            if (const auto* tb = std::get_if<TextBox>(&obj.kind)) {
                const Cmyk c = colour(tb->color, true);
                // Plain assignment works only because this comes first; the fill and stroke below
                // can then only raise it.
                most = total_ink_percent(c);
                thin_rich = tb->size < kThinTextSize && !tb->text.empty() && inks(c) > 1;
                fill(tb->fill);
                stroke(tb->stroke);
            } else if (const auto* s = std::get_if<Shape>(&obj.kind)) {
                fill(s->fill);
                stroke(s->stroke);
            } else if (const auto* l = std::get_if<Line>(&obj.kind)) {
                stroke(l->stroke);
            } else if (const auto* pic = std::get_if<Picture>(&obj.kind)) {
                most = picture_ink(doc, pic->image, t, picture_inks);
            }
            ink_finding(obj.id, most);
            if (thin_rich) out.push_back({p, obj.id, FindingKind::ThinRichText, "細い文字が多色になっています"});
        }
    }
    return out;
}

}  // namespace hm
