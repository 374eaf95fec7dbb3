#include "canvas/rulers.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace hm {

// What the edges' painting depends on.
struct EdgesLook {
    float zoom = 0;
    Vec2 centre, pan, page_size;
    std::array<ScreenRect, 6> rects;
    std::vector<PageGuide> guides;  // compared on their own, copied only when painted
    float margin = 0;
    bool held_h = false, held_v = false, hover_corner = false, locked = false;
    ImFont* font = nullptr;
    float font_size = 0;
    ImTextureID texture = ImTextureID_Invalid;
    // Glyph places move when the atlas grows or is made again.
    const void* atlas = nullptr;
    int atlas_w = 0, atlas_h = 0;
    ImVec2 white;
    bool operator==(const EdgesLook& o) const {
        auto same = [](const ScreenRect& a, const ScreenRect& b) { return a.min == b.min && a.max == b.max; };
        for (std::size_t i = 0; i < rects.size(); ++i)
            if (!same(rects[i], o.rects[i])) return false;
        return margin == o.margin && zoom == o.zoom && centre == o.centre && pan == o.pan && page_size == o.page_size && held_h == o.held_h &&
               held_v == o.held_v && hover_corner == o.hover_corner && locked == o.locked && font == o.font &&
               font_size == o.font_size && texture == o.texture && atlas == o.atlas && atlas_w == o.atlas_w &&
               atlas_h == o.atlas_h && white.x == o.white.x && white.y == o.white.y;
    }
};

struct EdgesCache {
    bool valid = false;
    EdgesLook look;
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;  // as drawn, from the vertex `base`
    unsigned base = 0;
};

