// The .hmly package: a ZIP of document.json, images/<key>.bin and base.pdf.
#pragma once

#include <cstdint>
#include <filesystem>

#include "model/document.h"
#include "base/error.h"
#include "platform/files.h"

namespace hm {

// What a package may expand to in memory, in all and per entry, and the
// largest package file read. A document with pictures and a PDF stays far
// below these; anything above is damaged or hostile. The loader refuses a
// package beyond them and the writer refuses to write one, so what is saved
// opens again. (The document's own bounds are in model/json.h.)
inline constexpr std::uint64_t MAX_PACKAGE_EXPANDED = std::uint64_t{2} << 30;
inline constexpr std::uint64_t MAX_PACKAGE_ENTRY = std::uint64_t{1} << 30;
inline constexpr std::uint64_t MAX_DOCUMENT_JSON = std::uint64_t{256} << 20;
// Stored entries up to the expanded limit, with room for the ZIP's headers.
inline constexpr std::uint64_t MAX_PACKAGE_FILE = MAX_PACKAGE_EXPANDED + (std::uint64_t{64} << 20);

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

// Reads regular files only (a pipe or a device is refused at once) up to
// MAX_PACKAGE_FILE.
Result<Document> load_package(const std::filesystem::path& path);

// The same from a package's bytes already read (recovery reads its copies
// through a checked folder).
Result<Document> load_package_bytes(const ByteVec& bytes);

}  // namespace hm
