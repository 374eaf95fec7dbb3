// The properties panel's conversions, kept apart so they can be checked on
// their own.
#pragma once

#include <array>
#include <string>

#include "fonts/fonts.h"
#include "model/document.h"

namespace hm {

// The colour widgets work on straight-alpha floats, as the document stores
// colours; the round trip gives back the same bytes.
std::array<float, 4> colour_to_floats(Rgba c);
Rgba colour_from_floats(const std::array<float, 4>& f);

// A character typed into a number field as the field reads it: full-width
// digits, signs and decimal points (what the input method gives while it is
// on: ０–９ ＋ － ． ， and ー 。 、 for the - . , keys) become their ASCII
// forms; a full-width comma is a decimal point, as the field takes ','.
// Anything else is itself.
char32_t number_field_char(char32_t c);

// Once a frame before the widgets: while any number field (a drag or slider
// field being typed in) has the keyboard, the characters typed go to it as
// number_field_char reads them.
void read_number_field_input();

// "誤り訂正:" with the QR code's levels to choose from, on one row; true
// when another was chosen.
bool qr_level_choice(QrLevel& level);

// The panel's heading for an object: "テキストの設定", "角丸四角形の設定", …
std::string object_heading(const Obj& o);

// The opacity slider's whole percent (values below 0 show as 0).
int opacity_percent(float opacity);

// The font list's closed face: family_label (the display name, or
// "Yu Gothic → BIZ UDPゴシック で表示" for a family that is not installed);
// the bare name while the registry is still being built (null).
std::string font_preview(const FontRegistry* registry, const std::string& font);

}  // namespace hm
