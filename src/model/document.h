// The document: pages of placed objects, plus the image store and the base PDF.
// A Document is a plain value. Large byte strings (images, the base PDF) are
// immutable shared buffers, so copies are cheap yet behave as independent
// values: changing a copy replaces a buffer, it never writes into one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.h"

namespace hm {

// ---- Records ---------------------------------------------------------------

// Straight (not premultiplied) sRGB colour.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Rectangle in page points, origin top-left, y down. Not normalised.
struct R {
    float x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const R&, const R&) = default;
};

// Each enum's count stands beside it: the name tables (model/enum_names.h)
// are checked against it when they are compiled.
enum class HAlign { Left, Center, Right };
inline constexpr std::size_t HALIGN_COUNT = 3;
enum class VAlign { Top, Middle, Bottom };
inline constexpr std::size_t VALIGN_COUNT = 3;
// Vertical: lines become columns, top to bottom, following each other right to left.
enum class WritingMode { Horizontal, Vertical };
inline constexpr std::size_t WRITING_MODE_COUNT = 2;
enum class FontWeight { Regular, Bold };
inline constexpr std::size_t FONT_WEIGHT_COUNT = 2;
enum class ShapeKind { Rect, RoundRect, Ellipse, Star, Triangle, Polygon, Arrow, Bubble };
inline constexpr std::size_t SHAPE_KIND_COUNT = 8;
// The body of a speech bubble.
enum class BubbleBody { RoundRect, Ellipse };
inline constexpr std::size_t BUBBLE_BODY_COUNT = 2;
enum class LineDir { Down, Up };
inline constexpr std::size_t LINE_DIR_COUNT = 2;
// Dashes are three widths long with gaps of two; dots are round, two widths apart.
enum class LineDash { Solid, Dashed, Dotted };
inline constexpr std::size_t LINE_DASH_COUNT = 3;
// What stands at an end of a line.
enum class LineEnd { None, Arrow, Circle };
inline constexpr std::size_t LINE_END_COUNT = 3;
// A QR code's error correction, from the least (7 %) to the most (30 %).
enum class QrLevel { L, M, Q, H };
inline constexpr std::size_t QR_LEVEL_COUNT = 4;
enum class LockState { Free, Locked };
inline constexpr std::size_t LOCK_STATE_COUNT = 2;
// The outline a picture is shown in: its rectangle, with round corners (an
// eighth of the shorter side), or the ellipse inside it.
enum class PictureMask { Rect, RoundRect, Ellipse };
inline constexpr std::size_t PICTURE_MASK_COUNT = 3;
// A gradient runs along a line across the box, or out from its centre.
enum class GradientKind { Linear, Radial };
inline constexpr std::size_t GRADIENT_KIND_COUNT = 2;

