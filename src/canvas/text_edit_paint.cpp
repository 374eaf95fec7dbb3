#include "canvas/text_edit_paint.h"

#include <imgui_internal.h>

#include <algorithm>

#include "canvas/text.h"

namespace hm {

namespace {

constexpr Rgba kTextSelection{0, 120, 215, 80};

// A stretch along a line, in frame points, as a screen rectangle.
ScreenRect stretch(const CaretMap& map, const CaretLine& l, float a0, float a1, Vec2 origin, float zoom) {
    const float lo = std::min(a0, a1), hi = std::max(a0, a1);
    if (map.vertical)
        return {{origin.x + l.across_min * zoom, origin.y + lo * zoom}, {origin.x + l.across_max * zoom, origin.y + hi * zoom}};
    return {{origin.x + lo * zoom, origin.y + l.across_min * zoom}, {origin.x + hi * zoom, origin.y + l.across_max * zoom}};
}

// Where a stop at or before `offset` stands on a line.
float along_at(const CaretLine& l, std::size_t offset) {
    float a = l.stops.front().along;
    for (const CaretStop& s : l.stops)
        if (s.offset <= offset) a = s.along;
    return a;
}

void paint_selection(Painter& painter, const CaretMap& map, const TextEdit& e, Vec2 origin, float zoom) {
    if (!has_selection(e)) return;
    const std::size_t from = std::min(e.caret, e.anchor), to = std::max(e.caret, e.anchor);
    for (const CaretLine& l : map.lines) {
        const std::size_t lo = l.stops.front().offset, hi = l.stops.back().offset;
        const std::size_t a = std::max(from, lo), b = std::min(to, hi);
        float a0 = along_at(l, a), a1 = along_at(l, b);
        // A selected line break shows as a little room past the line's end.
        if (to > hi && from <= hi) a1 += (l.across_max - l.across_min) * 0.3f;
        if (a1 > a0 && (a < b || to > hi) && from <= hi && to >= lo)
            painter.fill_rect(stretch(map, l, a0, a1, origin, zoom), kTextSelection);
    }
}

// Thin underlines under the composition, thick under its converting
// segment; returns where its cursor stands (line, along).
CaretPlace paint_composition(Painter& painter, const CaretMap& map, const TextEdit& e, Vec2 origin, float zoom,
                             Rgba colour) {
    CaretPlace cursor = caret_place(map, e.caret, false);
    bool found = false;
    const float thin = std::max(1.0f, zoom * 0.75f);
    for (const ComposingGlyph& g : map.composing) {
        const CaretLine& l = map.lines[g.line];
        const bool converting = g.index >= e.preedit_cursor && g.index < e.preedit_cursor + e.preedit_segment;
        const float w = converting ? thin * 3.0f : thin;
        // Under the line; in a column, on its right (where ruby and marks go).
        const float across = l.across_max;
        // A small gap where the converting segment begins and ends, so it
        // reads apart from the rest.
        const int seg_end = e.preedit_cursor + e.preedit_segment;
        const float gap = e.preedit_segment > 0 ? std::min(1.0f / zoom, (g.along1 - g.along0) * 0.1f) : 0.0f;
        const float g0 = g.index == e.preedit_cursor || g.index == seg_end ? gap : 0.0f;
        const float g1 = g.index + 1 == e.preedit_cursor || g.index + 1 == seg_end ? gap : 0.0f;
        const Vec2 a = map.vertical ? Vec2{origin.x + across * zoom - w * 0.5f, origin.y + (g.along0 + g0) * zoom}
                                    : Vec2{origin.x + (g.along0 + g0) * zoom, origin.y + across * zoom - w * 0.5f};
        const Vec2 b = map.vertical ? Vec2{a.x, origin.y + (g.along1 - g1) * zoom}
                                    : Vec2{origin.x + (g.along1 - g1) * zoom, a.y};
        painter.line(a, b, colour, w);
        if (g.index == e.preedit_cursor) {
            cursor = {g.line, g.along0};
            found = true;
        } else if (!found && g.index + 1 == e.preedit_cursor) {
            cursor = {g.line, g.along1};
        }
    }
    return cursor;
}

}  // namespace

CaretSegment caret_segment(const CaretMap& map, std::size_t line, float along) {
    if (line >= map.lines.size()) return {};
    const CaretLine& l = map.lines[line];
    if (map.vertical) return {{l.across_min, along}, {l.across_max, along}};
    return {{along, l.across_min}, {along, l.across_max}};
}

CaretMap paint_edited_text(Painter& painter, CanvasHost& host, const TextBox& box, const R& frame, const ScreenRect& r,
                           float zoom, const TextEdit& edit, FaceAccess& fonts, const ScreenRect& clip) {
    const EditText text = edit_text(box.text, edit);
    const TextLayout layout = edit_layout(box, frame, text, fonts);
    CaretMap map = caret_map(layout, text);
    const Vec2 origin = r.min;
    paint_selection(painter, map, edit, origin, zoom);
    draw_text_layout(painter, host, layout, origin, zoom, box.color, clip);
    if (map.lines.empty()) return map;

    // The caret in the text's colour, opaque, so it shows wherever the text does.
    const Rgba ink{box.color.r, box.color.g, box.color.b, 255};
    const CaretPlace at = edit.preedit.empty() ? caret_place(map, edit.caret, edit.upstream)
                                               : paint_composition(painter, map, edit, origin, zoom, ink);
    const CaretSegment c = caret_segment(map, at.line, at.along);
    const Vec2 a{origin.x + c.a.x * zoom, origin.y + c.a.y * zoom};
    const Vec2 b{origin.x + c.b.x * zoom, origin.y + c.b.y * zoom};
    painter.line(a, b, ink, std::max(1.5f, layout.font_size * zoom * 0.04f));

    // The candidate window opens beside the caret: below it in lines, to its
    // left in columns (the reading goes on leftwards).
    ImGuiPlatformImeData& ime = ImGui::GetCurrentContext()->PlatformImeData;
    ime.WantVisible = true;
    ime.WantTextInput = true;
    ime.InputPos = ImVec2(std::min(a.x, b.x), std::min(a.y, b.y));
    ime.InputLineHeight = map.vertical ? std::max(1.0f, layout.font_size * zoom) : std::max(1.0f, b.y - a.y);
    ime.ViewportId = ImGui::GetMainViewport()->ID;
    return map;
}

}  // namespace hm
