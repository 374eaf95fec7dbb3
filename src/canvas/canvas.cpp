#include "canvas/canvas.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "canvas/crop_drag.h"
#include "canvas/drawings.h"
#include "canvas/geometry.h"
#include "canvas/gpu.h"
#include "canvas/gradient_fill.h"
#include "canvas/rulers.h"
#include "canvas/tail_handle.h"
#include "canvas/text_effects.h"
#include "canvas/text.h"
#include "canvas/text_edit_paint.h"
#include "canvas/textures.h"
#include "color/color.h"
#include "display/display.h"
#include "display/lines.h"
#include "layout/layout.h"

namespace hm {

void clear_textures(CanvasView& view) { view.textures.reset(); }

bool canvas_busy(const CanvasView& view) {
    return (view.textures && (page_render_pending(*view.textures) || picture_decode_pending(*view.textures) ||
                              face_loads_pending(view.textures->faces))) ||
           !font_registry_if_ready();
}

namespace {

constexpr Rgba kCanvasBackground{220, 224, 230, 255};
constexpr Rgba kPageShadow{0, 0, 0, 40};
constexpr Rgba kPageBorder{180, 185, 195, 255};
constexpr Rgba kGridLine{200, 210, 225, 100};
constexpr Rgba kSelection{0, 120, 215, 255};
constexpr Rgba kHandleFill{255, 255, 255, 255};
constexpr Rgba kMissingPictureFill{240, 240, 240, 255};
constexpr Rgba kMissingPictureLabel{160, 160, 160, 255};
constexpr Rgba kBrokenPictureFill{200, 200, 200, 255};
constexpr Rgba kBrokenPictureLine{120, 120, 120, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kGuide{230, 0, 140, 255};
constexpr Rgba kBandFill{0, 120, 215, 40};
constexpr const char* kMissingPictureText = "🖼️ 画像読込中";

Vec2 to_vec(ImVec2 v) { return {v.x, v.y}; }

// Everything one frame's painting needs.
struct Frame {
    Painter& painter;
    CanvasHost& host;
    TextureCaches& caches;
    const Document& doc;
    const PageMapping& map;
    ScreenRect area;
    float zoom;
    const FontRegistry* fonts;  // null until the font folders are scanned
    bool faces_inline;          // CanvasView::load_faces_inline
    // The box edited in place, and the caret map it was drawn from.
    const TextEdit* edit = nullptr;
    CaretMap* edit_map = nullptr;
    const Selection* selection = nullptr;
    DrawingCache* drawings = nullptr;
    const SoftProof* proof = nullptr;  // the CMYK preview, when on
};

// Where the painting stood, to proof what came after.
struct PaintMark {
    int vertex = 0;
    std::size_t op = 0;
};
PaintMark paint_mark(const Frame& f) {
    return {f.painter.list()->VtxBuffer.Size, f.painter.record() ? f.painter.record()->size() : 0};
}

// The CMYK preview of what was painted since `from`: each vertex colour
// through the proof table, a colour looked up once however many vertices
// carry it. Pictures and page renders come proofed in their textures, and
// their white tint stays white.
void proof_since(Frame& f, PaintMark from) {
    if (!f.proof) return;
    std::array<ImU32, 64> keys, values;
    keys.fill(0);  // 0 (clear black) is never looked up
    auto proofed = [&](ImU32 c) {
        if ((c >> IM_COL32_A_SHIFT) == 0) return c;
        const std::size_t slot = ((c * 2654435761u) >> 26) & 63;
        if (keys[slot] == c) return values[slot];
        const auto rgb = proof_colour(f.proof->colours, (c >> IM_COL32_R_SHIFT) & 0xFF, (c >> IM_COL32_G_SHIFT) & 0xFF,
                                      (c >> IM_COL32_B_SHIFT) & 0xFF);
        const ImU32 out = IM_COL32(rgb[0], rgb[1], rgb[2], c >> IM_COL32_A_SHIFT);
        keys[slot] = c;
        values[slot] = out;
        return out;
    };
    ImDrawList* list = f.painter.list();
    for (int i = from.vertex; i < list->VtxBuffer.Size; ++i) list->VtxBuffer[i].col = proofed(list->VtxBuffer[i].col);
    if (PaintRecord* record = f.painter.record())
        for (std::size_t i = from.op; i < record->size(); ++i) {
            PaintOp& op = (*record)[i];
            if (op.kind == PaintOp::Kind::Image) continue;
            const auto rgb = proof_colour(f.proof->colours, op.colour.r, op.colour.g, op.colour.b);
            op.colour = Rgba{rgb[0], rgb[1], rgb[2], op.colour.a};
        }
}

void paint_grid(Frame& f, const Page& page, Snap snap) {
    if (!snap.on || !(snap.grid > 0.0f) || !(f.zoom >= GRID_MIN_ZOOM)) return;
    const ScreenRect pr = f.map.page_rect();
    // The part of the page on screen, in page points, with half a point to
    // spare so lines on the very edge count.
    const double margin = 0.5 / f.zoom;
    const Vec2 lo = f.map.to_page(f.area.min), hi = f.map.to_page(f.area.max);
    const float top = std::max(pr.min.y, f.area.min.y), bottom = std::min(pr.max.y, f.area.max.y);
    const float left = std::max(pr.min.x, f.area.min.x), right = std::min(pr.max.x, f.area.max.x);
    if (!(top <= bottom) || !(left <= right)) return;
    for (double x : grid_lines(page.w, snap.grid, f.zoom, lo.x - margin, hi.x + margin)) {
        const float sx = f.map.to_screen(Vec2{static_cast<float>(x), 0}).x;
        f.painter.line(Vec2{sx, top}, Vec2{sx, bottom}, kGridLine, 0.5f);
    }
    for (double y : grid_lines(page.h, snap.grid, f.zoom, lo.y - margin, hi.y + margin)) {
        const float sy = f.map.to_screen(Vec2{0, static_cast<float>(y)}).y;
        f.painter.line(Vec2{left, sy}, Vec2{right, sy}, kGridLine, 0.5f);
    }
}

// A path of the list on screen: paper space (y up) through the page mapping.
Vec2 paper_to_screen(const PageMapping& map, float page_h, Pt p) { return map.to_screen(Vec2{p.x, page_h - p.y}); }

// The dashes of a stroke as open strokes with square-cut ends, or its dots
// as round ones, where the PDF puts them.
void paint_dashes(Frame& f, const PathItem& item, float page_h) {
    const Stroke& s = *item.stroke;
    const float w = drawn_width(s.width, f.zoom);
    ImDrawList* list = f.painter.list();
    for (const std::vector<Pt>& piece : dash_pieces(item.path, s)) {
        if (s.dash == LineDash::Dotted) {
            f.painter.fill_circle(paper_to_screen(f.map, page_h, piece[0]), w / 2, s.color);
            continue;
        }
        for (Pt p : piece) list->PathLineTo(to_imgui(paper_to_screen(f.map, page_h, p)));
        list->PathStroke(to_imgui(s.color), 0, w);
    }
}

// A gradient spanning `box` (page space, before any turn: the object's
// vertices are turned after) as the canvas fills it.
GradientFill gradient_fill(const Frame& f, const Gradient& g, const R& box) {
    GradientFill out;
    const GradientSpan span = gradient_span(g, box);
    out.colour_at = [&f, &g, span](Vec2 p) {
        const Vec2 q = f.map.to_page(p);
        const float t = span.at(Pt{q.x, q.y});
        return gradient_colour(g, std::isnan(t) ? 1.0f : t);
    };
    if (g.kind == GradientKind::Linear) {
        out.linear_at = [&f, span](Vec2 p) {
            const Vec2 q = f.map.to_page(p);
            return span.at(Pt{q.x, q.y});
        };
    } else {
        const ScreenRect r = f.map.to_screen(box);
        out.centre = r.center();
        out.radii = Vec2{std::fabs(r.width()) / 2, std::fabs(r.height()) / 2};
    }
    for (const GradientStop& s : g.stops) out.turns.push_back(s.at);
    return out;
}

// Any path the list holds, flattened by the toolkit: filled as one concave
// polygon per subpath (non-zero and even-odd agree for the simple outlines
// objects make), then stroked.
void paint_path(Frame& f, const PathItem& item, float page_h) {
    ImDrawList* list = f.painter.list();
    auto each_subpath = [&](auto&& done) {
        std::size_t at = 0;
        for (PathVerb v : item.path.verbs) {
            auto pt = [&](std::size_t k) { return to_imgui(paper_to_screen(f.map, page_h, item.path.pts[at + k])); };
            switch (v) {
                case PathVerb::Move:
                    done(false);
                    list->PathLineTo(pt(0));
                    at += 1;
                    break;
                case PathVerb::Line:
                    list->PathLineTo(pt(0));
                    at += 1;
                    break;
                case PathVerb::Cubic:
                    list->PathBezierCubicCurveTo(pt(0), pt(1), pt(2));
                    at += 3;
                    break;
                case PathVerb::Close: {
                    // An outline that came back to its start by a curve ends
                    // on its first point: dropped, or the join there breaks.
                    ImVector<ImVec2>& path = list->_Path;
                    if (path.Size > 2 && ImLengthSqr(ImVec2(path.back().x - path[0].x, path.back().y - path[0].y)) < 1e-6f) path.pop_back();
                    done(true);
                    break;
                }
                case PathVerb::Rect: {
                    done(false);
                    const Pt o = item.path.pts[at], size = item.path.pts[at + 1];
                    for (Pt c : {o, Pt{o.x + size.x, o.y}, Pt{o.x + size.x, o.y + size.y}, Pt{o.x, o.y + size.y}})
                        list->PathLineTo(to_imgui(paper_to_screen(f.map, page_h, c)));
                    done(true);
                    at += 2;
                    break;
                }
            }
        }
        done(false);
    };
    if (item.fill && item.fill->a > 0 && item.gradient) {
        const GradientFill fill = gradient_fill(f, *item.gradient, item.gradient_box);
        each_subpath([&](bool) { fill_path_gradient(list, fill); });
    } else if (item.fill && item.fill->a > 0) {
        each_subpath([&](bool) {
            if (list->_Path.Size >= 3) list->PathFillConcave(to_imgui(*item.fill));
            list->PathClear();
        });
    }
    if (item.stroke && item.stroke->width > 0 && item.stroke->color.a > 0 && item.stroke->dash != LineDash::Solid) {
        paint_dashes(f, item, page_h);
    } else if (item.stroke && item.stroke->width > 0 && item.stroke->color.a > 0) {
        const float w = drawn_width(item.stroke->width, f.zoom);
        each_subpath([&](bool closed) {
            if (list->_Path.Size >= 2) list->PathStroke(to_imgui(item.stroke->color), closed ? ImDrawFlags_Closed : 0, w);
            list->PathClear();
        });
    }
}

void paint_path_item(Frame& f, const PathItem& item, float page_h) {
    // A gradient fills the path; the outline goes over it the figure's way.
    if (item.gradient && item.fill) {
        PathItem fill = item;
        fill.stroke.reset();
        paint_path(f, fill, page_h);
        if (item.stroke) {
            PathItem outline = item;
            outline.fill.reset();
            outline.gradient = nullptr;
            paint_path_item(f, outline, page_h);
        }
        return;
    }
    // A dashed outline of a figure: the figure's fill, then the dashes cut
    // from its path.
    if (item.figure != Figure::Path && item.stroke && item.stroke->dash != LineDash::Solid) {
        PathItem fill = item;
        fill.stroke.reset();
        paint_path_item(f, fill, page_h);
        if (item.stroke->width > 0 && item.stroke->color.a > 0) paint_dashes(f, item, page_h);
        return;
    }
    const ScreenRect r = f.map.to_screen(item.rect);
    const Rgba none{0, 0, 0, 0};
    const Rgba fill = item.fill.value_or(none);
    switch (item.figure) {
        case Figure::Rect:
        case Figure::RoundRect: {
            const float rounding = item.figure == Figure::RoundRect ? std::max(0.0f, item.radius * f.zoom) : 0.0f;
            f.painter.fill_rect(r, fill, rounding);
            if (item.stroke)
                f.painter.stroke_rect(r, item.stroke->color, drawn_width(item.stroke->width, f.zoom), rounding);
            return;
        }
        case Figure::Ellipse: {
            const Vec2 c = r.center();
            const float rx = r.width() * 0.5f, ry = r.height() * 0.5f;
            const Stroke* st = item.stroke ? &*item.stroke : nullptr;
            if (ellipse_is_circle(rx, ry)) {
                f.painter.fill_circle(c, rx, fill);
                if (st) f.painter.stroke_circle(c, rx, st->color, drawn_width(st->width, f.zoom));
            } else {
                const auto pts = ellipse_polygon(c, rx, ry);
                f.painter.fill_polygon(pts, fill);
                if (st) f.painter.stroke_polygon(pts, st->color, drawn_width(st->width, f.zoom));
            }
            return;
        }
        case Figure::Segment: {
            const Stroke st = item.stroke.value_or(Stroke{});
            const auto seg = line_segment(r, item.dir);
            f.painter.round_capped_line(seg[0], seg[1], st.color, drawn_width(st.width, f.zoom));
            return;
        }
        case Figure::Path:
            paint_path(f, item, page_h);
            return;
    }
}

void paint_picture(Frame& f, const ImageItem& p) {
    const ScreenRect r = f.map.to_screen(p.rect);
    if (GpuTexture* tex = picture_texture(f.caches, f.doc, *p.key)) {
        const std::uint8_t a = picture_tint_alpha(p.opacity);
        if (p.clip) {
            const Vec2 uv0{p.crop.x, p.crop.y}, uv1{p.crop.x + p.crop.w, p.crop.y + p.crop.h};
            f.painter.image(tex->ref(), r, Rgba{255, 255, 255, a}, uv0, uv1, p.mask, picture_corner_radius(p.rect) * f.zoom);
        } else {
            f.painter.image(tex->ref(), r, Rgba{255, 255, 255, a});
        }
        return;
    }
    if (picture_undecodable(f.caches, f.doc, *p.key)) {
        // A broken picture: a grey box with a cross, never "loading".
        f.painter.fill_rect(r, kBrokenPictureFill);
        const float w = std::max(1.0f, f.zoom);
        f.painter.stroke_rect(r, kBrokenPictureLine, w);
        f.painter.line(r.min, r.max, kBrokenPictureLine, w);
        f.painter.line(Vec2{r.max.x, r.min.y}, Vec2{r.min.x, r.max.y}, kBrokenPictureLine, w);
        return;
    }
    f.painter.fill_rect(r, kMissingPictureFill);
    ImFont* font = ImGui::GetFont();
    const float size = 14.0f * f.zoom;
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, kMissingPictureText);
    const Vec2 c = r.center();
    f.painter.text(font, size, Vec2{c.x - extent.x * 0.5f, c.y - extent.y * 0.5f}, kMissingPictureLabel,
                   kMissingPictureText);
}

// Text that runs past its box: a red "+" in a small box at its lower right
// corner, and a red frame just outside the box while it is selected (the
// selection's own outline lies on the box's edge).
constexpr Rgba kOverset{220, 30, 30, 255};

void paint_overset_marker(Painter& p, const ScreenRect& r, bool selected) {
    const float s = 9.0f, x1 = std::max(r.min.x, r.max.x), y1 = std::max(r.min.y, r.max.y);
    const ScreenRect mark{{x1 - s, y1 - s}, {x1, y1}};
    p.fill_rect(mark, kWhite);
    p.outline_rect(mark, kOverset, 1.0f);
    p.line(Vec2{x1 - s * 0.5f, y1 - s + 2.0f}, Vec2{x1 - s * 0.5f, y1 - 2.0f}, kOverset, 1.5f);
    p.line(Vec2{x1 - s + 2.0f, y1 - s * 0.5f}, Vec2{x1 - 2.0f, y1 - s * 0.5f}, kOverset, 1.5f);
    if (selected) p.outline_rect(ScreenRect{{r.min.x - 3.0f, r.min.y - 3.0f}, {r.max.x + 3.0f, r.max.y + 3.0f}}, kOverset, 1.5f);
}

// The vertices drawn since `from` through the object's matrix, taken to
// screen space: screen ← paper ← matrix ← paper ← screen.
void turn_vertices(Frame& f, const Matrix& m, float page_h, int from) {
    ImDrawList* list = f.painter.list();
    const float z = f.zoom;
    const Vec2 o = f.map.to_screen(Vec2{0, page_h});  // the paper origin on screen
    for (int i = from; i < list->VtxBuffer.Size; ++i) {
        ImVec2& v = list->VtxBuffer[i].pos;
        const Pt paper{(v.x - o.x) / z, (o.y - v.y) / z};
        const Pt q = m.apply(paper);
        v = ImVec2(o.x + q.x * z, o.y - q.y * z);
    }
}

// The items of one object, before its matrix.
void paint_items(Frame& f, const Obj& obj, float page_h, const ObjectDrawing& drawing) {
    // Turned, a glyph outside the area may turn into it: none is skipped.
    const ScreenRect clip = drawing.matrix.identity() ? f.area : ScreenRect{{-FLT_MAX, -FLT_MAX}, {FLT_MAX, FLT_MAX}};
    for (const DrawItem& item : drawing.items) {
        if (const auto* p = std::get_if<PathItem>(&item.what)) {
            paint_path_item(f, *p, page_h);
        } else if (const auto* g = std::get_if<GlyphsItem>(&item.what)) {
            if (!g->box->outline.empty() || g->box->shadow)
                draw_text_effects(f.painter, f.host, *g, f.map.to_screen(g->frame).min, f.zoom, clip);
            draw_text_layout(f.painter, f.host, g->layout, f.map.to_screen(g->frame).min, f.zoom, g->colour, clip);
            if (g->layout.overset)
                paint_overset_marker(f.painter, f.map.to_screen(g->frame), f.selection && is_selected(*f.selection, obj.id));
        } else if (const auto* im = std::get_if<ImageItem>(&item.what)) {
            paint_picture(f, *im);
        }
    }
}

// One object's draw items, then turned with it.
void paint_drawing(Frame& f, const Obj& obj, float page_h, const ObjectDrawing& drawing) {
    const int first_vertex = f.painter.list()->VtxBuffer.Size;
    paint_items(f, obj, page_h, drawing);
    if (!drawing.matrix.identity()) turn_vertices(f, drawing.matrix, page_h, first_vertex);
}

// One object through its draw items. The box edited in place draws its
// frame from the list and its text through the editor.
void paint_object(Frame& f, const Obj& obj, float page_h, const TextLayouter& layouter, ObjectDrawing& drawing) {
    const FontRegistry* fonts = f.fonts;
    const bool edited = f.edit && f.edit->id == obj.id && f.edit_map;
    static const TextLayouter frame_only;
    paint_object(obj, page_h, edited ? frame_only : layouter, drawing, false);
    const int first_vertex = f.painter.list()->VtxBuffer.Size;
    paint_items(f, obj, page_h, drawing);
    if (edited && fonts) {
        const TextBox& box = std::get<TextBox>(obj.kind);
        // What the worker is asked to load for: the characters shown.
        TextBox shown = box;
        shown.text += f.edit->preedit;
        FaceAccess access = frame_face_access(f.caches.faces, f.host, *fonts, shown, f.faces_inline);
        const ScreenRect clip = drawing.matrix.identity() ? f.area : ScreenRect{{-FLT_MAX, -FLT_MAX}, {FLT_MAX, FLT_MAX}};
        *f.edit_map = paint_edited_text(f.painter, f.host, box, obj.rect, f.map.to_screen(obj.rect), f.zoom, *f.edit,
                                        access, clip);
        if (access.pending) want_faces(f.caches.faces, f.host, shown, obj.rect, *fonts);
    }
    if (!drawing.matrix.identity()) turn_vertices(f, drawing.matrix, page_h, first_vertex);
}

// Every object that can show in the canvas area, bottom-most first: those
// outside it cost nothing, and the others' items come from the cache unless
// they changed. The box edited in place is made afresh each frame.
void paint_objects(Frame& f, const Page& page, const TextLayouter& layouter) {
    DrawingCache& cache = *f.drawings;
    begin_drawings(cache, f.caches.faces.loads, f.fonts, f.faces_inline);
    ObjectDrawing edited;
    std::size_t drawn = 0;
    auto one = [&](const Obj& obj) {
        ++drawn;
        if (f.edit && f.edit->id == obj.id && f.edit_map) {
            paint_object(f, obj, page.h, layouter, edited);
            return;
        }
        if (obj.hidden || !may_be_visible(obj, f.map, f.area)) return;
        const CachedDrawing& c = drawing_of(cache, obj, page.h, layouter);
        if (reach_visible(obj, c.reach, f.map, f.area)) paint_drawing(f, c.obj, page.h, c.drawing);
    };
    // A group is drawn as its children where they show on the page.
    std::vector<Obj> leaves;
    for (const Obj& obj : page.objs) {
        if (obj.hidden) continue;
        if (!is_group(obj)) {
            one(obj);
            continue;
        }
        leaves.clear();
        append_leaves(obj, leaves);
        for (const Obj& leaf : leaves) one(leaf);
    }
    end_drawings(cache, drawn);
}

void paint_selection(Frame& f, const ScreenRect& r) {
    f.painter.outline_rect(r, kSelection, 1.5f);
    const float half = HANDLE_SIZE * 0.5f;
    const Vec2 top{r.center().x, r.min.y}, knob = rotation_handle_point(r);
    f.painter.line(top, Vec2{knob.x, knob.y + half}, kSelection, 1.0f);
    f.painter.fill_circle(knob, half, kHandleFill, false);
    f.painter.stroke_circle(knob, half, kSelection, 1.0f, false);
    for (Vec2 p : handle_points(r)) {
        const ScreenRect h{{p.x - half, p.y - half}, {p.x + half, p.y + half}};
        f.painter.fill_rect(h, kHandleFill, 1.0f);
        f.painter.outline_rect(h, kSelection, 1.0f, 1.0f);
    }
}

// The selected objects of this page, in page order.
std::vector<const Obj*> selected_on(const Page& page, const Selection& selection) {
    std::vector<const Obj*> out;
    if (selection.empty()) return out;
    for (const Obj& o : page.objs)
        if (is_selected(selection, o.id)) out.push_back(&o);
    return out;
}

// The bounds of the selection on the page, each object turned.
std::optional<R> selection_bounds(const Page& page, const Selection& selection) {
    std::vector<R> rects;
    for (const Obj* o : selected_on(page, selection)) rects.push_back(turned_bounds(*o));
    return bounds_of(rects);
}

// The one selected object, if the selection is one object of this page.
const Obj* single_selected(const Page& page, const Selection& selection) {
    if (selection.size() != 1) return nullptr;
    const auto at = find_object(page, selection[0]);
    return at ? &page.objs[*at] : nullptr;
}

// One object: its outline and handles, turned with it. Several: a thin
// outline each, and the handles on their common bounds.
void paint_selections(Frame& f, const Page& page, const Selection& selection) {
    const auto objs = selected_on(page, selection);
    // A child chosen inside a group: its outline where it shows, and a thin
    // one around the outermost group.
    if (objs.empty() && selection.size() == 1) {
        const std::vector<const Obj*> nesting = nesting_of(page, selection[0]);
        const std::optional<Obj> shown = shown_object(page, selection[0]);
        if (nesting.size() < 2 || !shown) return;
        for (const Obj* o : {nesting[0], &*shown}) {
            const int from = f.painter.list()->VtxBuffer.Size;
            f.painter.outline_rect(f.map.to_screen(o->rect), kSelection, o == nesting[0] ? 1.0f : 2.0f);
            if (o->rotation != 0.0f) turn_vertices(f, turning(o->rect, o->rotation, page.h), page.h, from);
        }
        return;
    }
    if (objs.size() == 1) {
        const int from = f.painter.list()->VtxBuffer.Size;
        paint_selection(f, f.map.to_screen(objs[0]->rect));
        paint_tail_handle(f.painter, f.map, *objs[0]);
        if (objs[0]->rotation != 0.0f)
            turn_vertices(f, turning(objs[0]->rect, objs[0]->rotation, page.h), page.h, from);
    } else if (objs.size() > 1) {
        for (const Obj* o : objs) {
            const int from = f.painter.list()->VtxBuffer.Size;
            f.painter.outline_rect(f.map.to_screen(o->rect), kSelection, 1.0f);
            if (o->rotation != 0.0f) turn_vertices(f, turning(o->rect, o->rotation, page.h), page.h, from);
        }
        paint_selection(f, f.map.to_screen(*selection_bounds(page, selection)));
    }
}

void paint_page(Frame& f, const Page& page, const Selection& selection, Snap snap) {
    Painter& p = f.painter;
    p.fill_rect(f.area, kCanvasBackground);
    const ScreenRect pr = f.map.page_rect();
    p.fill_rect(ScreenRect{{pr.min.x + 4, pr.min.y + 4}, {pr.max.x + 4, pr.max.y + 4}}, kPageShadow, 2.0f);
    // The paper and what is on it are proofed; the canvas's own marks
    // (grid, border, selection) keep their colours.
    const PaintMark paper = paint_mark(f);
    if (const auto* c = std::get_if<BgColor>(&page.bg); c && c->gradient) {
        p.fill_rect(pr, kWhite);
        ImDrawList* list = p.list();
        for (Vec2 corner : {pr.min, Vec2{pr.max.x, pr.min.y}, pr.max, Vec2{pr.min.x, pr.max.y}})
            list->PathLineTo(to_imgui(corner));
        const R box{0, 0, page.w, page.h};
        fill_path_gradient(list, gradient_fill(f, *c->gradient, box));
    } else if (c) {
        p.fill_rect(pr, c->color);
    } else {
        p.fill_rect(pr, kWhite);
    }
    if (const auto* pdf = std::get_if<BgPdfPage>(&page.bg); pdf && f.doc.base_pdf) {
        if (GpuTexture* tex = page_texture(f.caches, f.doc, pdf->index, f.zoom, Vec2{page.w, page.h}))
            p.image(tex->ref(), pr, kWhite);
    }
    proof_since(f, paper);
    paint_grid(f, page, snap);
    p.outline_rect(pr, kPageBorder, 1.0f);
    make_picture_textures(f.caches, f.doc);
    // The font folders are scanned off the UI thread; until they are known
    // a box shows its frame only.
    TextLayouter layouter;
    if (f.fonts)
        layouter = [&f](const TextBox& box, const R& frame) {
            FaceAccess access = frame_face_access(f.caches.faces, f.host, *f.fonts, box, f.faces_inline);
            TextLayout layout = layout_text_box(box, frame, access);
            if (layout.faces_pending) want_faces(f.caches.faces, f.host, box, frame, *f.fonts);
            return layout;
        };
    const PaintMark objects = paint_mark(f);
    paint_objects(f, page, layouter);
    proof_since(f, objects);
    paint_selections(f, page, selection);
}

}  // namespace

namespace {

// The objects under `p` as they show on the page: the topmost object of the
// page, and inside a group the topmost child under it, down to an object
// that is not a group.
std::vector<Obj> chain_under(const Page& page, const PageMapping& map, Vec2 p) {
    std::vector<Obj> chain;
    const auto hit = hit_test(page, map, p);
    if (!hit) return chain;
    chain.push_back(page.objs[*hit]);
    while (is_group(chain.back())) {
        const Obj group = chain.back();
        const auto& kids = std::get<Group>(group.kind).objs;
        std::optional<Obj> inner;
        for (auto it = kids.rbegin(); it != kids.rend() && !inner; ++it)
            if (Obj c = placed_child(group, *it); object_holds(c, map, p)) inner = std::move(c);
        if (!inner) break;
        chain.push_back(std::move(*inner));
    }
    return chain;
}

// The mouse on text edited in place: a press in the box places the caret
// (Shift extends the selection) and a drag selects; a press elsewhere ends
// editing and goes on as any press on the page. A double click on a text
// box that is not locked starts editing it there. True when the press was
// the editor's.
bool edit_press(const Page& page, const PageMapping& map, Selection& selection, CanvasView& view,
                const FontRegistry* fonts, const CaretMap& edit_map, bool pressed, std::optional<Vec2> pointer) {
    TextEdit& edit = view.edit;
    const ImGuiIO& io = ImGui::GetIO();
    // The pointer in the box's own frame, turned back with it.
    auto hit_in = [&](const Obj& o, const CaretMap& m) {
        const ScreenRect r = map.to_screen(o.rect);
        const Vec2 p = turn_about(*pointer, r.center(), -o.rotation);
        return caret_hit(m, (p.x - r.min.x) / map.zoom, (p.y - r.min.y) / map.zoom);
    };
    if (editing(edit)) {
        // Where the box shows, inside groups too.
        const std::optional<Obj> shown = shown_object(page, edit.id);
        if (!shown) return false;
        const Obj& obj = *shown;
        if (pressed && pointer && object_holds(obj, map, *pointer)) {
            place_caret(edit, hit_in(obj, edit_map), io.KeyShift);
            edit.selecting = true;
            return true;
        }
        if (pressed) {
            edit = TextEdit{};
            return false;
        }
        if (edit.selecting) {
            if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && pointer) place_caret(edit, hit_in(obj, edit_map), true);
            else edit.selecting = false;
        }
        return false;
    }
    if (!pressed || !pointer || !ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) || io.KeyShift || io.KeyCtrl)
        return false;
    const std::vector<Obj> chain = chain_under(page, map, *pointer);
    if (chain.empty()) return false;
    // Into a group: the child under the pointer one level below what is
    // selected (the outermost group's child when that is the group or
    // nothing of it); the innermost stays chosen.
    std::size_t pick = 0;
    if (chain.size() > 1) {
        pick = 1;
        for (std::size_t i = 0; i < chain.size(); ++i)
            if (selection.size() == 1 && selection[0] == chain[i].id) pick = std::min(i + 1, chain.size() - 1);
    }
    const Obj& obj = chain[pick];
    const auto* box = std::get_if<TextBox>(&obj.kind);
    if (!box || obj.lock == LockState::Locked) {
        if (pick == 0) return false;
        selection = {obj.id};
        return true;
    }
    edit = TextEdit{};
    edit.id = obj.id;
    selection = {obj.id};
    if (fonts) {
        FaceAccess access{*fonts, !view.load_faces_inline};
        place_caret(edit, hit_in(obj, edit_caret_map(*box, obj.rect, edit, access)), false);
    } else {
        edit.caret = edit.anchor = box->text.size();
    }
    return true;
}

}  // namespace

