// What the canvas paints, in screen points, through one thin layer over
// ImDrawList that can also write down every primitive it was asked for, so
// tests read back a frame as shapes rather than as triangles.
#pragma once

#include <imgui.h>

#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/geometry.h"
#include "model/document.h"

namespace hm {

struct PaintOp {
    enum class Kind { FillRect, StrokeRect, FillCircle, StrokeCircle, FillPolygon, StrokePolygon, Line, Image, Text, Glyph };
    Kind kind = Kind::FillRect;
    // Rectangles and images: min, max. Circles: centre. Lines: from, to.
    // Polygons: the points. Text: the left-top corner. Glyphs: the origin on
    // the baseline.
    std::vector<Vec2> points;
    Rgba colour;          // straight alpha, as drawn (the tint for images)
    float width = 0;      // strokes and lines
    float radius = 0;     // circles; corner radius of rectangles
    float size = 0;       // text and glyphs: pixels per em
    std::string text;     // text: the string
    char32_t ch = 0;      // glyphs
    bool bold = false;    // glyphs drawn emboldened
    const void* texture = nullptr;  // images: the ImTextureData drawn
};
using PaintRecord = std::vector<PaintOp>;

inline ImU32 to_imgui(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
inline ImVec2 to_imgui(Vec2 v) { return ImVec2(v.x, v.y); }

class Painter {
public:
    Painter(ImDrawList* list, PaintRecord* record)
        : list_(list),
          record_(record),
          pixels_(ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f) {}

    ImDrawList* list() const { return list_; }
    PaintRecord* record() const { return record_; }

    void fill_rect(const ScreenRect& r, Rgba c, float rounding = 0.0f);
    // Centred on the rectangle's edges, as a PDF strokes a path. Square
    // corners get their edges on whole pixels, as PDF viewers adjust thin
    // strokes, so a one-point frame is one crisp pixel wide and not two grey
    // ones.
    void stroke_rect(const ScreenRect& r, Rgba c, float width, float rounding = 0.0f);
    // The toolkit's crisp outline (half a pixel inside), for the canvas's own
    // frames: page border, selection, handles.
    void outline_rect(const ScreenRect& r, Rgba c, float width, float rounding = 0.0f);
    // With `exact`, enough segments to follow the true circle as a PDF viewer
    // draws it; without, the toolkit's own (cached) choice, for the canvas's
    // small handles.
    void fill_circle(Vec2 c, float radius, Rgba col, bool exact = true);
    void stroke_circle(Vec2 c, float radius, Rgba col, float width, bool exact = true);
    void fill_polygon(std::span<const Vec2> pts, Rgba c);
    void stroke_polygon(std::span<const Vec2> pts, Rgba c, float width);
    void line(Vec2 a, Vec2 b, Rgba c, float width);
    // A segment with round ends, as the PDF strokes line objects.
    void round_capped_line(Vec2 a, Vec2 b, Rgba c, float width);
    void image(ImTextureRef tex, const ScreenRect& r, Rgba tint);
    // The part uv0–uv1 of the texture (shares) filling r, inside the mask's
    // outline; `rounding` for the round rectangle's corners.
    void image(ImTextureRef tex, const ScreenRect& r, Rgba tint, Vec2 uv0, Vec2 uv1, PictureMask mask, float rounding);
    void text(ImFont* font, float size, Vec2 left_top, Rgba c, std::string_view s);
    // Writes down a glyph drawn by the caller.
    void note_glyph(Vec2 origin, float size, Rgba c, char32_t ch, bool bold);

private:
    // The framebuffer pixel edge nearest to a coordinate.
    float to_pixel_edge(float v) const { return std::floor(v * pixels_ + 0.5f) / pixels_; }

    ImDrawList* list_;
    PaintRecord* record_;
    float pixels_;  // framebuffer pixels per screen point
};

}  // namespace hm
