// The colour choice behind every swatch of the panels: 10 × 6 standard
// swatches (greys, then ten hues from light to deep, safe in print), the
// colours the document already uses, the colours chosen lately, and behind
// "その他の色…" the full picker with Japanese labels.
#pragma once

#include <array>
#include <vector>

#include "model/document.h"

namespace hm {

struct AppState;

inline constexpr int SWATCH_COLUMNS = 10;
inline constexpr int SWATCH_ROWS = 6;
inline constexpr std::size_t RECENT_COLOURS = 10;
inline constexpr std::size_t DOCUMENT_COLOURS = 20;

const std::array<Rgba, SWATCH_COLUMNS * SWATCH_ROWS>& standard_swatches();
// Every colour used in the document (text, fills, borders, lines, page
// backgrounds), first use first, each once, at most `limit`.
std::vector<Rgba> document_colours(const Document& doc, std::size_t limit = DOCUMENT_COLOURS);
// `c` first, once, at most RECENT_COLOURS.
void remember_colour(std::vector<Rgba>& recent, Rgba c);
// "#RRGGBB", with the alpha as "#RRGGBBAA" when not opaque.
std::string colour_hex(Rgba c);

// The popup's contents for `c`; true when it changed `c`. A swatch chosen
// closes the popup; the picker leaves it open. With an `owner` (the field's
// id) it offers "💧 スポイト", whose colour the field takes later
// (eyedropper.h).
bool colour_palette(AppState& state, Rgba& c, unsigned owner = 0);

}  // namespace hm
