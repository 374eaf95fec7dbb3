// Textures of the document's pictures and of base-PDF pages, made lazily by
// the canvas and dropped when another document takes over.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "canvas/view.h"

namespace hm {

struct TextureCaches {
    // Filled in by the canvas.
};

}  // namespace hm
