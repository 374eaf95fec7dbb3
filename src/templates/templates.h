// The built-in starting documents.
#pragma once

#include <array>

#include "model/document.h"

namespace hm {

struct TemplateInfo {
    const char* name;
    const char* description;
    const char* group;  // the gallery's heading: "チラシ", "POP", "名刺" or "お知らせ"
};

// The gallery's groups, in the order it shows them.
inline constexpr std::array<const char*, 4> TEMPLATE_GROUPS{"チラシ", "POP", "名刺", "お知らせ"};

inline constexpr int TEMPLATE_COUNT = 10;

// Picker order: blank, sale flyer, café menu, business card, seminar notice,
// vertical notice, then the cards with merge fields: business card
// (landscape), vertical business card, POP card (A5), price card.
const std::array<TemplateInfo, TEMPLATE_COUNT>& template_catalogue();

// A fresh document for template `index` (0 to 9); the blank one otherwise.
Document make_template(int index);

}  // namespace hm
