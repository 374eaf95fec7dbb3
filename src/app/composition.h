// Text the input method is composing: the whole of it, where its cursor is,
// and the segment under conversion, shown at the caret until committed.
#pragma once

#include <cstddef>
#include <string>

namespace hm {

struct Composition {
    std::string text;
    int cursor = 0;          // in characters
    int segment_length = 0;  // characters from the cursor under conversion
};

// An editing event: the whole text, its cursor and the segment's length
// (characters). An empty text ends the composition.
void composition_edit(Composition& c, std::string text, int start, int length);
void composition_clear(Composition& c);

// Byte offsets of the segment under conversion, clamped to the text.
struct ByteRange {
    std::size_t begin = 0, end = 0;
};
ByteRange composition_segment(const Composition& c);

// Draws the composition at the input method's caret: the text on a light
// ground, a thin underline, a thick one under the segment being converted.
void draw_composition(const Composition& c);

}  // namespace hm
