// Vertical columns and ruby: the layout of a text box that is vertical or
// uses the ruby notation. Internal to the layout module; layout_text_box
// hands such boxes over once it has chosen their faces.
#pragma once

#include <string_view>

#include "layout/layout.h"

namespace hm::layout_detail {

struct ChosenFaces {
    FacePtr primary;
    FacePtr fallback;  // may be null
    bool synthetic_bold = false;
    // Where characters neither face has are looked up: the registry's
    // fallback for the box's family at its weight.
    FaceAccess* access = nullptr;
    const std::string* family = nullptr;
    bool bold = false;
};

// Fills `out` (whose font_size is set) from the characters of `source`.
// `notation`: whether the text has ｜ or 《, so the ruby notation is read.
void layout_extended(TextLayout& out, const TextBox& box, const R& frame, const ChosenFaces& faces,
                     std::u32string_view source, bool notation);

}  // namespace hm::layout_detail
