// What the canvas remembers between frames: the view (zoom, pan, grid), the
// state of a drag or pan under way, and the texture caches. Plain data; the
// shell holds one inside its state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/text_edit.h"
#include "model/document.h"

namespace hm {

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

inline constexpr float ZOOM_MIN = 0.15f;
inline constexpr float ZOOM_MAX = 6.0f;
inline constexpr std::uint8_t NO_HANDLE = 255;

// A view fitted to the page in the next frame, when the canvas knows its
// size: always (ページ全体), or only when the page would not fit at 100 %
// (a document just opened), else 100 %.
enum class FitRequest { None, Page, IfLarger };

struct CanvasView {
    Vec2 pan;          // page centre from the canvas centre, screen points
    float zoom = 1.0f;  // screen points per page point
    float grid_size = 10.0f;
    bool snap_to_grid = true;
    FitRequest fit = FitRequest::None;
    Vec2 area_size;  // of the canvas in the last frame

    // A move (`dragging`), a resize (`drag_handle` 0-7) or a pan under way.
    bool dragging = false;
    bool panning = false;
    std::uint8_t drag_handle = NO_HANDLE;
    Vec2 drag_start_pointer;
    R drag_start_rect;
    Vec2 pan_start_pointer;
    Vec2 pan_start_offset;

    // Each selected object's rectangle when a move or resize began, and the
    // selection's bounds then (drag_start_rect); locked objects are left out.
    std::vector<std::pair<std::uint64_t, R>> drag_start_rects;
    // A rectangle selection under way: its corners on screen, and what was
    // selected before it (Shift or Ctrl adds to that).
    bool banding = false;
    Vec2 band_from, band_to;
    Selection band_base;
    // Guides of the last frame's snapped move.
    std::vector<Guide> guides;

    // A primary-button press on the canvas under way, and whether it has
    // become a drag (a press that ends without one is a click).
    bool pressing = false;
    bool press_dragged = false;

    // Tests and benchmarks lay text out with every face it needs loaded in
    // the frame; the window leaves loading to the worker (face_loads.h).
    bool load_faces_inline = false;

    // The text box edited in place, if any (text_edit.h).
    TextEdit edit;

    // `image_textures` and `page_textures`; made lazily by the canvas.
    std::shared_ptr<TextureCaches> textures;
};

// Forgets every texture (another document took over).
void clear_textures(CanvasView& view);

// A page render or picture decode is under way whose result the canvas will
// show, or the font folders are still being scanned: the window should keep
// drawing frames (not wait for input) until it is false.
bool canvas_busy(const CanvasView& view);

}  // namespace hm