bool show_canvas(Document& doc, std::size_t current_page, Selection& selection,
                 CanvasView& view, const FontRegistry* fonts) {
    return show_canvas(doc, current_page, selection, view, fonts, nullptr);
}

std::optional<std::size_t> page_guide_at(const Page& page, const CanvasView& view, Vec2 p) {
    if (view.guides_locked) return std::nullopt;
    const Vec2 centre{view.area_origin.x + view.area_size.x * 0.5f, view.area_origin.y + view.area_size.y * 0.5f};
    const PageMapping map{centre, view.pan, Vec2{page.w, page.h}, view.zoom};
    if (const auto hit = hit_test(page, map, p); hit && page.objs[*hit].lock != LockState::Locked) return std::nullopt;
    return pick_page_guide(page, map, p, GUIDE_PICK_DISTANCE);
}

namespace {

// The canvas region of one frame: all the space left, sensing both buttons
// (the middle one pans); no keyboard navigation, or Space would press it.
struct Region {
    ScreenRect area;
    Vec2 centre;
    bool hovered = false;
    bool pressed_here = false;
    CanvasLayout layout;  // the page area is `area`; rulers and scrollbars around it
};

Region canvas_region(const CanvasView& view) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 whole_min = ImGui::GetCursorScreenPos();
    const ScreenRect whole{to_vec(whole_min), Vec2{whole_min.x + std::max(avail.x, 1.0f), whole_min.y + std::max(avail.y, 1.0f)}};
    const float ruler = std::round(ImGui::GetFontSize() * 1.25f);
    const CanvasLayout layout = canvas_layout(whole, view.rulers, view.scrollbars, ruler, ImGui::GetStyle().ScrollbarSize);
    const ImVec2 origin(layout.canvas.min.x, layout.canvas.min.y);
    const ImVec2 size(layout.canvas.width(), layout.canvas.height());
    ImGui::SetCursorScreenPos(origin);
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    ImGui::InvisibleButton("##canvas", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle);
    ImGui::PopItemFlag();
    // The wheel zooms; the window must not scroll with it.
    ImGui::SetItemKeyOwner(ImGuiKey_MouseWheelY);
    Region r;
    r.hovered = ImGui::IsItemHovered();
    r.pressed_here = ImGui::IsItemActivated() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    r.area = layout.canvas;
    r.centre = r.area.center();
    r.layout = layout;
    return r;
}

