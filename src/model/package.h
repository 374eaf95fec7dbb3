// The .hmly package: a ZIP of document.json, images/<key>.bin and base.pdf.
#pragma once

#include <filesystem>

#include "model/document.h"
#include "base/error.h"

namespace hm {

// Saves via a temporary file beside the target, so a failed save keeps any
// existing file intact.
Status save_package(const Document& doc, const std::filesystem::path& path);

Result<Document> load_package(const std::filesystem::path& path);

}  // namespace hm
