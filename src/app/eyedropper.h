// The palette's eyedropper ("スポイト"): the next click on the page picks the
// colour there from the page as it prints (drawn in the background from the
// page's display list), not from the window, so handles, guides and the
// selection never count. The colour goes to the field whose palette asked.
#pragma once

#include <optional>

#include "canvas/view.h"
#include "model/document.h"
#include "pdf_render/pdf_render.h"

namespace hm {

struct AppState;
class FontRegistry;

struct Eyedropper {
    bool active = false;          // waiting for the click on the page
    unsigned owner = 0;           // the palette's field (its popup's id)
    std::optional<Rgba> picked;   // for `owner` to take
};

// The pixel of `page` (rendered at `scale` pixels a point) under page point
// `at`; none outside it.
std::optional<Rgba> pixel_at(const RenderedPage& page, float scale, Vec2 at);

// The colour page `index` shows at `at` (points from its top-left), drawn
// alone at up to 2 pixels a point. Any thread.
Result<Rgba> pick_page_colour(const Document& doc, std::size_t index, Vec2 at, const FontRegistry& fonts);

// The palette's button was pressed for the field `owner`.
void start_eyedropper(AppState& state, unsigned owner);
// Over the canvas while active (after it, on top): the click that picks,
// Escape or a right click that cancels. `origin` is the canvas's top-left.
void show_eyedropper(AppState& state, Vec2 origin);
// The colour picked for `owner`, taken once.
std::optional<Rgba> take_picked_colour(AppState& state, unsigned owner);

}  // namespace hm