// Before painting: editing that ended, a fit that waited for the panels,
// then zoom about the pointer and pan.
void update_view(const Page& page, const Selection& selection, CanvasView& view, const Region& region,
                 std::optional<Vec2> pointer, bool primary_held) {
    const ScreenRect& area = region.area;
    const Vec2 centre = region.centre;
    const bool hovered = region.hovered;
    // Editing ends when its box is gone, locked, no text box any more or not
    // the selection, and when a field elsewhere takes the keyboard. Buttons
    // (zoom, bold) leave it going.
    if (editing(view.edit)) {
        const Obj* edited = find_nested(page, view.edit.id);
        const TextBox* box = edited ? std::get_if<TextBox>(&edited->kind) : nullptr;
        const ImGuiID active = ImGui::GetActiveID();
        const bool field_elsewhere = active != 0 && active != ImGui::GetItemID() && ImGui::GetInputTextState(active) &&
                                     !view.edit.panel_styling;
        if (!box || edited->lock == LockState::Locked || selection != Selection{view.edit.id} || field_elsewhere)
            view.edit = TextEdit{};
        else
            clamp_edit(view.edit, box->text);
    }
    // The panels around settle their sizes over the first frames: a fit
    // waits for an area the same as in the frame before.
    const Vec2 area_size{area.width(), area.height()};
    const bool settled = area_size == view.area_size;
    view.area_size = area_size;
    view.area_origin = area.min;
    if (view.fit != FitRequest::None && settled) {
        view.zoom = fit_zoom(area_size, Vec2{page.w, page.h});
        view.pan = Vec2{};
        view.fit = FitRequest::None;
    }

    const ImGuiIO& io = ImGui::GetIO();
    // Zoom about the pointer, then pan.
    if (hovered && io.MouseWheel != 0.0f) {
        const ZoomResult z = zoom_step(view.zoom, view.pan, centre, pointer.value_or(centre), io.MouseWheel);
        view.zoom = z.zoom;
        view.pan = z.pan;
    }
    const bool pan_active = hovered && (ImGui::IsMouseDown(ImGuiMouseButton_Middle) ||
                                        (ImGui::IsKeyDown(ImGuiKey_Space) && primary_held));
    // A pan takes over whatever the press was doing; when it ends, the
    // press (if the button is still down) does nothing more. A thumb held
    // goes on off the canvas too, up to the release.
    if (auto* pan = std::get_if<gesture::Pan>(&view.gesture)) {
        if (pan->by_hand ? !pan_active : !primary_held) view.gesture = gesture::Idle{};
        else if (pointer)
            view.pan = Vec2{pan->start_offset.x +
                                std::clamp(pointer->x - pan->start_pointer.x, pan->way_min.x, pan->way_max.x) * pan->factor.x,
                            pan->start_offset.y +
                                std::clamp(pointer->y - pan->start_pointer.y, pan->way_min.y, pan->way_max.y) * pan->factor.y};
    } else if (pan_active && !doing<gesture::GuideDrag>(view)) {
        view.guides.clear();
        view.gesture = gesture::Pan{pointer.value_or(centre), view.pan};
    }
}