struct Stroke {
    float width = 1.0f;
    Rgba color;
    LineDash dash = LineDash::Solid;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

// An outline around a text's glyphs, `width` points outside them.
struct TextOutline {
    float width = 2.0f;
    Rgba color{255, 255, 255, 255};
    friend bool operator==(const TextOutline&, const TextOutline&) = default;
};
inline constexpr std::size_t MAX_TEXT_OUTLINES = 2;
inline constexpr float MAX_OUTLINE_WIDTH = 50.0f;

// A fill that runs through colours over the object's box (its rect before
// turning): Linear along a line at `angle` degrees (0 left to right, 90 top
// to bottom) whose ends touch the box's far corners; Radial from the
// centre (0) to the ellipse inscribed in the box (1). Past the ends the end
// colours go on. All stops share one alpha: a plain PDF shading has none
// of its own.
struct GradientStop {
    float at = 0;  // 0 to 1, never less than the stop before
    Rgba color;
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};
struct Gradient {
    GradientKind kind = GradientKind::Linear;
    float angle = 0;  // Linear only
    std::vector<GradientStop> stops;
    friend bool operator==(const Gradient&, const Gradient&) = default;
};
inline constexpr std::size_t MIN_GRADIENT_STOPS = 2;
inline constexpr std::size_t MAX_GRADIENT_STOPS = 8;

// The colour at `t` (0 to 1, clamped) between the stops; the first stop's
// before it and the last's after it.
Rgba gradient_colour(const Gradient& g, float t);
// Empty when the gradient may be stored; otherwise why not.
std::string gradient_problem(const Gradient& g);

// A copy of the text (outlines included) in one colour, moved right and down.
struct TextShadow {
    float dx = 2.0f, dy = 2.0f;
    Rgba color{0, 0, 0, 128};
    friend bool operator==(const TextShadow&, const TextShadow&) = default;
};

// A stretch of a text box's text in a style of its own: a field left empty
// takes the box's value. The runs of a box split its text whole.
struct TextRun {
    std::string text;
    std::optional<std::string> font;
    std::optional<float> size;
    std::optional<Rgba> color;
    std::optional<FontWeight> weight;
    std::optional<float> tracking;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Letter spacing, in thousandths of an em.
inline constexpr float MIN_TRACKING = -500.0f;
inline constexpr float MAX_TRACKING = 1000.0f;
// The largest size a run may set, in points.
inline constexpr float MAX_RUN_SIZE = 10000.0f;

struct TextBox {
    std::string text = "ここに文字を入力";
    std::string font = "Yu Gothic";
    float size = 18.0f;
    Rgba color{0, 0, 0, 255};
    FontWeight weight = FontWeight::Regular;
    HAlign halign = HAlign::Left;
    VAlign valign = VAlign::Top;
    float line_gap = 1.3f;
    float padding = 4.0f;
    std::optional<Rgba> fill;
    std::optional<Stroke> stroke;
    WritingMode writing_mode = WritingMode::Horizontal;
    // 袋文字: up to two outlines, drawn widest first, each under the fill.
    std::vector<TextOutline> outline;
    std::optional<TextShadow> shadow;
    float tracking = 0.0f;  // thousandths of an em after each character
    // Empty: the whole text in the box's style. Otherwise their texts joined
    // are `text`.
    std::vector<TextRun> runs;
    // In place of the fill's plain colour; `fill` then holds its first stop's.
    std::optional<Gradient> gradient;
    friend bool operator==(const TextBox&, const TextBox&) = default;
};

struct Shape {
    ShapeKind kind = ShapeKind::Rect;
    std::optional<Rgba> fill;
    std::optional<Stroke> stroke;
    float radius = 0.0f;
    // Each kind's own parameters; the others carry them unused. Ranges in
    // SHAPE_LIMITS.
    int points = 5;      // Star: tips, the first at the top
    float inner = 0.5f;  // Star: inner radius as a share of the outer
    float apex = 0.5f;   // Triangle: the top vertex along the top edge, 0 left, 1 right
    int sides = 6;       // Polygon
    float head = 0.4f;   // Arrow (pointing right): the head's share of the length
    float shaft = 0.5f;  // Arrow: the shaft's share of the height
    BubbleBody body = BubbleBody::RoundRect;
    // Bubble: the tail's tip in shares of the width and height from the
    // top-left corner; beyond 0–1 it stands outside the box.
    std::array<float, 2> tail{0.2f, 1.3f};
    // The shape again in one colour, moved, under it.
    std::optional<TextShadow> shadow;
    // In place of the fill's plain colour; `fill` then holds its first stop's.
    std::optional<Gradient> gradient;
    friend bool operator==(const Shape&, const Shape&) = default;
};

struct ShapeLimits {
    int min_points = 3, max_points = 100;
    float min_inner = 0.05f, max_inner = 0.95f;
    float min_apex = 0, max_apex = 1;
    int min_sides = 3, max_sides = 64;
    float min_head = 0.1f, max_head = 0.9f;
    float min_shaft = 0.1f, max_shaft = 1;
    float max_tail = 10;  // a tail tip farther than ten boxes away is refused
};
inline constexpr ShapeLimits SHAPE_LIMITS{};

// One diagonal of the object's rectangle: Down is top-left to bottom-right,
// Up is bottom-left to top-right.
struct Line {
    LineDir dir = LineDir::Down;
    Stroke stroke;
    LineEnd start = LineEnd::None;  // the diagonal's first corner (top-left for Down)
    LineEnd end = LineEnd::None;
    friend bool operator==(const Line&, const Line&) = default;
};

struct Picture {
    std::string image;  // key into Document::images
    float opacity = 1.0f;
    // The part of the image shown, filling the rectangle: x, y, w, h as
    // shares (0 to 1) of the image's width and height. None: all of it.
    std::optional<R> crop;
    PictureMask mask = PictureMask::Rect;
    // The picture's outline again in one colour, moved, under it.
    std::optional<TextShadow> shadow;
    friend bool operator==(const Picture&, const Picture&) = default;
};

// A QR code of `data` (UTF-8, encoded as bytes), its modules in `color`,
// square and centred in the object's rectangle with a quiet zone of four
// modules inside it.
struct Qr {
    std::string data;
    Rgba color{0, 0, 0, 255};
    QrLevel level = QrLevel::M;
    friend bool operator==(const Qr&, const Qr&) = default;
};

struct Obj;

// Objects moved, resized, turned and stacked as one. The children keep
// their own rectangles in page space as if the group were not turned; the
// group's `rect` is the union of their turned bounds (fit_group), and the
// group's rotation turns them all about its centre. Groups may hold groups.
struct Group {
    std::vector<Obj> objs;  // stacking order: first is bottom-most
    friend bool operator==(const Group&, const Group&);
};
// How deep groups may be nested; the reader refuses deeper ones.
inline constexpr std::size_t MAX_GROUP_DEPTH = 16;

// Variant order is the declaration order Text, Shape, Line, Picture, Qr, Group.
using ObjKind = std::variant<TextBox, Shape, Line, Picture, Qr, Group>;

struct Obj {
    std::uint64_t id = 0;
    R rect;
    ObjKind kind;
    LockState lock = LockState::Free;
    // Degrees clockwise about the centre of `rect`, in [0, 360).
    float rotation = 0.0f;
    // Hidden from the canvas (not drawn, not hit) and left out of every
    // export and print; the object list still shows it.
    bool hidden = false;
    friend bool operator==(const Obj&, const Obj&) = default;
};

inline bool operator==(const Group& a, const Group& b) { return a.objs == b.objs; }

// Page backgrounds: White, Color(rgba), PdfPage(index into the base PDF).
struct BgWhite {
    friend bool operator==(const BgWhite&, const BgWhite&) = default;
};
struct BgColor {
    Rgba color;
    // In place of the plain colour, spanning the page; `color` then holds its
    // first stop's.
    std::optional<Gradient> gradient;
    friend bool operator==(const BgColor&, const BgColor&) = default;
};
struct BgPdfPage {
    std::uint64_t index = 0;
    friend bool operator==(const BgPdfPage&, const BgPdfPage&) = default;
};
using PageBg = std::variant<BgWhite, BgColor, BgPdfPage>;

// A ruler guide: a line across the page, `at` points from its left edge
// (vertical) or its top edge. Only the canvas shows it; nothing prints it.
struct PageGuide {
    bool vertical = true;
    float at = 0;
    friend bool operator==(const PageGuide&, const PageGuide&) = default;
};

struct Page {
    float w = 0, h = 0;
    PageBg bg = BgWhite{};
    std::vector<Obj> objs;  // stacking order: first is bottom-most
    std::vector<PageGuide> guides;  // written to the JSON only when there are any
    friend bool operator==(const Page&, const Page&) = default;
};

// Cards and labels imposed on a larger sheet: a grid of cells, each holding
// one page. Lengths in millimetres, measured from the sheet's top-left.
struct SheetLayout {
    float paper_w = 210, paper_h = 297;  // the sheet, portrait A4 unless set
    float cell_w = 91, cell_h = 55;
    std::uint32_t columns = 2, rows = 5;
    float left = 14, top = 11;     // margins to the first cell
    float gap_x = 0, gap_y = 0;    // between cells
    std::uint32_t start = 1;       // first cell used on the first sheet, 1-based, row by row
    bool trim_marks = false;       // short marks at the cell corners
    // Printer correction: the whole sheet shifted and scaled (about its top-left).
    float offset_x = 0, offset_y = 0;  // -5 to 5 mm
    float scale = 100;                 // 98 to 102 per cent
    friend bool operator==(const SheetLayout&, const SheetLayout&) = default;
};

struct Document {
    std::string title;
    std::vector<Page> pages;
    std::uint64_t next_id = 1;
    std::optional<SheetLayout> sheet;  // written to the JSON only when set
    // The page margin every page shows as a thin line and moves snap to,
    // points; written to the JSON only when above 0.
    float margin = 0;
    std::optional<SharedBytes> base_pdf;        // not in the JSON form; never null
    std::map<std::string, SharedBytes> images;  // not in the JSON form
};

// The document as it prints: the hidden objects left out; none when no
// object is hidden (the document prints as it is).
std::optional<Document> without_hidden(const Document& doc);

// Content equality: compares bytes, not buffer identity.
bool same_content(const Document& a, const Document& b);

// ---- Sizes -----------------------------------------------------------------

// A4 width is the float 0x4414D1A4; every A4 user shares these two values.
inline constexpr float A4_W = 595.27563f;
inline constexpr float A4_H = 841.8898f;

// The page sides a PDF can hold (its user-space limits): 3 to 14,400 points.
inline constexpr float MIN_PAGE_SIDE = 3.0f;
inline constexpr float MAX_PAGE_SIDE = 14400.0f;

// Empty when page `number` (1-based) of w × h points can be written as a PDF
// page; otherwise the message that says why not.
std::string page_size_problem(std::size_t number, float w, float h);

// Empty when every page whose background is a page of the base PDF names one
// of its `source_pages` pages (0 without a base PDF); otherwise
// "背景のPDFページがありません: ページ {n}" for the first page that does not.
std::string missing_background_problem(const Document& doc, std::size_t source_pages);

// How far from the page an object may lie, and how large it may be, in
// points: any farther is nothing a page shows, and the numbers stay within
// what every PDF reader takes. Loading clamps positions and sizes to this.
inline constexpr float MAX_OBJECT_REACH = 2 * MAX_PAGE_SIDE;
// A page margin beyond half the largest page side would cross itself.
inline constexpr float MAX_MARGIN = MAX_PAGE_SIDE / 2;

// What a document read from a file needs before it may be opened: at least
// one page, every page side within the limits (page_size_problem). Empty
// when it may; otherwise the message. Clamps the objects' geometry on the way.
std::string loaded_document_problem(Document& doc);

// Brings every object's rectangle, text size, spacing, stroke width and corner
// radius within ±MAX_OBJECT_REACH.
void clamp_object_geometry(Document& doc);

struct PaperSize {
    const char* label;
    float w, h;  // portrait
};
// A3, A4, A5, B4, B5, Letter, postcard, business card, in that order.
const std::array<PaperSize, 8>& paper_sizes();

// ---- Operations ------------------------------------------------------------

// Empty when a crop lies within the image and shows some of it (w and h
// more than 0); otherwise why not.
std::string crop_problem(const R& crop);

// The picture's crop, or the whole image.
inline R crop_or_whole(const Picture& p) { return p.crop.value_or(R{0, 0, 1, 1}); }

// Where the whole image lies when its crop fills `frame` (model page space).
R whole_image_rect(const R& frame, const R& crop);

// Blank A4 portrait page, title "無題", next_id 1.
Document new_document();

// Hands out the current next_id and increments it.
std::uint64_t allocate_id(Document& doc);

// Stores the bytes under "img" + allocate_id() and returns the key.
std::string add_image(Document& doc, ByteVec bytes);
std::string add_image(Document& doc, SharedBytes bytes);

// The stored bytes of an image key, or null.
const ByteVec* image_bytes(const Document& doc, const std::string& key);

// Where a newly inserted picture of px_w × px_h pixels goes on a page: centred,
// min(page width − 60, 200) points wide, keeping the picture's aspect.
R inserted_picture_rect(const Page& page, int px_w, int px_h);

// An angle in degrees brought into [0, 360); a value that is not finite
// gives 0.
float normalized_rotation(float degrees);

// One character style with every field filled in.
struct CharStyle {
    std::string font;
    float size = 18.0f;
    Rgba color{0, 0, 0, 255};
    FontWeight weight = FontWeight::Regular;
    float tracking = 0.0f;
    friend bool operator==(const CharStyle&, const CharStyle&) = default;
};

// The box's own style, and a run's with the box's values filled in.
CharStyle box_style(const TextBox& box);
CharStyle run_style(const TextBox& box, const TextRun& run);

// Whether the runs' texts joined are the box's text (true without runs).
bool runs_join(const TextBox& box);

// The runs as written: fields equal to the box's left out, empty runs
// dropped, neighbours of one style merged; no runs at all when every one is
// in the box's style.
std::vector<TextRun> normalized_runs(const TextBox& box);

// Runs that cover the text whole as spans of bytes of one style each:
// [begin, end) into `text`, and its style. Without runs (or with runs that
// do not join to the text) one span in the box's style.
struct StyleSpan {
    std::size_t begin = 0, end = 0;
    CharStyle style;
};
std::vector<StyleSpan> style_spans(const TextBox& box);

// The text changed from `old_text` to box.text (one stretch replaced):
// the runs follow. Inserted bytes join the run of the byte before them (the
// first run at the text's start); a run emptied is removed.
void follow_text_change(TextBox& box, std::string_view old_text);

// Changes the style of the bytes [begin, end) of the text (whole
// characters), or of the whole box, its own values too, when the range is
// empty. Neighbours of one style merge; runs that all take the box's
// style go.
void apply_style(TextBox& box, std::size_t begin, std::size_t end, const std::function<void(CharStyle&)>& change);

// The styles of the characters in [begin, end), in order, neighbours of one
// style once; for an empty range the style of the character before it (the
// box's at the start).
std::vector<CharStyle> styles_in(const TextBox& box, std::size_t begin, std::size_t end);

// The axis-aligned bounds on the page of a rectangle turned by `rotation`
// degrees about its centre (the rectangle itself when not turned), and of
// an object.
R turned_bounds(const R& r, float rotation);
inline R turned_bounds(const Obj& o) { return turned_bounds(o.rect, o.rotation); }

// Index of the first object on the page with this id.
std::optional<std::size_t> find_object(const Page& page, std::uint64_t id);

// ---- Groups ----------------------------------------------------------------

inline bool is_group(const Obj& o) { return std::holds_alternative<Group>(o.kind); }

// How many groups deep the object is: 0 for one that is not a group, 1 for
// a group of such objects, and so on.
std::size_t group_depth(const Obj& o);

// Sets a group's rect to the union of its children's turned bounds, nested
// groups first. A turned group whose centre moves by this has its children
// moved so that they stay where they show on the page. Nothing for other
// objects, nor for a group without children.
void fit_group(Obj& group);

// Moves an object by (dx, dy) on the page, a group with all its children.
void move_object(Obj& o, float dx, float dy);

// Gives an object a new rectangle; a group's children (nested ones too)
// scale with its bounds: their rectangles map from the old bounds to the
// new ones. A turned child keeps its angle, so it scales in its own frame.
void set_object_rect(Obj& o, const R& to);

// A child of `group` as it shows on the page: its centre (and, for a
// group, everything in it) turned about the group's centre and the group's
// rotation added to its own. The child itself when the group is not turned.
Obj placed_child(const Obj& group, const Obj& child);

// The objects that are not groups, as they show on the page, in stacking
// order (an object that is not a group: itself).
void append_leaves(const Obj& o, std::vector<Obj>& out);

// The page with every group replaced by its leaves (append_leaves): what
// the exports and every reader of "the objects of the page" see.
Page flattened(const Page& page);
// Every page flattened; the images and the base PDF shared.
Document flattened(const Document& doc);
bool has_groups(const Page& page);
bool has_groups(const Document& doc);

// `fn` on the object and, inside a group, on every object it holds, parents
// before their children.
void visit_objects(const Obj& o, const std::function<void(const Obj&)>& fn);
void visit_objects(Obj& o, const std::function<void(Obj&)>& fn);

// The object with this id anywhere on the page, inside groups too.
const Obj* find_nested(const Page& page, std::uint64_t id);
Obj* find_nested(Page& page, std::uint64_t id);

// The groups from the page down to the object with this id, outermost
// first, the object itself last; empty when the page does not hold it.
std::vector<const Obj*> nesting_of(const Page& page, std::uint64_t id);

// The object as it shows on the page (nesting_of, each group's rotation
// folded in): for drawing a child's selection and hit testing it.
std::optional<Obj> shown_object(const Page& page, std::uint64_t id);

// Refits every group that holds the object with this id, innermost first.
void fit_groups_holding(Page& page, std::uint64_t id);

// An independent copy; byte buffers are shared because they are immutable.
Document copy(const Document& doc);

}  // namespace hm
