// The interface fonts in the toolkit's atlas: a regular and a bold face with
// the pictograph and fallback faces merged into each, so labels, document
// text and typed characters never show as '?' or boxes.
#pragma once

#include <optional>
#include <vector>

#include "platform/mapped_file.h"

#include "platform/ui_fonts.h"

struct ImFont;

namespace hm {

struct UiFonts {
    ImFont* regular = nullptr;  // never null after load_ui_fonts
    ImFont* bold = nullptr;     // the regular face when there is no bold one
    float size = 16.0f;
    float heading_size = 21.0f;
};

// The files mapped and measured: the part that needs no toolkit context and
// can run while the window is created.
struct PreparedFace {
    SharedFileView view;
    unsigned face_index = 0;
    float line_em = 0;  // ascender - descender, in em
};
struct PreparedUiFonts {
    std::optional<PreparedFace> regular, bold, pictographs, bold_pictographs, fallback;
};
PreparedUiFonts prepare_ui_fonts(const UiFontFiles& files);

// The atlas copies every face it is given (35 MB of fresh memory at each
// start) unless it owns the bytes. With these allocator functions in place
// (before the context is made, kept alive as long as it) the faces are given
// to it as they are mapped, and its frees of them are skipped; without them
// each face is copied.
struct MappedUiFontFiles {
    std::vector<SharedFileView> views;
};
void use_mapped_ui_fonts(MappedUiFontFiles& keep);

// Adds them to the current context's atlas. Without any readable regular
// face the toolkit's own font serves (Latin only), so the window still opens.
UiFonts install_ui_fonts(PreparedUiFonts prepared);

// Both steps at once.
UiFonts load_ui_fonts(const UiFontFiles& files);

// The window's colours and spacing (a light theme with room to click), and
// number fields that take typing at a single click.
void apply_ui_style();

}  // namespace hm