// The page, its objects, the guides and the band; gives the caret map the
// box edited in place was drawn with.
CaretMap paint_canvas(const Document& doc, const Page& page, const Selection& selection, CanvasView& view,
                      const FontRegistry* fonts, const ScreenRect& area, const PageMapping& map, Snap snap_rule,
                      PaintRecord* record) {
    std::shared_ptr<CanvasHost> host = canvas_host();
    host->collect();
    if (!view.textures) view.textures = std::make_shared<TextureCaches>();
    if (!view.drawings) view.drawings = std::make_shared<DrawingCache>();
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect(ImVec2(area.min.x, area.min.y), ImVec2(area.max.x, area.max.y), true);
    Painter painter(list, record);
    CaretMap edit_map;
    take_face_loads(view.textures->faces, *host);
    view.textures->proof = view.cmyk_preview;
    Frame frame{painter, *host, *view.textures, doc, map, area, view.zoom,
                fonts, view.load_faces_inline, &view.edit, &edit_map, &selection, view.drawings.get(),
                view.cmyk_preview.get()};
    paint_page(frame, page, selection, snap_rule);
    for (const Guide& g : view.guides) {
        const Vec2 at = map.to_screen(Vec2{g.at, g.at});
        if (g.vertical) painter.line(Vec2{at.x, area.min.y}, Vec2{at.x, area.max.y}, kGuide, 1.0f);
        else painter.line(Vec2{area.min.x, at.y}, Vec2{area.max.x, at.y}, kGuide, 1.0f);
    }
    if (const auto* b = std::get_if<gesture::Band>(&view.gesture)) {
        const ScreenRect band{{std::min(b->from.x, b->to.x), std::min(b->from.y, b->to.y)},
                              {std::max(b->from.x, b->to.x), std::max(b->from.y, b->to.y)}};
        painter.fill_rect(band, kBandFill);
        painter.outline_rect(band, kSelection, 1.0f);
    }
    list->PopClipRect();
    return edit_map;
}

