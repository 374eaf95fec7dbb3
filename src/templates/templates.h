// The six built-in starting documents.
#pragma once

#include <array>

#include "model/document.h"

namespace hm {

struct TemplateInfo {
    const char* name;
    const char* description;
};

inline constexpr int TEMPLATE_COUNT = 6;

// Picker order: blank, sale flyer, café menu, business card, seminar notice,
// vertical notice.
const std::array<TemplateInfo, TEMPLATE_COUNT>& template_catalogue();

// A fresh document for template `index` (0 to 5); the blank one otherwise.
Document make_template(int index);

}  // namespace hm
