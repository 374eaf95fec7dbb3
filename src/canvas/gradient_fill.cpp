#include "canvas/gradient_fill.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace hm {

namespace {

struct Corner {
    ImVec2 pos;
    float coverage = 1;  // the toolkit's alpha there: 0 on the outer edge of the fringe
};

struct Cutter {
    const std::function<Rgba(Vec2)>& colour_at;
    float longest;
    ImDrawList* list;
    ImVec2 uv;

    Rgba at(ImVec2 p) const { return colour_at(Vec2{p.x, p.y}); }

    static int stray(Rgba mid, Rgba a, Rgba b) {
        auto d = [](int m, int x, int y) { return std::abs(2 * m - x - y); };
        return std::max({d(mid.r, a.r, b.r), d(mid.g, a.g, b.g), d(mid.b, a.b, b.b), d(mid.a, a.a, b.a)});
    }

    void emit(const Corner (&t)[3]) {
        list->PrimReserve(3, 3);
        const ImDrawIdx base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
        for (const Corner& c : t) {
            Rgba col = at(c.pos);
            col.a = static_cast<std::uint8_t>(std::lround(col.a * std::clamp(c.coverage, 0.0f, 1.0f)));
            list->PrimWriteVtx(c.pos, uv, IM_COL32(col.r, col.g, col.b, col.a));
        }
        list->PrimWriteIdx(base);
        list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
        list->PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
    }

    void cut(const Corner (&t)[3], int depth) {
        int worst = -1;
        float worst_score = 0;
        if (depth < 16) {
            for (int e = 0; e < 3; ++e) {
                const Corner &a = t[e], &b = t[(e + 1) % 3];
                const float len = std::hypot(b.pos.x - a.pos.x, b.pos.y - a.pos.y);
                if (!(len > 1.0f)) continue;
                const ImVec2 m((a.pos.x + b.pos.x) / 2, (a.pos.y + b.pos.y) / 2);
                const int s = stray(at(m), at(a.pos), at(b.pos));
                // Colour strays count most; then plain length.
                const float score = s > 4 ? 1000.0f + s + len : (len > longest ? len : 0.0f);
                if (score > worst_score) worst_score = score, worst = e;
            }
        }
        if (worst < 0) return emit(t);
        const Corner &a = t[worst], &b = t[(worst + 1) % 3], &c = t[(worst + 2) % 3];
        const Corner m{ImVec2((a.pos.x + b.pos.x) / 2, (a.pos.y + b.pos.y) / 2), (a.coverage + b.coverage) / 2};
        const Corner first[3] = {a, m, c}, second[3] = {m, b, c};
        cut(first, depth + 1);
        cut(second, depth + 1);
    }
};

}  // namespace

void fill_path_gradient(ImDrawList* list, const std::function<Rgba(Vec2)>& colour_at, float longest) {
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
    Cutter cutter{colour_at, std::max(longest, 2.0f), list, shape.VtxBuffer[0].uv};
    const ImDrawVert* v = shape.VtxBuffer.Data;
    for (int i = 0; i + 2 < shape.IdxBuffer.Size; i += 3) {
        Corner t[3];
        for (int k = 0; k < 3; ++k) {
            const ImDrawVert& p = v[shape.IdxBuffer[i + k]];
            t[k] = Corner{p.pos, static_cast<float>((p.col >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f};
        }
        cutter.cut(t, 0);
    }
}

}  // namespace hm
