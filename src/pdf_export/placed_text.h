// Text whose glyphs carry their own places (vertical columns, ruby): every
// such glyph gets its own text matrix. Upright glyphs of columns use the
// face's vertical font (Identity-V over the same subset), so viewers read
// the columns as vertical lines; sideways glyphs are turned by the matrix.
// A base is wrapped in a marked span whose ActualText is the base followed
// by its reading in full-width parentheses, and the reading's glyphs in one
// whose ActualText is empty, so extracted text keeps the reading right after
// its base, on the base's line.
#pragma once

#include <string>

#include "layout/layout.h"
#include "pdf_export/writer.h"

namespace hm {

// Whether a layout needs write_placed_text rather than plain runs.
bool needs_placed_text(const TextLayout& layout);

// Writes the whole layout of a box (BT … ET) into `out`. `render_mode` is
// the Tr in effect and is updated.
void write_placed_text(ExportContext& ctx, PageResourceUse& use, const TextLayout& layout, const TextBox& box,
                       const R& r, float page_h, std::string& out, int& render_mode);

// The vertical font resource of a face (created on first use) entered into
// `use`.
std::string use_vertical_font(ExportContext& ctx, const FacePtr& face, PageResourceUse& use);

// Completes the vertical font of an entry once its horizontal font is
// written: Identity-V over the same descendant and ToUnicode map.
void finish_vertical_font(FontEntry& entry);

}  // namespace hm
