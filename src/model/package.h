// The .hmly package: a ZIP of document.json, images/<key>.bin and base.pdf.
#pragma once

#include <filesystem>

#include "model/document.h"
#include "base/error.h"
#include "platform/files.h"

namespace hm {

// Saves via a temporary file beside the target, so a failed save keeps any
// existing file intact.
Status save_package(const Document& doc, const std::filesystem::path& path);

// How a package file is made. A recovery copy is private to its user and is
// on the disk before it replaces the previous copy.
struct PackageWrite {
    FileAccess access = FileAccess::Ordinary;
    bool sync = false;  // flush to the disk before the rename
};
Status save_package(const Document& doc, const std::filesystem::path& path, const PackageWrite& how);

Result<Document> load_package(const std::filesystem::path& path);

}  // namespace hm
