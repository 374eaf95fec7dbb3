// The interface fonts in the toolkit's atlas: a regular and a bold face with
// the pictograph and fallback faces merged into each, so labels, document
// text and typed characters never show as '?' or boxes.
#pragma once

#include "platform/ui_fonts.h"

struct ImFont;

namespace hm {

struct UiFonts {
    ImFont* regular = nullptr;  // never null after load_ui_fonts
    ImFont* bold = nullptr;     // the regular face when there is no bold one
    float size = 16.0f;
    float heading_size = 21.0f;
};

// Adds the first readable file of each list to the current context's atlas.
// Without any readable file the toolkit's own font serves (Latin only), so
// the window still opens.
UiFonts load_ui_fonts(const UiFontFiles& files);

// The window's colours and spacing: a light theme with room to click.
void apply_ui_style();

}  // namespace hm
