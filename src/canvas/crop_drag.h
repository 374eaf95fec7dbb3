// Cropping a picture on the canvas: Ctrl and a side handle move that side
// over the image, the image staying where it is.
#pragma once

#include <cstdint>
#include <optional>

#include "canvas/geometry.h"
#include "canvas/view.h"
#include "model/document.h"

namespace hm {

// The crop that a press on `handle` of `o` begins at the screen point
// `pointer`: only for a side handle of an unturned, unlocked picture whose
// rectangle is not flipped.
std::optional<gesture::Crop> begin_crop(const Obj& o, std::uint8_t handle, Vec2 pointer);

// The picture's side moved by `d` page points: it stops at the image's edge,
// and MIN_OBJECT_SIZE from the side opposite. A crop of the whole image is
// none. True when the picture changed.
bool drag_crop(Page& page, const gesture::Crop& crop, Vec2 d);

}  // namespace hm