// The selection's rectangles when a move or resize begins.
DragStart drag_start(const Page& page, const Selection& selection, Vec2 pointer) {
    DragStart start;
    start.pointer = pointer;
    for (const Obj* o : selected_on(page, selection))
        if (o->lock != LockState::Locked) {
            start.rects.emplace_back(o->id, o->rect);
            if (is_group(*o)) start.groups.push_back(*o);
        }
    start.bounds = selection_bounds(page, selection).value_or(R{});
    return start;
}

// Whether a resize from `handle` keeps the proportions: a corner of a
// selection that holds a picture, unless Shift frees them.
bool keeps_proportions(const Page& page, const DragStart& start, std::uint8_t handle, bool shift) {
    if (shift || !is_corner_handle(handle)) return false;
    for (const auto& [id, rect] : start.rects)
        if (auto at = find_object(page, id); at && std::holds_alternative<Picture>(page.objs[*at].kind)) return true;
    return false;
}

// Gives a dragged object its rectangle of this frame: a group from its
// state when the drag began, moved or with its children scaled.
void place_object(Obj& o, const DragStart& start, const R& next) {
    if (!is_group(o)) {
        o.rect = next;
        return;
    }
    for (const Obj& was : start.groups) {
        if (was.id != o.id) continue;
        o = was;
        if (next.w == was.rect.w && next.h == was.rect.h) move_object(o, next.x - was.rect.x, next.y - was.rect.y);
        else set_object_rect(o, next);
        return;
    }
    set_object_rect(o, next);
}

