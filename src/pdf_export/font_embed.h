// Pieces of font embedding that are worth checking on their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_export/writer.h"

namespace hm {

// Six capital letters from the FNV-1a hash of a face key (its file key; see
// embed_fonts for faces whose file names collide).
std::string subset_tag(std::string_view key);

// The ToUnicode CMap for a used-glyph list (new id = index).
std::string to_unicode_cmap(const std::vector<UsedGlyph>& used);

}  // namespace hm
