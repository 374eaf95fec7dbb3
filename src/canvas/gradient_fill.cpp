/*
 * Fills the list's path with a gradient by letting a scratch draw list triangulate it, cutting
 * each triangle where the colour stops running straight, and writing the pieces to the real list.
 * A linear gradient goes directly to slice; a radial one is first split into wedges, and each
 * wedge goes through slice. Cuts interpolate position and edge coverage only, so the soft fringe
 * survives them. Colours are looked up once cutting is finished, from the final corner positions.
 */
#include "canvas/gradient_fill.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace hm {

namespace {

struct Corner {
    ImVec2 pos;
    float coverage = 1;  // the toolkit's alpha there: 0 on the outer edge of the fringe
    Rgba colour;         // the gradient's there
};

// The point at fraction u of the way from a to b. Its colour stays unset because slice colours
// every corner at the end.
Corner between(const Corner& a, const Corner& b, float u) {
    return Corner{ImVec2(a.pos.x + (b.pos.x - a.pos.x) * u, a.pos.y + (b.pos.y - a.pos.y) * u),
                  a.coverage + (b.coverage - a.coverage) * u, {}};
}

struct Cutter {
    const GradientFill& fill;
    ImDrawList* list;
    ImVec2 uv;

    Rgba at(ImVec2 p) const { return fill.colour_at(Vec2{p.x, p.y}); }

    void emit(const Corner& a, const Corner& b, const Corner& c) {
        list->PrimReserve(3, 3);
        // Read after PrimReserve, which may move to a new vertex offset and restart the index
        // count, and before PrimWriteVtx, which advances it.
        const ImDrawIdx base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
        for (const Corner* k : {&a, &b, &c}) {
            Rgba col = k->colour;
            // Coverage scales the gradient's own alpha: 200 at coverage 0.5 becomes 100.
            col.a = static_cast<std::uint8_t>(std::lround(col.a * std::clamp(k->coverage, 0.0f, 1.0f)));
            list->PrimWriteVtx(k->pos, uv, IM_COL32(col.r, col.g, col.b, col.a));
        }
        list->PrimWriteIdx(base);
        list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
        list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
    }

    // The convex polygon cut along each turn of the position `at_point`
    // gives (affine over it), each piece a fan.
    template <class Position>
    void slice(std::vector<Corner> poly, std::size_t turn, const Position& at_point) {
        if (poly.size() < 3) return;
        // Each level of recursion handles one turn, and both halves go on to the next, so the
        // turns need no particular order. Starting at turns.size() only colours and emits.
        if (turn == fill.turns.size()) {
            for (Corner& c : poly) c.colour = at(c.pos);
            for (std::size_t k = 1; k + 1 < poly.size(); ++k) emit(poly[0], poly[k], poly[k + 1]);
            return;
        }
        const float s = fill.turns[turn];
        std::vector<Corner> below, above;
        for (std::size_t k = 0; k < poly.size(); ++k) {
            const Corner &a = poly[k], &b = poly[(k + 1) % poly.size()];
            const float ta = at_point(a.pos) - s, tb = at_point(b.pos) - s;
            // A corner on the line belongs to both sides.
            if (ta <= 0) below.push_back(a);
            if (ta >= 0) above.push_back(a);
            if ((ta < 0 && tb > 0) || (ta > 0 && tb < 0)) {
                // The signs differ, so the divisor is never zero: ta = -1 and tb = 3 give 0.25, a
                // quarter of the way from a to b.
                const Corner x = between(a, b, ta / (ta - tb));
                below.push_back(x);
                above.push_back(x);
            }
        }
        slice(std::move(below), turn + 1, at_point);
        slice(std::move(above), turn + 1, at_point);
    }