// The rectangles of a move or resize in progress, from where they began:
// `to` is the new bounds of the selection (each object turned).
bool place_dragged(Page& page, const Selection& selection, const DragStart& start, const R& to, bool moving) {
    bool changed = false;
    for (const auto& [id, rect] : start.rects) {
        auto at = find_object(page, id);
        if (!at) continue;
        Obj& o = page.objs[*at];
        R next;
        if (start.rects.size() == 1 && selection.size() == 1 && o.rotation == 0.0f) {
            next = to;  // one object keeps exactly the rectangle computed for it
        } else if (moving) {
            next = R{rect.x + (to.x - start.bounds.x), rect.y + (to.y - start.bounds.y), rect.w, rect.h};
        } else {
            next = scale_into(rect, start.bounds, to);
        }
        if (!(next == o.rect)) {
            place_object(o, start, next);
            changed = true;
        }
    }
    return changed;
}

// The gesture a drag begins at `p`: a handle of the selection resizes it,
// its body (or another object, picked first) moves it, the empty page
// draws a band.
Gesture begin_drag(Page& page, Selection& selection, const PageMapping& map, Vec2 p, bool adding, bool crop_key,
                   bool guides_locked) {
    // The handles of one object stand in its turned frame; those of several
    // on their common bounds.
    const Obj* one = single_selected(page, selection);
    std::optional<ScreenRect> frame;
    Vec2 local = p;
    if (one) {
        frame = map.to_screen(one->rect);
        local = turn_about(p, frame->center(), -one->rotation);
    } else if (const std::optional<R> bounds = selection_bounds(page, selection)) {
        frame = map.to_screen(*bounds);
    }
    if (one && on_tail_handle(map, *one, local)) return gesture::Tail{one->id};
    if (frame && on_rotation_handle(*frame, local)) {
        gesture::Rotate turn;
        turn.start = drag_start(page, selection, p);
        const R& b = one ? one->rect : turn.start.bounds;
        turn.centre = Vec2{b.x + b.w / 2, b.y + b.h / 2};
        turn.start_angle = angle_about(map.to_page(p), turn.centre);
        for (const auto& [id, rect] : turn.start.rects)
            turn.rotations.push_back(page.objs[*find_object(page, id)].rotation);
        return turn;
    }
    if (frame)
        if (std::optional<std::uint8_t> handle = pick_handle(*frame, local)) {
            // Ctrl on a picture's side crops it.
            if (crop_key && one)
                if (std::optional<gesture::Crop> crop = begin_crop(*one, *handle, p)) return *crop;
            return gesture::Resize{*handle, drag_start(page, selection, p)};
        }
    const auto hit = hit_test(page, map, p);
    // A ruler guide where no object but a locked one (a background) lies.
    if (!guides_locked && (!hit || page.objs[*hit].lock == LockState::Locked))
        if (const auto g = pick_page_guide(page, map, p, GUIDE_PICK_DISTANCE))
            return gesture::GuideDrag{page.guides[*g].vertical, *g};
    if (hit) {
        const std::uint64_t id = page.objs[*hit].id;
        // A body of the selection moves all of it; another object is
        // picked first (alone, or added with Shift or Ctrl).
        if (!is_selected(selection, id)) {
            if (!adding) selection.clear();
            selection.push_back(id);
        }
        return gesture::Move{drag_start(page, selection, p)};
    }
    gesture::Band band{p, p, adding ? selection : Selection{}};
    selection = band.base;
    return band;
}

