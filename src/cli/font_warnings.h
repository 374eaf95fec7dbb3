// The warnings about text, shared by check and export: families that are not
// installed (and what stands in for them), characters that no installed face
// has (they print as boxes) and text that runs past its box (it prints
// outside it). The document is still whole, but it prints otherwise than meant.
#pragma once

#include <cstddef>
#include <cstdio>

#include "fonts/fonts.h"
#include "model/document.h"

namespace hm::cli {

// One line per family the registry lacks, in the order of first use:
// "インストールされていないフォント: Yu Gothic（BIZ UDPゴシック で代用）".
// Returns the number of families named.
std::size_t report_missing_families(const Document& doc, const FontRegistry& registry, std::FILE* to);

// The families' lines first (report_missing_families), then one line per
// text box with characters no face has:
// "フォントにない文字があります: ページ 1, テキストボックス id 7: 「X」 (U+E000)".
// Returns the number of boxes named.
std::size_t report_missing_characters(const Document& doc, const FontRegistry& registry, std::FILE* to);

// One line per text box whose text runs past its frame:
// "テキストがあふれています: ページ 1, テキストボックス id 7". Returns the number named.
std::size_t report_overset_text(const Document& doc, const FontRegistry& registry, std::FILE* to);

}  // namespace hm::cli
