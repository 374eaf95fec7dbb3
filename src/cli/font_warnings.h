// The font warnings shared by check and export: families that are not
// installed (and what stands in for them), and characters that no installed
// face has. The document is still whole, but it prints otherwise than meant.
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

}  // namespace hm::cli