// The selection turned about the gesture's centre by what the pointer
// turned; Shift puts one object's rotation on 15° steps (several: the
// amount turned).
bool turn_selection(Page& page, const gesture::Rotate& turn, Vec2 pointer_page, bool shift) {
    constexpr float kStep = 15.0f;
    float by = angle_about(pointer_page, turn.centre) - turn.start_angle;
    const bool one = turn.start.rects.size() == 1;
    if (shift && !one) by = std::round(by / kStep) * kStep;
    bool changed = false;
    for (std::size_t i = 0; i < turn.start.rects.size(); ++i) {
        const auto& [id, rect] = turn.start.rects[i];
        const auto at = find_object(page, id);
        if (!at) continue;
        Obj& o = page.objs[*at];
        const float rotation = turned_rotation(turn.rotations[i], by, shift && one ? kStep : 0.0f);
        R next = rect;
        if (!one) {
            // Its centre goes round the selection's centre.
            const Vec2 c{rect.x + rect.w / 2, rect.y + rect.h / 2};
            const Vec2 moved = turn_about(c, turn.centre, rotation - turn.rotations[i]);
            next.x = moved.x - rect.w / 2;
            next.y = moved.y - rect.h / 2;
        }
        if (o.rotation != rotation || !(o.rect == next)) {
            o.rotation = rotation;
            move_object(o, next.x - o.rect.x, next.y - o.rect.y);  // a group's children with it
            changed = true;
        }
    }
    return changed;
}

