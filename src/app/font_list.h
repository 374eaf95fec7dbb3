// The font list of the properties panel: the families the document uses on
// top, then the Japanese ones, then the others (font_list), with a search
// box that filters by either name; a family that is not installed shows
// with what draws it.
#pragma once

#include <string>

#include "fonts/fonts.h"
#include "model/document.h"

namespace hm {

// The combo for a text box's `font`, with `query` kept by the caller across
// frames; true when a family was chosen. `registry` is null while the scan
// runs: only the current name shows then.
// `shown` replaces the closed face (several boxes' differing fonts: "—").
bool font_list_combo(const FontRegistry* registry, const Document& doc, std::string& font, std::string& query,
                     const char* shown = nullptr);

}  // namespace hm
