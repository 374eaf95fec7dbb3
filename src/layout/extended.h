// Vertical columns and ruby: the layout of a text box that is vertical or
// uses the ruby notation. Internal to the layout module; layout_text_box
// hands such boxes over once it has chosen their faces.
#pragma once

#include <string_view>

#include "layout/faces.h"
#include "layout/layout.h"
#include "layout/line_fill.h"

namespace hm::layout_detail {

// Fills `out` (whose font_size is set) from the characters of `source`
// (the box's text decoded), in the faces of `table`; `char_style`: each
// character's style, empty when all take style 0.
// `notation`: whether the text has ｜ or 《, so the ruby notation is read.
void layout_extended(TextLayout& out, const TextBox& box, const R& frame, FaceTable& table,
                     const std::vector<std::uint16_t>& char_style, std::u32string_view source, bool notation);

// Whether the text runs past its frame: not all of it laid out, or a line
// (or column) that holds text reaches outside the frame, its em boxes
// measured along it (a hanging 、。 left out) and across it (`across`:
// where each line's em box starts and ends across the lines, from the
// frame's edge they start at).
inline bool runs_past_frame(const TextLayout& out, const std::vector<Span>& spans,
                            const std::vector<std::pair<float, float>>& across, float frame_len, float frame_depth) {
    constexpr float eps = 0.01f;
    if (out.truncated) return true;
    const bool vertical = out.writing_mode == WritingMode::Vertical;
    for (std::size_t i = 0; i < out.lines.size(); ++i) {
        const LayoutLine& line = out.lines[i];
        if (line.runs.empty()) continue;
        const float start = vertical ? line.baseline : line.x;
        const float end = start + line.width - spans[i].hang;
        if (start < -eps || end > frame_len + eps) return true;
        if (across[i].first < -eps || across[i].second > frame_depth + eps) return true;
    }
    return false;
}

}  // namespace hm::layout_detail
