#include "canvas/gradient_fill.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace hm {

namespace {

// A colour halfway along an edge may stray this much from the mean of its
// ends (in twice the levels: six levels); edges this short (pixels) are
// never cut, and no triangle is cut more than this many times over.
constexpr int kStray = 12;
constexpr float kShortest = 4.0f;
constexpr int kMaxDepth = 12;

struct Corner {
    ImVec2 pos;
    float coverage = 1;  // the toolkit's alpha there: 0 on the outer edge of the fringe
    Rgba colour;         // the gradient's there
};

Corner between(const Corner& a, const Corner& b, float u) {
    return Corner{ImVec2(a.pos.x + (b.pos.x - a.pos.x) * u, a.pos.y + (b.pos.y - a.pos.y) * u),
                  a.coverage + (b.coverage - a.coverage) * u, {}};
}

struct Cutter {
    const GradientFill& fill;
    ImDrawList* list;
    ImVec2 uv;

    Rgba at(ImVec2 p) const { return fill.colour_at(Vec2{p.x, p.y}); }

    static int stray(Rgba mid, Rgba a, Rgba b) {
        auto d = [](int m, int x, int y) { return std::abs(2 * m - x - y); };
        return std::max({d(mid.r, a.r, b.r), d(mid.g, a.g, b.g), d(mid.b, a.b, b.b), d(mid.a, a.a, b.a)});
    }

    void emit(const Corner& a, const Corner& b, const Corner& c) {
        list->PrimReserve(3, 3);
        const ImDrawIdx base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
        for (const Corner* k : {&a, &b, &c}) {
            Rgba col = k->colour;
            col.a = static_cast<std::uint8_t>(std::lround(col.a * std::clamp(k->coverage, 0.0f, 1.0f)));
            list->PrimWriteVtx(k->pos, uv, IM_COL32(col.r, col.g, col.b, col.a));
        }
        list->PrimWriteIdx(base);
        list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
        list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
    }

    // Linear: the convex polygon cut along each turn, each piece a fan.
    void slice(std::vector<Corner> poly, std::size_t turn) {
        if (poly.size() < 3) return;
        if (turn == fill.turns.size()) {
            for (Corner& c : poly) c.colour = at(c.pos);
            for (std::size_t k = 1; k + 1 < poly.size(); ++k) emit(poly[0], poly[k], poly[k + 1]);
            return;
        }
        const float s = fill.turns[turn];
        std::vector<Corner> below, above;
        for (std::size_t k = 0; k < poly.size(); ++k) {
            const Corner &a = poly[k], &b = poly[(k + 1) % poly.size()];
            const float ta = fill.linear_at(Vec2{a.pos.x, a.pos.y}) - s, tb = fill.linear_at(Vec2{b.pos.x, b.pos.y}) - s;
            (ta <= 0 ? below : above).push_back(a);
            if ((ta < 0 && tb > 0) || (ta > 0 && tb < 0)) {
                const Corner x = between(a, b, ta / (ta - tb));
                below.push_back(x);
                above.push_back(x);
            }
        }
        slice(std::move(below), turn + 1);
        slice(std::move(above), turn + 1);
    }

    // Radial: cut where the colour bends away from a straight blend.
    void cut(const Corner (&t)[3], int depth) {
        int worst = -1;
        float worst_score = 0;
        Rgba worst_mid;
        if (depth < kMaxDepth) {
            for (int e = 0; e < 3; ++e) {
                const Corner &a = t[e], &b = t[(e + 1) % 3];
                const float len = std::hypot(b.pos.x - a.pos.x, b.pos.y - a.pos.y);
                if (!(len > kShortest)) continue;
                const Rgba mid = at(ImVec2((a.pos.x + b.pos.x) / 2, (a.pos.y + b.pos.y) / 2));
                const int s = stray(mid, a.colour, b.colour);
                // Colour strays count most; then plain length.
                const float score = s > kStray ? 1000.0f + s + len : (len > fill.longest ? len : 0.0f);
                if (score > worst_score) worst_score = score, worst = e, worst_mid = mid;
            }
        }
        if (worst < 0) return emit(t[0], t[1], t[2]);
        const Corner &a = t[worst], &b = t[(worst + 1) % 3], &c = t[(worst + 2) % 3];
        Corner m = between(a, b, 0.5f);
        m.colour = worst_mid;
        const Corner first[3] = {a, m, c}, second[3] = {m, b, c};
        cut(first, depth + 1);
        cut(second, depth + 1);
    }
};

}  // namespace

void fill_path_gradient(ImDrawList* list, const GradientFill& fill) {
    if (list->_Path.Size < 3) {
        list->PathClear();
        return;
    }
    // The toolkit's own triangles of the outline (with its fringe), made
    // aside in white and coloured here.
    ImDrawList shape(list->_Data);
    shape._ResetForNewFrame();
    shape.Flags = list->Flags;
    shape._FringeScale = list->_FringeScale;
    shape.AddConcavePolyFilled(list->_Path.Data, list->_Path.Size, IM_COL32_WHITE);
    list->PathClear();
    if (shape.VtxBuffer.Size == 0) return;
    GradientFill bounded = fill;
    bounded.longest = std::max(fill.longest, 4 * kShortest);
    Cutter cutter{bounded, list, shape.VtxBuffer[0].uv};
    const ImDrawVert* v = shape.VtxBuffer.Data;
    for (int i = 0; i + 2 < shape.IdxBuffer.Size; i += 3) {
        Corner t[3];
        for (int k = 0; k < 3; ++k) {
            const ImDrawVert& p = v[shape.IdxBuffer[i + k]];
            t[k] = Corner{p.pos, static_cast<float>((p.col >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f, {}};
        }
        if (bounded.linear_at) {
            cutter.slice({t[0], t[1], t[2]}, 0);
        } else {
            for (Corner& c : t) c.colour = cutter.at(c.pos);
            cutter.cut(t, 0);
        }
    }
}

}  // namespace hm
