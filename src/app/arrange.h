// Arranging several objects as plain functions of their rectangles.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "app/commands.h"
#include "model/document.h"

namespace hm {

// The rectangles aligned: to their common bounds, or to `page` (0, 0, w, h)
// when given (one object aligned on its page).
std::vector<R> align_rects(std::vector<R> rects, Align how, std::optional<R> page);

// Equal gaps between the rectangles along one axis, in the order of their
// position; the first and the last stay. Fewer than three: unchanged.
std::vector<R> distribute_rects(std::vector<R> rects, bool horizontal);

// The arranging buttons of the Home tab and the properties panel, in order;
// each needs at least `least` selected objects.
struct ArrangeAction {
    const char* label;
    void (*run)(AppState&);
    std::size_t least;
};
const std::array<ArrangeAction, 8>& arrange_actions();

}  // namespace hm
