#include "layout/layout.h"

namespace hm {
const std::string_view LINE_START_FORBIDDEN = "";
TextLayout layout_text_box(const TextBox&, const R&, const FontRegistry&) { return {}; }
TextLayout layout_text_box(const TextBox& box, const R& frame) { return layout_text_box(box, frame, font_registry()); }
}  // namespace hm
