#include "canvas/canvas.h"

#include "canvas/textures.h"

namespace hm {

void clear_textures(CanvasView& view) { view.textures.reset(); }

bool show_canvas(Document&, std::size_t, std::optional<std::uint64_t>&, CanvasView&) { return false; }

}  // namespace hm
