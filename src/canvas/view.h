// What the canvas remembers between frames: the view (zoom, pan, grid), the
// state of a drag or pan under way, and the texture caches. Plain data; the
// shell holds one inside its state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "canvas/text_edit.h"
#include "model/document.h"

namespace hm {

struct SoftProof;  // color/color.h

struct Vec2 {
    float x = 0, y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

// The selected objects by id, in the order they were picked. Ids that are
// not on the current page (after an undo) simply match nothing.
using Selection = std::vector<std::uint64_t>;
inline bool is_selected(const Selection& s, std::uint64_t id) {
    for (std::uint64_t x : s)
        if (x == id) return true;
    return false;
}

// A guide line drawn while a move snaps to it, in page points.
struct Guide {
    bool vertical = true;  // at x = at; else horizontal at y = at
    float at = 0;
};

struct TextureCaches;  // canvas/textures.h; GPU handles the shell never touches
struct EdgesCache;     // canvas/rulers.cpp; the rulers' and scrollbars' last vertices
struct DrawingCache;   // canvas/drawings.h; each object's draw items

inline constexpr float ZOOM_MIN = 0.15f;
inline constexpr float ZOOM_MAX = 6.0f;

// A view fitted to the page in the next frame, when the canvas knows its
// size (ページ全体, and every document just opened, small pages too).
enum class FitRequest { None, Page };

// The selection when a move, resize or turn began: each object's rectangle
// (locked ones left out), the bounds of all of them, and the pointer then.
struct DragStart {
    Vec2 pointer;
    R bounds;
    std::vector<std::pair<std::uint64_t, R>> rects;
    // The groups among them as they were: their children scale from these,
    // not from the last frame's.
    std::vector<Obj> groups;
};

// What the pointer is doing on the canvas: one value, so no two gestures
// can be under way at once.
namespace gesture {
struct Idle {};
// The primary button is down on the page but has not moved far enough to
// drag: released now, it is a click.
struct Pressed {};
struct Move {
    DragStart start;
};
struct Resize {
    std::uint8_t handle = 0;  // handle order of geometry.h
    DragStart start;
};
// Turning the selection with the rotation handle: each object's rotation
// when it began, and the centre it turns about (page points).
struct Rotate {
    DragStart start;
    Vec2 centre;
    float start_angle = 0;  // of the pointer about the centre, degrees
    std::vector<float> rotations;  // of start.rects, in that order
};
// A rectangle selection: its corners on screen, and what was selected
// before it (Shift or Ctrl adds to that).
struct Band {
    Vec2 from, to;
    Selection base;
};
// Dragging the tip of a speech bubble's tail.
struct Tail {
    std::uint64_t id = 0;
};
// Ctrl held on a side handle of one unturned picture: that side moves over
// the image, which stays where it is, and the crop follows it.
struct Crop {
    std::uint64_t id = 0;
    std::uint8_t handle = 0;  // a side handle (handle order of geometry.h)
    Vec2 pointer;             // screen, where it began
    R rect;                   // the picture's rectangle then
    R crop;                   // and its crop (the whole image when it had none)
};
// The middle button, or Space with the primary one (`by_hand`), or a
// scrollbar's thumb held: `pan` is the start offset plus the pointer's way
// times `factor` ((1, 1) by hand; a thumb moves the view along one axis,
// against the pointer, by the scrollable length per track length).
struct Pan {
    Vec2 start_pointer;
    Vec2 start_offset;
    Vec2 factor{1, 1};
    bool by_hand = true;
    // A thumb stops at its track's ends: the pointer's way counts within these.
    Vec2 way_min{-1e30f, -1e30f}, way_max{1e30f, 1e30f};
};
// A ruler guide dragged out of a ruler or along the page: `index` into the
// page's guides once it is on the canvas (none while it is over a ruler,
// where letting go drops it).
struct GuideDrag {
    bool vertical = true;
    std::optional<std::size_t> index;
};
}  // namespace gesture
using Gesture = std::variant<gesture::Idle, gesture::Pressed, gesture::Move, gesture::Resize, gesture::Rotate, gesture::Band,
                             gesture::Pan, gesture::Tail, gesture::Crop, gesture::GuideDrag>;

struct CanvasView {
    Vec2 pan;          // page centre from the canvas centre, screen points
    float zoom = 1.0f;  // screen points per page point
    float grid_size = 10.0f;
    bool snap_to_grid = true;
    FitRequest fit = FitRequest::None;
    Vec2 area_size;    // of the canvas's page area in the last frame
    Vec2 area_origin;  // its top-left corner on screen
    // Rulers along the top and left, scrollbars along the right and bottom
    // (off: the whole region is page, as in the snapshot tool).
    bool rulers = true;
    bool scrollbars = true;
    // Ruler guides stay where they are (new ones can still be dragged out).
    bool guides_locked = false;
    // The corner between the rulers was clicked in the last frame: the
    // shell shows the margin and guide settings.
    bool ruler_menu = false;

    Gesture gesture;
    // A press of the primary button on the page is under way (any gesture
    // but a pan); kept from `gesture` for the shell, which records one
    // undo step per press.
    bool pressing = false;
    // Guides of the last frame's snapped move.
    std::vector<Guide> guides;

    // Tests and benchmarks lay text out with every face it needs loaded in
    // the frame; the window leaves loading to the worker (face_loads.h).
    bool load_faces_inline = false;

    // The text box edited in place, if any (text_edit.h).
    TextEdit edit;

    // "CMYKプレビュー": the page's colours and pictures shown as they will
    // print; null while off. The shell makes it once per profile.
    std::shared_ptr<const SoftProof> cmyk_preview;

    // `image_textures` and `page_textures`; made lazily by the canvas.
    std::shared_ptr<TextureCaches> textures;
    // Made lazily by the canvas too.
    std::shared_ptr<DrawingCache> drawings;
    std::shared_ptr<EdgesCache> edges_cache;
};

template <class G>
bool doing(const CanvasView& view) {
    return std::holds_alternative<G>(view.gesture);
}

// Forgets every texture (another document took over).
void clear_textures(CanvasView& view);

// A page render or picture decode is under way whose result the canvas will
// show, or the font folders are still being scanned: the window should keep
// drawing frames (not wait for input) until it is false.
bool canvas_busy(const CanvasView& view);

}  // namespace hm
