// Gradient fills on the canvas: the toolkit's concave fill, its triangles
// cut until the colour between their corners runs as the gradient does, each
// corner coloured from the gradient.
#pragma once

#include <imgui.h>

#include <functional>

#include "canvas/geometry.h"
#include "model/document.h"

namespace hm {

// Fills the list's current path (screen space, one outline) with the colour
// `colour_at` gives for each screen point, anti-aliased at the edge like
// PathFillConcave, then clears the path. Triangles are cut while a colour
// halfway along an edge strays more than two levels from the mean of its
// ends, or an edge is longer than `longest` pixels.
void fill_path_gradient(ImDrawList* list, const std::function<Rgba(Vec2)>& colour_at, float longest);

}  // namespace hm
