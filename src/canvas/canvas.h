// The page canvas: the current page and its objects drawn at any zoom, and
// the mouse work on it (zoom about the pointer, pan, select, move, resize).
#pragma once

#include <cstdint>
#include <optional>

#include "canvas/painter.h"
#include "canvas/view.h"
#include "model/document.h"

namespace hm {

// Lays out and paints the canvas in the current window region that is left,
// and handles its mouse input. Returns true when it moved or resized an
// object (the document changed). Call inside an ImGui window, once a frame.
bool show_canvas(Document& doc, std::size_t current_page, Selection& selection,
                 CanvasView& view);

// The same, writing down every primitive painted into `record` (tests).
bool show_canvas(Document& doc, std::size_t current_page, Selection& selection,
                 CanvasView& view, PaintRecord* record);

}  // namespace hm