    // The part of the convex polygon where `side` (affine) is not negative.
    template <class Side>
    static std::vector<Corner> keep(const std::vector<Corner>& poly, const Side& side) {
        std::vector<Corner> out;
        for (std::size_t k = 0; k < poly.size(); ++k) {
            const Corner &a = poly[k], &b = poly[(k + 1) % poly.size()];
            const float sa = side(a.pos), sb = side(b.pos);
            if (sa >= 0) out.push_back(a);
            if ((sa < 0 && sb > 0) || (sa > 0 && sb < 0)) out.push_back(between(a, b, sa / (sa - sb)));
        }
        return out;
    }

    void radial(const std::vector<Corner>& tri) {
        const Vec2 c = fill.centre, r = fill.radii;
        // A zero, negative or NaN radius would spoil the divisions below, so the triangle is
        // coloured at its corners without cutting.
        if (!(r.x > 0) || !(r.y > 0)) return slice(tri, fill.turns.size(), [](ImVec2) { return 0.0f; });
        // Half a wedge's angle: r·(1 − cos δ) ≤ ¼ pixel.
        const float half = std::sqrt(0.5f / std::max(r.x, r.y));
        // For a radius of 200, half is sqrt(0.0025) = 0.05, and pi / 0.05 rounds up to 63 wedges.
        const int wedges = std::clamp(static_cast<int>(std::ceil(3.14159265f / half)), 8, 512);
        const float step = 6.2831853f / static_cast<float>(wedges);
        for (int k = 0; k < wedges; ++k) {
            const float mid = step * (static_cast<float>(k) + 0.5f);
            const float ax = std::cos(mid - step / 2), ay = std::sin(mid - step / 2);
            const float bx = std::cos(mid + step / 2), by = std::sin(mid + step / 2);
            const float ux = std::cos(mid), uy = std::sin(mid);
            // Dividing by the radii turns the ellipse into a unit circle, so one set of angles
            // serves both.
            auto q = [&](ImVec2 p) { return Vec2{(p.x - c.x) / r.x, (p.y - c.y) / r.y}; };
            // These two cuts keep the side past the wedge's first ray and the side before its
            // last. With at least 8 wedges each is narrower than a half turn, so the opposite
            // wedge is excluded.
            std::vector<Corner> piece = keep(tri, [&](ImVec2 p) {
                const Vec2 v = q(p);
                return ax * v.y - ay * v.x;
            });
            piece = keep(piece, [&](ImVec2 p) {
                const Vec2 v = q(p);
                return v.x * by - v.y * bx;
            });
            // Distance along the wedge's middle ray stands in for the true radius, because slice
            // needs an affine position.
            slice(std::move(piece), 0, [&](ImVec2 p) {
                const Vec2 v = q(p);
                return v.x * ux + v.y * uy;
            });
        }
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
    // Copied after the reset, which puts back the shared defaults for both settings.
    shape.Flags = list->Flags;
    shape._FringeScale = list->_FringeScale;
    shape.AddConcavePolyFilled(list->_Path.Data, list->_Path.Size, IM_COL32_WHITE);
    list->PathClear();
    // Also guards the read of the first vertex below, whose white-pixel uv serves for every piece.
    if (shape.VtxBuffer.Size == 0) return;
    Cutter cutter{fill, list, shape.VtxBuffer[0].uv};
    const ImDrawVert* v = shape.VtxBuffer.Data;
    for (int i = 0; i + 2 < shape.IdxBuffer.Size; i += 3) {
        std::vector<Corner> t(3);
        for (int k = 0; k < 3; ++k) {
            const ImDrawVert& p = v[shape.IdxBuffer[i + k]];
            t[k] = Corner{p.pos, static_cast<float>((p.col >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f, {}};
        }
        // A set linear_at decides the kind; the centre and radii are then ignored.
        if (fill.linear_at) cutter.slice(std::move(t), 0, [&](ImVec2 p) { return fill.linear_at(Vec2{p.x, p.y}); });
        else cutter.radial(t);
    }
}

}  // namespace hm
