// Gradient fills on the canvas: the toolkit's concave fill, its triangles
// cut so that the colour between their corners runs as the gradient does,
// each corner coloured from the gradient.
#pragma once

#include <imgui.h>

#include <functional>
#include <vector>

#include "canvas/geometry.h"
#include "model/document.h"

namespace hm {

struct GradientFill {
    std::function<Rgba(Vec2)> colour_at;  // the gradient's colour at a screen point
    // A linear gradient: its position at a screen point (an affine function)
    // and the positions where its colour turns (its stops). Between them the
    // colour is affine too, so triangles are cut along those lines only.
    std::function<float(Vec2)> linear_at;
    std::vector<float> turns;
    // A radial one: its centre and radii on screen. Triangles are cut into
    // wedges about the centre, narrow enough that a straight line across
    // one strays at most a quarter pixel from the circle, and each wedge
    // along the stops' rings taken as such lines.
    Vec2 centre;
    Vec2 radii;
};

// Fills the list's current path (screen space, one outline) with the
// gradient, anti-aliased at the edge like PathFillConcave, then clears the
// path.
void fill_path_gradient(ImDrawList* list, const GradientFill& fill);

}  // namespace hm
