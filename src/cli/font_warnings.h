// The warning for characters that no installed face has, shared by check and
// export: the document is still whole, but those characters print as boxes.
#pragma once

#include <cstddef>
#include <cstdio>

#include "fonts/fonts.h"
#include "model/document.h"

namespace hm::cli {

// One line per text box with such characters:
// "フォントにない文字があります: ページ 1, テキストボックス id 7: 「X」 (U+E000)".
// Returns the number of boxes named.
std::size_t report_missing_characters(const Document& doc, const FontRegistry& registry, std::FILE* to);

}  // namespace hm::cli
