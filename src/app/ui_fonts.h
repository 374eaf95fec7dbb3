// The interface fonts in the toolkit's atlas: a regular and a bold face with
// the pictograph and fallback faces merged into each, so labels, document
// text and typed characters never show as '?' or boxes.
#pragma once

#include <optional>

#include "platform/ui_fonts.h"

struct ImFont;

namespace hm {

struct UiFonts {
    ImFont* regular = nullptr;  // never null after load_ui_fonts
    ImFont* bold = nullptr;     // the regular face when there is no bold one
    float size = 16.0f;
    float heading_size = 21.0f;
};

// The files read and copied into buffers the atlas will own: the slow part,
// which needs no toolkit context and can run while the window is created.
struct PreparedFace {
    void* data = nullptr;  // malloc'd; the atlas frees it once it is added
    int size = 0;
    unsigned face_index = 0;
    float line_em = 0;  // ascender - descender, in em
};
struct PreparedUiFonts {
    std::optional<PreparedFace> regular, bold, pictographs, bold_pictographs, fallback;
    PreparedUiFonts() = default;
    PreparedUiFonts(PreparedUiFonts&&) noexcept;
    PreparedUiFonts& operator=(PreparedUiFonts&&) noexcept;
    ~PreparedUiFonts();  // frees what was never added
};
PreparedUiFonts prepare_ui_fonts(const UiFontFiles& files);

// Adds them to the current context's atlas. Without any readable regular
// face the toolkit's own font serves (Latin only), so the window still opens.
UiFonts install_ui_fonts(PreparedUiFonts prepared);

// Both steps at once.
UiFonts load_ui_fonts(const UiFontFiles& files);

// The window's colours and spacing (a light theme with room to click), and
// number fields that take typing at a single click.
void apply_ui_style();

}  // namespace hm
