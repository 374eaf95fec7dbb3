// A text box's look apart from its text: what "書式のコピー" takes and
// "書式の貼り付け" gives, and what new text boxes start with once the user
// styled one in this document.
#pragma once

#include <optional>

#include "model/document.h"

namespace hm {

struct AppState;

struct TextLook {
    std::string font;
    float size = 18.0f;
    Rgba color;
    FontWeight weight = FontWeight::Regular;
    HAlign halign = HAlign::Left;
    VAlign valign = VAlign::Top;
    float line_gap = 1.3f;
    float padding = 4.0f;
    std::optional<Rgba> fill;
    std::optional<Stroke> stroke;
    friend bool operator==(const TextLook&, const TextLook&) = default;
};

TextLook look_of(const TextBox& t);
// The look onto a box; its text and writing mode stay.
void apply_look(TextBox& t, const TextLook& look);

// The one selected text box, the source "書式のコピー" reads; else null.
const Obj* format_source(const AppState& state);
void copy_format(AppState& state);
// Onto every selected text box (and the fill and border onto shapes), one step.
void paste_format(AppState& state);

}  // namespace hm
