#include "canvas/drawings.h"

#include "display/lines.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace hm {

namespace {

// Pixels to spare around an object on screen: anti-aliasing, strokes drawn
// at least half a pixel wide, and the overset marker's frame 3 pixels out.
constexpr float kSparePixels = 6.0f;

struct Span {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    void add(float x, float y, float margin_x, float margin_y) {
        x0 = std::min(x0, x - margin_x), x1 = std::max(x1, x + margin_x);
        y0 = std::min(y0, y - margin_y), y1 = std::max(y1, y + margin_y);
    }
    void add(const R& r) {
        add(r.x, r.y, 0, 0);
        add(r.x + r.w, r.y + r.h, 0, 0);
    }
    R rect() const { return x0 <= x1 && y0 <= y1 ? R{x0, y0, x1 - x0, y1 - y0} : R{}; }
};

float half_width(const std::optional<Stroke>& s) { return s && s->width > 0 ? s->width * 0.5f : 0.0f; }

// The object alone: its frame with half its stroke; a picture's "loading"
// label (14 points an em, about seven ems wide) may stand past a small one.
Span object_span(const Obj& obj) {
    Span s;
    s.add(obj.rect);
    const float cx = obj.rect.x + obj.rect.w / 2, cy = obj.rect.y + obj.rect.h / 2;
    std::visit(
        [&](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            float half = 0;
            const R& r = obj.rect;
            if constexpr (std::is_same_v<K, Line>) {
                half = kind.stroke.width > 0 ? kind.stroke.width * 0.5f : 0.0f;
                // An arrowhead or a dot at an end is wider than the stroke.
                if (kind.start != LineEnd::None || kind.end != LineEnd::None)
                    half = std::max(half, arrow_length(std::max(kind.stroke.width, 0.0f)));
            } else if constexpr (std::is_same_v<K, Picture>) {
                s.add(cx, cy, 56.0f, 12.0f);
                if (kind.shadow) s.add(R{r.x + kind.shadow->dx, r.y + kind.shadow->dy, r.w, r.h});
            } else if constexpr (std::is_same_v<K, Qr> || std::is_same_v<K, Group>) {
                half = 0;  // a group is drawn as its children, each judged alone
            } else if constexpr (std::is_same_v<K, Shape>) {
                half = half_width(kind.stroke);
                // A bubble's tail may reach outside its box, and a shadow lies beside it.
                if (kind.kind == ShapeKind::Bubble) s.add(r.x + kind.tail[0] * r.w, r.y + kind.tail[1] * r.h, 0, 0);
                if (kind.shadow) s.add(R{r.x + kind.shadow->dx, r.y + kind.shadow->dy, r.w, r.h});
            } else {
                half = half_width(kind.stroke);
                for (const TextOutline& o : kind.outline) half = std::max(half, half_width(kind.stroke) + o.width);
                if (kind.shadow) s.add(R{r.x + kind.shadow->dx, r.y + kind.shadow->dy, r.w, r.h});
            }
            s.x0 -= half, s.y0 -= half, s.x1 += half, s.y1 += half;
        },
        obj.kind);
    return s;
}

// Every glyph's place with two ems around it; a line drawn in the interface
// font while its face is on the way may come out wider than laid out.
void add_layout(Span& s, const TextLayout& layout, const R& frame) {
    const float em = std::max(layout.font_size, 1.0f) * 2.0f;
    auto add_runs = [&](const std::vector<GlyphRun>& runs) {
        for (const GlyphRun& run : runs)
            for (const GlyphPlace& p : run.places) {
                const float m = std::max(p.size, 1.0f) * 2.0f;
                s.add(frame.x + p.x, frame.y + p.y, m, m);
            }
    };
    for (const LayoutLine& line : layout.lines) {
        if (layout.writing_mode == WritingMode::Vertical) {
            s.add(frame.x + line.x, frame.y + line.baseline, em, em);
            s.add(frame.x + line.x, frame.y + line.baseline + line.width * 1.5f, em, em);
        } else {
            s.add(frame.x + line.x, frame.y + line.baseline, em, em);
            s.add(frame.x + line.x + line.width * 1.5f, frame.y + line.baseline, em, em);
        }
        add_runs(line.runs);
        for (const RubyGroup& group : line.ruby) add_runs(group.runs);
    }
}

}  // namespace

void begin_drawings(DrawingCache& cache, std::size_t face_loads, const void* fonts, bool faces_inline) {
    ++cache.frame;
    if (face_loads != cache.face_loads_seen || fonts != cache.fonts || faces_inline != cache.faces_inline) {
        ++cache.faces;
        cache.face_loads_seen = face_loads;
        cache.fonts = fonts;
        cache.faces_inline = faces_inline;
    }
}

const CachedDrawing& drawing_of(DrawingCache& cache, const Obj& obj, float page_h, const TextLayouter& layouter) {
    auto [at, made] = cache.objects.try_emplace(obj.id);
    CachedDrawing& c = at->second;
    c.used = cache.frame;
    if (!made && c.lasting && c.faces == cache.faces && c.page_h == page_h && c.obj == obj) return c;
    c.obj = obj;
    c.page_h = page_h;
    c.faces = cache.faces;
    paint_object(c.obj, page_h, layouter, c.drawing, false);
    // A layout without a face still to come is made again each frame, as
    // the face may arrive any time.
    c.lasting = true;
    for (const DrawItem& item : c.drawing.items)
        if (const auto* g = std::get_if<GlyphsItem>(&item.what); g && g->layout.faces_pending) c.lasting = false;
    c.reach = drawing_reach(c.obj, c.drawing);
    ++cache.built;
    return c;
}

void end_drawings(DrawingCache& cache, std::size_t objects_on_page) {
    if (cache.objects.size() <= 2 * objects_on_page + 64) return;
    std::erase_if(cache.objects, [&](const auto& entry) { return entry.second.used != cache.frame; });
}

R drawing_reach(const Obj& obj, const ObjectDrawing& drawing) {
    Span s = object_span(obj);
    for (const DrawItem& item : drawing.items)
        if (const auto* g = std::get_if<GlyphsItem>(&item.what)) add_layout(s, g->layout, g->frame);
    return s.rect();
}

bool reach_visible(const Obj& obj, const R& reach, const PageMapping& map, const ScreenRect& area) {
    const Vec2 c{obj.rect.x + obj.rect.w / 2, obj.rect.y + obj.rect.h / 2};
    Span s;
    for (Vec2 p : {Vec2{reach.x, reach.y}, Vec2{reach.x + reach.w, reach.y}, Vec2{reach.x, reach.y + reach.h},
                   Vec2{reach.x + reach.w, reach.y + reach.h}}) {
        const Vec2 q = map.to_screen(obj.rotation == 0.0f ? p : turn_about(p, c, obj.rotation));
        s.add(q.x, q.y, kSparePixels, kSparePixels);
    }
    // A NaN anywhere leaves the span empty or unordered: drawn, to be safe.
    if (!(s.x0 <= s.x1) || !(s.y0 <= s.y1)) return true;
    return s.x1 >= area.min.x && s.x0 <= area.max.x && s.y1 >= area.min.y && s.y0 <= area.max.y;
}

bool may_be_visible(const Obj& obj, const PageMapping& map, const ScreenRect& area) {
    if (std::holds_alternative<TextBox>(obj.kind)) return true;
    return reach_visible(obj, object_span(obj).rect(), map, area);
}

}  // namespace hm
