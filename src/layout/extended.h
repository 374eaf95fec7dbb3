// Vertical columns and ruby: the layout of a text box that is vertical or
// uses the ruby notation. Internal to the layout module; layout_text_box
// hands such boxes over once it has chosen their faces.
#pragma once

#include <string_view>

#include "layout/layout.h"
#include "layout/line_fill.h"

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

// Whether the text runs past its frame: not all of it laid out, the em box
// of the last line (or column) that holds text ends past the frame's inner
// depth (`line_ends`: where each line's em box ends, from the first line's
// start), or a line, its hanging mark left out, is longer than the inner
// length.
inline bool runs_past_frame(const TextLayout& out, const std::vector<Span>& spans, const std::vector<float>& line_ends,
                            float inner_len, float inner_depth) {
    constexpr float eps = 0.01f;
    if (out.truncated) return true;
    for (std::size_t i = out.lines.size(); i-- > 0;) {
        if (out.lines[i].runs.empty()) continue;
        if (line_ends[i] > inner_depth + eps) return true;
        break;
    }
    for (std::size_t i = 0; i < out.lines.size(); ++i)
        if (!out.lines[i].runs.empty() && out.lines[i].width - spans[i].hang > inner_len + eps) return true;
    return false;
}

}  // namespace hm::layout_detail
