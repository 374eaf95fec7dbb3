// What a page looks like, as a list of draw items with no GUI and no PDF in
// it: filled and stroked paths, laid-out text and pictures, each with a
// matrix and an optional clip. The canvas and the PDF writer both draw this
// list, so a new kind of object is one function here, and turning an object
// is one matrix.
//
// Coordinates are the page's paper space: points, origin bottom-left, y up
// (the PDF's own), so the writer copies them out as they are. Each item also
// keeps the figure it was made from and its rectangle in the model's page
// space (top-left, y down), so a back end can draw a rectangle or a circle
// with a primitive of its own.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "layout/layout.h"
#include "model/document.h"

namespace hm {

struct Pt {
    float x = 0, y = 0;
    friend bool operator==(const Pt&, const Pt&) = default;
};

// x' = a·x + c·y + e, y' = b·x + d·y + f: the order of the PDF's cm.
struct Matrix {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    bool identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
    Pt apply(Pt p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    friend bool operator==(const Matrix&, const Matrix&) = default;
};

// The paper-space matrix that turns a rectangle of model page space by
// `degrees` clockwise (as seen on the page) about its centre; identity for 0.
Matrix turning(const R& r, float degrees, float page_h);

// m then n: the matrix that applies m first.
Matrix then(const Matrix& m, const Matrix& n);

enum class PathVerb : std::uint8_t {
    Move,   // 1 point
    Line,   // 1 point
    Cubic,  // 3 points: two controls, the end
    Close,  // none
    Rect,   // 2 points: the lower-left corner, then (width, height)
};

struct Path {
    std::vector<PathVerb> verbs;
    std::vector<Pt> pts;
    void move(Pt p) { verbs.push_back(PathVerb::Move), pts.push_back(p); }
    void line(Pt p) { verbs.push_back(PathVerb::Line), pts.push_back(p); }
    void cubic(Pt c1, Pt c2, Pt p) {
        verbs.push_back(PathVerb::Cubic);
        pts.insert(pts.end(), {c1, c2, p});
    }
    void close() { verbs.push_back(PathVerb::Close); }
    void rect(float x, float y, float w, float h) {
        verbs.push_back(PathVerb::Rect);
        pts.insert(pts.end(), {Pt{x, y}, Pt{w, h}});
    }
    bool empty() const { return verbs.empty(); }
};

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

// What a path was made from.
enum class Figure : std::uint8_t {
    Path,       // only the path says
    Rect,       // the item's rect
    RoundRect,  // the item's rect with corner `radius`
    Ellipse,    // inscribed in the item's rect
    Segment,    // a diagonal of the item's rect (`dir`), round ends
};

struct PathItem {
    Path path;
    std::optional<Rgba> fill;
    FillRule rule = FillRule::NonZero;
    std::optional<Stroke> stroke;  // a width of 0 or less strokes nothing, but a segment's
    Figure figure = Figure::Path;
    R rect;  // model page space
    float radius = 0;
    LineDir dir = LineDir::Down;
    // Filled with this in place of `fill`, which then holds its first colour;
    // points into the object, like GlyphsItem::box. Such an item always has
    // its path.
    const Gradient* gradient = nullptr;
    R gradient_box;  // model page space: what the gradient spans
};

// A text box's laid-out glyphs: runs of one face and size each, every glyph
// at its place in the frame (layout.h), in the box's colour.
struct GlyphsItem {
    TextLayout layout;
    const TextBox* box = nullptr;  // the object's own, for the writer's text rules
    R frame;                       // model page space; the layout's origin is its top-left
    Rgba colour;
};

// A picture filling its rectangle.
struct ImageItem {
    const std::string* key = nullptr;  // into Document::images: the picture's own
    R rect;           // model page space
    float opacity = 1;
    // The part of the image shown in `rect` (shares of the image), and the
    // outline it is shown in; `clip` is that outline in paper space, set
    // when the picture is cropped or masked.
    R crop{0, 0, 1, 1};
    PictureMask mask = PictureMask::Rect;
    std::optional<Path> clip;
};

// A picture's round corners: an eighth of its shorter side.
float picture_corner_radius(const R& r);

struct DrawItem {
    template <class Item>
    explicit DrawItem(Item item) : what(std::in_place_type<Item>, std::move(item)) {}
    template <class Item>
    explicit DrawItem(std::in_place_type_t<Item> t) : what(t) {}
    std::variant<PathItem, GlyphsItem, ImageItem> what;
};

// One object's items under one matrix and clip.
struct ObjectDrawing {
    std::uint64_t id = 0;
    Matrix matrix;              // paper space to paper space
    std::optional<Path> clip;   // paper space, before the matrix
    std::vector<DrawItem> items;
};

// Lays a text box out in its frame; each back end reaches its faces its own
// way (the writer all of them, the canvas those loaded so far).
using TextLayouter = std::function<TextLayout(const TextBox& box, const R& frame)>;

// The items of one object on a page `page_h` points high; they point into
// the object (its text box, its image key), which must outlive them. Text is laid out
// only when `layouter` is given; without it a text box gives its frame only.
ObjectDrawing paint_object(const Obj& obj, float page_h, const TextLayouter& layouter);

// The same into `out`, whose lists keep their room from object to object.
// Without `paths`, items of a figure other than Figure::Path leave their path
// empty: a back end that draws figures with primitives of its own (the
// canvas) skips making them.
void paint_object(const Obj& obj, float page_h, const TextLayouter& layouter, ObjectDrawing& out, bool paths);

// Every object of the page, bottom-most first; a group gives its children
// (nested ones too), each turned with the groups around it. A group given
// to paint_object itself gives no items.
std::vector<ObjectDrawing> paint_page(const Page& page, const TextLayouter& layouter);

// Where a point of model page space lies along a gradient spanning `box`:
// 0 at its start, 1 at its end, beyond either past them (not clamped).
float gradient_position(const Gradient& g, const R& box, Pt p);

// The same worked out once for many points.
struct GradientSpan {
    bool radial = false;
    Pt origin;         // linear: the start; radial: the centre
    float ux = 0, uy = 0;  // linear: the direction over the length; radial: 1 over the radii
    float at(Pt p) const {
        const float dx = p.x - origin.x, dy = p.y - origin.y;
        if (!radial) return dx * ux + dy * uy;
        return std::sqrt(dx * ux * dx * ux + dy * uy * dy * uy);
    }
};
GradientSpan gradient_span(const Gradient& g, const R& box);

// A linear gradient's start and end (t = 0 and 1) in model page space.
std::array<Pt, 2> linear_gradient_ends(const Gradient& g, const R& box);

// A rectangle of model page space as a paper-space path.
Path rect_path(const R& r, float page_h);

}  // namespace hm