namespace {

constexpr Rgba kRulerFill{236, 238, 242, 255};
constexpr Rgba kRulerPage{252, 252, 253, 255};
constexpr Rgba kRulerTick{110, 115, 125, 255};
constexpr Rgba kRulerEdge{180, 185, 195, 255};
constexpr Rgba kTrack{228, 230, 235, 255};
constexpr Rgba kThumb{160, 165, 175, 255};
constexpr Rgba kThumbHeld{110, 115, 125, 255};
constexpr float kJump = 0.9f;  // a press beside the thumb scrolls this much of a view

bool empty(const ScreenRect& r) { return !(r.width() > 0) || !(r.height() > 0); }

// An item over `r` that senses the primary button; false when there is none.
bool edge_item(const char* id, const ScreenRect& r, bool& hovered) {
    hovered = false;
    if (empty(r)) return false;
    // A button without layout: the page area's item placed the cursor already.
    const ImGuiID item = ImGui::GetID(id);
    const ImRect bb(ImVec2(r.min.x, r.min.y), ImVec2(r.max.x, r.max.y));
    if (!ImGui::ItemAdd(bb, item, nullptr, ImGuiItemFlags_NoNav)) return false;
    [[maybe_unused]] ImGuiContext& g = *ImGui::GetCurrentContext();  // the hook names it
    IMGUI_TEST_ENGINE_ITEM_INFO(item, id, 0);  // tests find the edges by name
    bool held = false;
    const bool pressed_now = ImGui::ButtonBehavior(bb, item, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
    return pressed_now;
}

// A scrollbar's thumb on its track, along x (horizontal) or y.
ScreenRect thumb_rect(const ScreenRect& track, const ScrollBar& bar, bool horizontal) {
    if (horizontal) {
        const float len = track.width();
        return {{track.min.x + bar.thumb_from * len, track.min.y + 2}, {track.min.x + bar.thumb_to * len, track.max.y - 2}};
    }
    const float len = track.height();
    return {{track.min.x + 2, track.min.y + bar.thumb_from * len}, {track.max.x - 2, track.min.y + bar.thumb_to * len}};
}

ScrollBar bar_of(const CanvasLayout& l, const PageMapping& map, bool horizontal) {
    const ScreenRect page = map.page_rect();
    return horizontal ? scroll_bar(l.canvas.min.x, l.canvas.max.x, page.min.x, page.max.x)
                      : scroll_bar(l.canvas.min.y, l.canvas.max.y, page.min.y, page.max.y);
}

// A press on a scrollbar: on the thumb it holds it (a pan along that axis);
// beside it the view jumps by most of itself towards the press.
void press_bar(CanvasView& view, const CanvasLayout& l, const PageMapping& map, Vec2 p, bool horizontal) {
    const ScreenRect& track = horizontal ? l.hbar : l.vbar;
    const ScrollBar bar = bar_of(l, map, horizontal);
    const ScreenRect thumb = thumb_rect(track, bar, horizontal);
    const float at = horizontal ? p.x : p.y;
    const float from = horizontal ? thumb.min.x : thumb.min.y, to = horizontal ? thumb.max.x : thumb.max.y;
    const float track_len = horizontal ? track.width() : track.height();
    if (at >= from && at <= to) {
        const float f = -bar.content / std::max(track_len, 1.0f);
        gesture::Pan pan{p, view.pan, horizontal ? Vec2{f, 0} : Vec2{0, f}, false};
        const float back = -bar.thumb_from * track_len, on = (1 - bar.thumb_to) * track_len;
        (horizontal ? pan.way_min.x : pan.way_min.y) = std::min(back, 0.0f);
        (horizontal ? pan.way_max.x : pan.way_max.y) = std::max(on, 0.0f);
        view.gesture = pan;
        return;
    }
    const float view_len = horizontal ? l.canvas.width() : l.canvas.height();
    const float by = (at < from ? 1.0f : -1.0f) * view_len * kJump;
    (horizontal ? view.pan.x : view.pan.y) += by;
}

void paint_bar(Painter& painter, const ScreenRect& track, const ScrollBar& bar, bool horizontal, bool held) {
    if (empty(track)) return;
    painter.fill_rect(track, kTrack);
    const ScreenRect thumb = thumb_rect(track, bar, horizontal);
    painter.fill_rect(thumb, held ? kThumbHeld : kThumb, 4.0f);
}

// Over the objects, inside the page area (clipped here by hand, so the
// edges stay one draw command): the document's margin lines and the ruler
// guides, one-point bars on whole points.
void paint_page_guides(Painter& painter, const std::vector<PageGuide>& guides, float margin, const PageMapping& map,
                       const ScreenRect& area) {
    auto bar = [&](ScreenRect r, Rgba c) {
        r.min.x = std::max(r.min.x, area.min.x);
        r.min.y = std::max(r.min.y, area.min.y);
        r.max.x = std::min(r.max.x, area.max.x);
        r.max.y = std::min(r.max.y, area.max.y);
        if (r.min.x < r.max.x && r.min.y < r.max.y) painter.fill_rect(r, c);
    };
    auto across = [&](bool vertical, float at, float from, float to, Rgba c) {
        if (vertical) {
            const float x = std::floor(at);
            bar({{x, from}, {x + 1, to}}, c);
        } else {
            const float y = std::floor(at);
            bar({{from, y}, {to, y + 1}}, c);
        }
    };
    const Vec2 page_size = map.page_size;
    if (margin > 0 && 2 * margin < std::min(page_size.x, page_size.y)) {
        const ScreenRect m = map.to_screen(R{margin, margin, page_size.x - 2 * margin, page_size.y - 2 * margin});
        across(true, m.min.x, m.min.y, m.max.y, MARGIN_COLOUR);
        across(true, m.max.x, m.min.y, m.max.y, MARGIN_COLOUR);
        across(false, m.min.y, m.min.x, m.max.x + 1, MARGIN_COLOUR);
        across(false, m.max.y, m.min.x, m.max.x + 1, MARGIN_COLOUR);
    }
    for (const PageGuide& g : guides) {
        const Vec2 s = map.to_screen(Vec2{g.at, g.at});
        across(g.vertical, g.vertical ? s.x : s.y, g.vertical ? area.min.y : area.min.x,
               g.vertical ? area.max.y : area.max.x, PAGE_GUIDE_COLOUR);
    }
}

// The ruler figures' size for a ruler `thick` across.
float label_size_of(float thick) { return std::max(8.0f, thick * 0.55f); }
float label_size(const CanvasLayout& l) { return label_size_of(l.top_ruler.height()); }

// One ruler: the page's extent lighter, a tick at every step and the
// millimetres at each labelled one, counted from the page's top-left corner.
void paint_ruler(Painter& painter, const ScreenRect& r, const PageMapping& map, bool horizontal) {
    if (empty(r)) return;
    painter.fill_rect(r, kRulerFill);
    const ScreenRect page = map.page_rect();
    if (horizontal) painter.fill_rect({{std::max(page.min.x, r.min.x), r.min.y}, {std::min(page.max.x, r.max.x), r.max.y}}, kRulerPage);
    else painter.fill_rect({{r.min.x, std::max(page.min.y, r.min.y)}, {r.max.x, std::min(page.max.y, r.max.y)}}, kRulerPage);
    const Vec2 lo = map.to_page(r.min), hi = map.to_page(r.max);
    ImFont* font = ImGui::GetFont();
    const float thick = horizontal ? r.height() : r.width();
    const float label = label_size_of(thick);
    // No clip rectangle of its own (so the edges stay one draw command the
    // cache can copy): what would pass the ruler's ends is left out.
    for (const RulerTick& t : ruler_ticks(map.zoom, horizontal ? lo.x : lo.y, horizontal ? hi.x : hi.y)) {
        const Vec2 s = map.to_screen(Vec2{t.at, t.at});
        const float len = t.major ? thick : thick * 0.3f;
        if (horizontal) {
            if (s.x < r.min.x || s.x > r.max.x) continue;
            painter.line(Vec2{s.x, r.max.y - len}, Vec2{s.x, r.max.y}, kRulerTick, 1.0f);
            const std::string mm = std::to_string(t.mm);
            if (t.major && s.x + 2 + font->CalcTextSizeA(label, FLT_MAX, 0, mm.c_str()).x <= r.max.x)
                painter.text(font, label, Vec2{s.x + 2, r.min.y}, kRulerTick, mm);
        } else {
            if (s.y < r.min.y || s.y > r.max.y) continue;
            painter.line(Vec2{r.max.x - len, s.y}, Vec2{r.max.x, s.y}, kRulerTick, 1.0f);
            // Down the narrow ruler the digits stand one above the other.
            const std::string mm = std::to_string(t.mm);
            if (t.major && s.y + 1 + label * 0.9f * static_cast<float>(mm.size()) <= r.max.y) {
                float y = s.y + 1;
                for (char c : mm) {
                    painter.text(font, label, Vec2{r.min.x + 1, y}, kRulerTick, std::string(1, c));
                    y += label * 0.9f;
                }
            }
        }
    }
    if (horizontal) painter.line(Vec2{r.min.x, r.max.y}, Vec2{r.max.x, r.max.y}, kRulerEdge, 1.0f);
    else painter.line(Vec2{r.max.x, r.min.y}, Vec2{r.max.x, r.max.y}, kRulerEdge, 1.0f);
}

// A guide dragged on: on the page area it stands under the pointer (made
// there on its way in from a ruler); off it, it is gone.
bool drag_guide(Page& page, gesture::GuideDrag& drag, const CanvasLayout& l, const PageMapping& map, Vec2 p) {
    if (drag.index && *drag.index >= page.guides.size()) drag.index.reset();  // undone meanwhile
    if (!l.canvas.contains(p)) {
        if (!drag.index) return false;
        page.guides.erase(page.guides.begin() + static_cast<std::ptrdiff_t>(*drag.index));
        drag.index.reset();
        return true;
    }
    const Vec2 at = map.to_page(p);
    const float v = std::clamp(drag.vertical ? at.x : at.y, -MAX_OBJECT_REACH, MAX_OBJECT_REACH);
    if (!drag.index) {
        page.guides.push_back(PageGuide{drag.vertical, v});
        drag.index = page.guides.size() - 1;
        return true;
    }
    PageGuide& g = page.guides[*drag.index];
    if (g.at == v) return false;
    g.at = v;
    return true;
}

void paint_edges(Painter& painter, const EdgesLook& look, const std::vector<PageGuide>& guides, const CanvasLayout& l,
                 const PageMapping& map) {
    paint_page_guides(painter, guides, look.margin, map, l.canvas);
    paint_bar(painter, l.hbar, bar_of(l, map, true), true, look.held_h);
    paint_bar(painter, l.vbar, bar_of(l, map, false), false, look.held_v);
    paint_ruler(painter, l.top_ruler, map, true);
    paint_ruler(painter, l.left_ruler, map, false);
    if (!empty(l.corner)) {
        painter.fill_rect(l.corner, look.hover_corner ? kTrack : kRulerFill);
        // A cross, boxed while the guides are locked.
        const Vec2 c = l.corner.center();
        const float s = l.corner.width() * 0.25f;
        painter.line(Vec2{c.x - s, c.y}, Vec2{c.x + s, c.y}, kRulerTick, 1.0f);
        painter.line(Vec2{c.x, c.y - s}, Vec2{c.x, c.y + s}, kRulerTick, 1.0f);
        if (look.locked) painter.outline_rect({{c.x - s, c.y - s}, {c.x + s, c.y + s}}, kRulerTick, 1.0f);
    }
}

// The edges look as they did in the last frame most of the time: their
// vertices are copied from then instead of laid out again. A frame that
// writes down its painting (tests) always paints.
void paint_edges_cached(Painter& painter, EdgesCache& cache, const EdgesLook& look,
                        const std::vector<PageGuide>& guides, const CanvasLayout& l, const PageMapping& map) {
    ImDrawList* list = painter.list();
    if (!painter.record() && cache.valid && cache.look == look && cache.look.guides == guides) {
        // The labels' size stays in use, so the atlas keeps its glyphs.
        look.font->GetFontBaked(label_size(l));
        const int nv = static_cast<int>(cache.vertices.size()), ni = static_cast<int>(cache.indices.size());
        list->PrimReserve(ni, nv);
        const unsigned base = list->_VtxCurrentIdx;
        std::memcpy(list->_VtxWritePtr, cache.vertices.data(), sizeof(ImDrawVert) * cache.vertices.size());
        // The page before the edges most often took as many vertices as in the
        // frame before: the indices are then the same too.
        if (base == cache.base) {
            std::memcpy(list->_IdxWritePtr, cache.indices.data(), sizeof(ImDrawIdx) * cache.indices.size());
        } else {
            for (int i = 0; i < ni; ++i)
                list->_IdxWritePtr[i] = static_cast<ImDrawIdx>(cache.indices[static_cast<std::size_t>(i)] - cache.base + base);
        }
        list->_VtxWritePtr += nv;
        list->_IdxWritePtr += ni;
        list->_VtxCurrentIdx += static_cast<unsigned>(nv);
        return;
    }
    const int cmds = list->CmdBuffer.Size, v0 = list->VtxBuffer.Size, i0 = list->IdxBuffer.Size;
    const unsigned base = list->_VtxCurrentIdx;
    paint_edges(painter, look, guides, l, map);
    // Only what stayed in one draw command can be copied as it is.
    cache.valid = !painter.record() && list->CmdBuffer.Size == cmds && list->_VtxCurrentIdx >= base;
    if (!cache.valid) return;
    cache.look = look;
    cache.look.guides = guides;
    cache.vertices.assign(list->VtxBuffer.Data + v0, list->VtxBuffer.Data + list->VtxBuffer.Size);
    cache.indices.assign(list->IdxBuffer.Data + i0, list->IdxBuffer.Data + list->IdxBuffer.Size);
    cache.base = base;
}

}  // namespace

CanvasLayout canvas_layout(const ScreenRect& whole, bool rulers, bool scrollbars, float ruler_size, float bar_size) {
    const float t = rulers ? ruler_size : 0.0f, b = scrollbars ? bar_size : 0.0f;
    // A region too small for its edges keeps at least a point of page area.
    const float x0 = std::min(whole.min.x + t, whole.max.x - 1), y0 = std::min(whole.min.y + t, whole.max.y - 1);
    const float x1 = std::max(whole.max.x - b, x0 + 1), y1 = std::max(whole.max.y - b, y0 + 1);
    CanvasLayout l;
    l.canvas = {{x0, y0}, {x1, y1}};
    if (rulers) {
        l.top_ruler = {{x0, whole.min.y}, {x1, y0}};
        l.left_ruler = {{whole.min.x, y0}, {x0, y1}};
        l.corner = {whole.min, {x0, y0}};
    }
    if (scrollbars) {
        l.hbar = {{x0, y1}, {x1, whole.max.y}};
        l.vbar = {{x1, y0}, {whole.max.x, y1}};
    }
    return l;
}

bool canvas_edges(Page& page, float margin, CanvasView& view, const CanvasLayout& l, const PageMapping& map,
                  std::optional<Vec2> pointer, bool primary_held, bool canvas_hovered, Painter& painter,
                  bool& ruler_menu) {
    ruler_menu = false;
    bool hover_top = false, hover_left = false, hover_corner = false, hover_h = false, hover_v = false;
    const bool press_top = edge_item("##ruler_top", l.top_ruler, hover_top);
    const bool press_left = edge_item("##ruler_left", l.left_ruler, hover_left);
    edge_item("##ruler_corner", l.corner, hover_corner);
    if (!empty(l.corner) && ImGui::IsItemClicked(ImGuiMouseButton_Left)) ruler_menu = true;
    const bool press_h = edge_item("##hscroll", l.hbar, hover_h);
    const bool press_v = edge_item("##vscroll", l.vbar, hover_v);

    bool changed = false;
    const bool idle = doing<gesture::Idle>(view);
    if (idle && pointer) {
        // The top ruler gives horizontal guides, the left one vertical ones.
        if (press_top || press_left) view.gesture = gesture::GuideDrag{press_left, std::nullopt};
        else if (press_h) press_bar(view, l, map, *pointer, true);
        else if (press_v) press_bar(view, l, map, *pointer, false);
    }
    if (auto* drag = std::get_if<gesture::GuideDrag>(&view.gesture); drag && primary_held && pointer)
        changed = drag_guide(page, *drag, l, map, *pointer);
    // The pointer shows what a press would take: a guide that can move.
    if (auto* drag = std::get_if<gesture::GuideDrag>(&view.gesture)) {
        ImGui::SetMouseCursor(drag->vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    } else if (hover_top || hover_left) {
        ImGui::SetMouseCursor(hover_left ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    } else if (canvas_hovered && (doing<gesture::Pan>(view) || ImGui::IsKeyDown(ImGuiKey_Space))) {
        // Space held over the page: the hand, as the drag will pan.
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    } else if (idle && canvas_hovered && pointer && !view.guides_locked) {
        if (auto g = pick_page_guide(page, map, *pointer, GUIDE_PICK_DISTANCE); g && !hit_test(page, map, *pointer))
            ImGui::SetMouseCursor(page.guides[*g].vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    }

    const auto* pan = std::get_if<gesture::Pan>(&view.gesture);
    EdgesLook look;
    look.zoom = map.zoom;
    look.centre = map.centre;
    look.pan = map.pan;
    look.page_size = map.page_size;
    look.rects = {l.top_ruler, l.left_ruler, l.corner, l.hbar, l.vbar, l.canvas};
    look.margin = margin;
    look.held_h = pan && !pan->by_hand && pan->factor.x != 0;
    look.held_v = pan && !pan->by_hand && pan->factor.y != 0;
    look.hover_corner = hover_corner;
    look.locked = view.guides_locked;
    look.font = ImGui::GetFont();
    look.font_size = ImGui::GetFontSize();
    look.texture = painter.list()->_CmdHeader.TexRef.GetTexID();
    if (const ImTextureData* tex = ImGui::GetIO().Fonts->TexData) {
        look.atlas = tex;
        look.atlas_w = tex->Width;
        look.atlas_h = tex->Height;
    }
    look.white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    if (!view.edges_cache) view.edges_cache = std::make_shared<EdgesCache>();
    paint_edges_cached(painter, *view.edges_cache, look, page.guides, l, map);
    if (hover_corner) ImGui::SetTooltip("余白とガイド");
    return changed;
}

}  // namespace hm