// After painting, what the primary button did this frame to the page's
// objects: select, move, resize, or draw a band. True when an object moved
// or resized.
bool handle_pointer(Page& page, Selection& selection, CanvasView& view, const FontRegistry* fonts,
                    const PageMapping& map, Snap snap_rule, float margin, const CaretMap& edit_map, bool pressed_here,
                    std::optional<Vec2> pointer, bool primary_held) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool press_taken = edit_press(page, map, selection, view, fonts, edit_map, pressed_here, pointer);
    if (doing<gesture::Pan>(view)) return false;
    // A guide follows the pointer in canvas_edges; the release ends it.
    if (doing<gesture::GuideDrag>(view)) {
        if (!primary_held) view.gesture = gesture::Idle{};
        return false;
    }
    if (pressed_here && !press_taken) view.gesture = gesture::Pressed{};
    // Shift or Ctrl adds to the selection and takes away from it; Alt held
    // while dragging turns snapping off.
    const bool adding = io.KeyShift || io.KeyCtrl;
    const Snap snap_now = io.KeyAlt ? Snap{false, 0} : snap_rule;
    if (doing<gesture::Idle>(view)) return false;

    // The release ends any gesture; one that never became a drag is a click.
    if (!primary_held) {
        if (doing<gesture::Pressed>(view) && pointer) {
            const auto hit = hit_test(page, map, *pointer);
            if (hit && adding) {
                const std::uint64_t id = page.objs[*hit].id;
                if (is_selected(selection, id)) std::erase(selection, id);
                else selection.push_back(id);
            } else if (hit) {
                // A click on the child chosen inside a group keeps it, so a
                // double click there goes one level deeper.
                const std::optional<Obj> chosen =
                    selection.size() == 1 && !find_object(page, selection[0]) ? shown_object(page, selection[0])
                                                                               : std::nullopt;
                if (!chosen || !object_holds(*chosen, map, *pointer)) selection = {page.objs[*hit].id};
            } else if (!adding) {
                selection.clear();
            }
        }
        view.gesture = gesture::Idle{};
        view.guides.clear();
        return false;
    }
    if (!ImGui::IsMouseDragging(ImGuiMouseButton_Left)) return false;
    if (doing<gesture::Pressed>(view)) {
        // Where the press began, not where the pointer is now.
        view.guides.clear();
        view.gesture = begin_drag(page, selection, map, to_vec(io.MouseClickedPos[ImGuiMouseButton_Left]), adding,
                                  io.KeyCtrl, view.guides_locked);
    }
    if (!pointer) return false;
    if (auto* band = std::get_if<gesture::Band>(&view.gesture)) {
        band->to = *pointer;
        const ScreenRect r{{std::min(band->from.x, pointer->x), std::min(band->from.y, pointer->y)},
                           {std::max(band->from.x, pointer->x), std::max(band->from.y, pointer->y)}};
        selection = band->base;
        for (const Obj& o : page.objs) {
            if (o.hidden) continue;
            const ScreenRect s = map.to_screen(turned_bounds(o));
            if (r.contains(s.min) && r.contains(s.max) && !is_selected(selection, o.id)) selection.push_back(o.id);
        }
        return false;
    }
    if (auto* move = std::get_if<gesture::Move>(&view.gesture)) {
        if (move->start.rects.empty()) return false;
        const Vec2 d{(pointer->x - move->start.pointer.x) / view.zoom, (pointer->y - move->start.pointer.y) / view.zoom};
        R to;
        if (io.KeyAlt) {
            to = move_rect(move->start.bounds, d, snap_now);
            view.guides.clear();
        } else {
            to = snap_move(move->start.bounds, d, snap_now, snap_targets(page, selection, margin),
                           GUIDE_SNAP_DISTANCE / view.zoom, &view.guides);
        }
        return place_dragged(page, selection, move->start, to, true);
    }
    if (auto* resize = std::get_if<gesture::Resize>(&view.gesture)) {
        if (resize->start.rects.empty()) return false;
        const Vec2 d{(pointer->x - resize->start.pointer.x) / view.zoom,
                     (pointer->y - resize->start.pointer.y) / view.zoom};
        const bool keep = keeps_proportions(page, resize->start, resize->handle, io.KeyShift);
        // One turned object resizes in its own frame.
        if (const Obj* one = single_selected(page, selection); one && one->rotation != 0.0f &&
                                                                 resize->start.rects.size() == 1) {
            const std::optional<R> to =
                resize_turned(resize->start.rects[0].second, one->rotation, resize->handle, d, keep);
            if (!to || *to == one->rect) return false;
            place_object(page.objs[*find_object(page, one->id)], resize->start, *to);
            return true;
        }
        const std::optional<R> to = keep ? resize_keeping_proportions(resize->start.bounds, resize->handle, d, snap_now)
                                         : resize_rect(resize->start.bounds, resize->handle, d, snap_now);
        return to && place_dragged(page, selection, resize->start, *to, false);
    }
    if (const auto* tail = std::get_if<gesture::Tail>(&view.gesture)) return drag_tail(page, tail->id, map, *pointer);
    if (const auto* crop = std::get_if<gesture::Crop>(&view.gesture))
        return drag_crop(page, *crop,
                         Vec2{(pointer->x - crop->pointer.x) / view.zoom, (pointer->y - crop->pointer.y) / view.zoom});
    if (auto* turn = std::get_if<gesture::Rotate>(&view.gesture)) {
        if (turn->start.rects.empty()) return false;
        return turn_selection(page, *turn, map.to_page(*pointer), io.KeyShift);
    }
    return false;
}

}  // namespace

bool show_canvas(Document& doc, std::size_t current_page, Selection& selection,
                 CanvasView& view, const FontRegistry* fonts, PaintRecord* record) {
    const Region region = canvas_region(view);

    // No page: nothing at all.
    if (current_page >= doc.pages.size()) {
        view.gesture = gesture::Idle{};
        view.pressing = false;
        view.edit = TextEdit{};
        return false;
    }
    Page& page = doc.pages[current_page];
    const ImGuiIO& io = ImGui::GetIO();
    const std::optional<Vec2> pointer =
        ImGui::IsMousePosValid() ? std::optional<Vec2>(to_vec(io.MousePos)) : std::nullopt;
    const bool primary_held = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    update_view(page, selection, view, region, pointer, primary_held);

    const PageMapping map{region.centre, view.pan, Vec2{page.w, page.h}, view.zoom};
    const Snap snap_rule{view.snap_to_grid, view.grid_size};
    const CaretMap edit_map = paint_canvas(doc, page, selection, view, fonts, region.area, map, snap_rule, record);
    Painter edge_painter(ImGui::GetWindowDrawList(), record);
    bool changed = canvas_edges(page, doc.margin, view, region.layout, map, pointer, primary_held, region.hovered, edge_painter,
                                view.ruler_menu);
    changed |= handle_pointer(page, selection, view, fonts, map, snap_rule, doc.margin, edit_map, region.pressed_here,
                              pointer, primary_held);
    view.pressing = !doing<gesture::Idle>(view) && !doing<gesture::Pan>(view);
    return changed;
}

}  // namespace hm
