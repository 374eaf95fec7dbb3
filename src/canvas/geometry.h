// The canvas's decisions as plain functions of their inputs: the page mapping,
// wheel zoom, hit testing, handles, snapping, moving and resizing, the grid,
// and the small drawing rules. No GUI header; the frame in canvas.cpp feeds
// them what the toolkit reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "canvas/view.h"
#include "model/document.h"

namespace hm {

// A screen rectangle with min top-left and max bottom-right.
struct ScreenRect {
    Vec2 min, max;
    bool contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
    Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

// screen = centre + pan + (p - page_size / 2) * zoom
struct PageMapping {
    Vec2 centre;     // of the canvas area
    Vec2 pan;
    Vec2 page_size;  // page points
    float zoom = 1.0f;

    Vec2 to_screen(Vec2 p) const {
        return {centre.x + pan.x + (p.x - page_size.x * 0.5f) * zoom,
                centre.y + pan.y + (p.y - page_size.y * 0.5f) * zoom};
    }
    Vec2 to_page(Vec2 s) const {
        return {(s.x - centre.x - pan.x) / zoom + page_size.x * 0.5f,
                (s.y - centre.y - pan.y) / zoom + page_size.y * 0.5f};
    }
    // The image of a page rectangle, corners ordered.
    ScreenRect to_screen(const R& r) const;
    ScreenRect page_rect() const { return to_screen(R{0, 0, page_size.x, page_size.y}); }
};

// ---- Zoom and pan -------------------------------------------------------------

inline constexpr float ZOOM_IN_STEP = 1.1f;
inline constexpr float ZOOM_OUT_STEP = 0.909f;

struct ZoomResult {
    float zoom;
    Vec2 pan;
};

// One wheel step (any non-zero delta; positive zooms in) about `anchor`, the
// pointer or else the canvas centre, so the page point under it stays put.
ZoomResult zoom_step(float zoom, Vec2 pan, Vec2 centre, Vec2 anchor, float wheel_delta);

// Room left around a fitted page, screen points.
inline constexpr float FIT_MARGIN = 20.0f;

// The zoom at which the whole page fits the canvas area with the margin,
// within the zoom limits (a small page grows to fill it).
float fit_zoom(Vec2 area_size, Vec2 page_size);

// A zoom typed as a percentage ("150", "150%", "１５０％", " 75 % "): the
// zoom, within the limits; none for anything but a number.
std::optional<float> parse_zoom_percent(std::string_view text);

// A new zoom about the canvas centre: the page point there stays there.
ZoomResult zoom_about_centre(float zoom, Vec2 pan, float new_zoom);

// One scrollbar: the view [view_min, view_max] within what can be scrolled
// over (the page, the view itself, and past each page edge as much as the
// page is longer than the view, up to half a view), screen points along one
// axis; the thumb as fractions of the track.
struct ScrollBar {
    float content = 0;  // length scrolled over, screen points
    float thumb_from = 0, thumb_to = 1;
};
ScrollBar scroll_bar(float view_min, float view_max, float page_min, float page_max);

// ---- Rulers ------------------------------------------------------------------

inline constexpr float MM_PT = 72.0f / 25.4f;
// The margin the window offers, at most; a file may hold more (MAX_MARGIN).
inline constexpr float MARGIN_MM_MAX = 100.0f;
// Labelled ticks stand at least this far apart on screen.
inline constexpr float RULER_LABEL_SPACING = 50.0f;
inline constexpr float RULER_TICK_SPACING = 12.0f;  // the small ticks, at least

struct RulerTick {
    float at = 0;  // page points from the page's top or left edge
    bool major = false;  // labelled, with the millimetres
    int mm = 0;
};
// The ticks of a millimetre ruler over the visible page range [lo, hi]
// at `zoom`: labels every 1, 2, 5, 10, 20, 50 … mm, whichever first stands
// RULER_LABEL_SPACING apart, and small ticks between (RULER_TICK_SPACING
// apart at least); none for a range or
// zoom that is not finite.
std::vector<RulerTick> ruler_ticks(float zoom, float lo, float hi);

// ---- Selection, handles, hit testing -----------------------------------------

inline constexpr float HANDLE_PICK_RADIUS = 6.0f;  // screen points
inline constexpr float HANDLE_SIZE = 7.0f;
inline constexpr float MIN_OBJECT_SIZE = 10.0f;  // page points

// Handle points in handle order: top-left, top-middle, top-right,
// right-middle, bottom-right, bottom-middle, bottom-left, left-middle.
std::array<Vec2, 8> handle_points(const ScreenRect& r);

// The first handle within the pick radius of p, in handle order.
std::optional<std::uint8_t> pick_handle(const ScreenRect& r, Vec2 p);

// p turned by `degrees` clockwise (y down, as on the page and the screen)
// about c.
Vec2 turn_about(Vec2 p, Vec2 c, float degrees);

// The rotation handle stands this far above the top edge's middle, in the
// selection's own (turned) frame.
inline constexpr float ROTATE_HANDLE_OFFSET = 22.0f;  // screen points
inline Vec2 rotation_handle_point(const ScreenRect& r) { return {r.center().x, r.min.y - ROTATE_HANDLE_OFFSET}; }
// Whether p is on the rotation handle of the unturned rectangle r.
bool on_rotation_handle(const ScreenRect& r, Vec2 p);

// Whether the screen point p lies on the object: in its rectangle, turned
// with it, edges included.
bool object_holds(const Obj& o, const PageMapping& m, Vec2 p);

// Index of the topmost object that holds p, edges included; hidden ones
// are passed over.
std::optional<std::size_t> hit_test(const Page& page, const PageMapping& m, Vec2 p);

// The rectangle of an object turned by `degrees` after dragging handle
// `handle` by d page points: the resize happens in the object's own frame,
// and the corner or side opposite the handle stays where it was on the
// page. No grid in a turned frame. None below the minimum size.
std::optional<R> resize_turned(const R& start, float degrees, std::uint8_t handle, Vec2 d, bool keep_proportions);

// The angle in degrees (clockwise, y down) of p about c.
float angle_about(Vec2 p, Vec2 c);

// A rotation the pointer set: the start plus what it turned, normalised;
// with `step` > 0 (Shift) on the nearest multiple of it.
float turned_rotation(float start, float turned_by, float step);

// ---- Snapping, moving, resizing -------------------------------------------------

struct Snap {
    bool on = true;
    float grid = 10.0f;
};

// round(v / grid) * grid, halves away from zero; v itself when snapping is
// off or the pitch is not positive.
float snap(float v, Snap s);

// The rectangle after moving the start rectangle by d page points.
R move_rect(const R& start, Vec2 d, Snap s);

// The rectangle after dragging handle `handle` by d page points, computed from
// the start rectangle; none when the result would be narrower or lower than
// the minimum size (the object keeps what it has).
std::optional<R> resize_rect(const R& start, std::uint8_t handle, Vec2 d, Snap s);

// The four corner handles (0, 2, 4, 6).
inline bool is_corner_handle(std::uint8_t handle) { return handle < 8 && handle % 2 == 0; }

// A corner handle's resize that keeps the start rectangle's proportions: the
// opposite corner stays, and the side the pointer took further (relative to
// its length) sets the scale, its moving edge on the grid as resize_rect
// puts it. Side handles resize as resize_rect does. None below the minimum
// size.
std::optional<R> resize_keeping_proportions(const R& start, std::uint8_t handle, Vec2 d, Snap s);

// ---- Several objects, guides ------------------------------------------------

// The smallest rectangle holding all of them (none for an empty list).
std::optional<R> bounds_of(const std::vector<R>& rects);

// Where an object of `from` lands when the bounds `from` become `to`: its
// place and size scaled with them.
R scale_into(const R& obj, const R& from, const R& to);

// Lines a moved selection snaps to, in page points: the page's edges and
// centre lines, and the edges and centres of the objects not moved.
struct SnapTargets {
    std::vector<float> xs, ys;
};
SnapTargets snap_targets(const Page& page, const Selection& moving);

// The same with the page's ruler guides and its margin lines (inside the
// page by `margin` points, when it is above 0).
SnapTargets snap_targets(const Page& page, const Selection& moving, float margin);

// The ruler guide of the page within `reach` screen points of p, nearest first.
inline constexpr float GUIDE_PICK_DISTANCE = 3.0f;
std::optional<std::size_t> pick_page_guide(const Page& page, const PageMapping& m, Vec2 p, float reach);

inline constexpr float GUIDE_SNAP_DISTANCE = 4.0f;  // screen points

// The start bounds moved by d: an edge or centre within `tolerance` page
// points of a target snaps to it (each axis on its own, the nearest wins,
// with its guide); an axis with none snaps to the grid as a single move does.
R snap_move(const R& start, Vec2 d, Snap grid, const SnapTargets& targets, float tolerance, std::vector<Guide>* guides);

// ---- Grid ----------------------------------------------------------------------

inline constexpr float GRID_MIN_ZOOM = 0.5f;
inline constexpr float GRID_MIN_SPACING = 2.0f;  // screen points between lines

// Page coordinates of the grid lines along one axis of length `extent`: the
// multiples of `pitch` from 0 to extent inclusive that fall inside the
// visible page range [visible_min, visible_max]. When lines would come closer
// than GRID_MIN_SPACING on screen only every k-th multiple is kept, so a tiny
// pitch or a huge page costs no more than the screen is wide.
std::vector<double> grid_lines(double extent, double pitch, double zoom, double visible_min, double visible_max);

// ---- Drawing rules -------------------------------------------------------------

// Stroke width on screen: width * zoom, never below half a point.
float drawn_width(float width, float zoom);

// The white tint's alpha for a picture's opacity: integer part of the
// opacity clamped to 0..1, times 255.
std::uint8_t picture_tint_alpha(float opacity);

// An ellipse whose radii differ by less than a screen point is drawn as a
// circle; otherwise as a 32-point polygon.
inline constexpr int ELLIPSE_POINTS = 32;
bool ellipse_is_circle(float rx, float ry);
std::array<Vec2, ELLIPSE_POINTS> ellipse_polygon(Vec2 c, float rx, float ry);

// A line object's segment inside its screen rectangle.
std::array<Vec2, 2> line_segment(const ScreenRect& r, LineDir dir);

// ---- Page textures ------------------------------------------------------------

// Pixels per point a PDF page is rendered at for a zoom: zoom * 2 within 1..3.
float page_render_scale(float zoom);

// Whether a page texture made at `have` pixels per point still serves a view
// that wants `want`: not much coarser, and not so much finer that linear
// filtering without mipmaps would shimmer.
bool page_texture_serves(float have, float want);

}  // namespace hm
