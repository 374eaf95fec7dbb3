// PDF export: a new PDF 1.7 from a document, or, for a document with a base
// PDF, its objects written over the pages of that PDF.
#pragma once

#include <filesystem>

#include "model/document.h"
#include "base/error.h"

namespace hm {

// The whole file in memory.
Result<ByteVec> build_pdf_bytes(const Document& doc);

// Builds, then writes in one piece (temporary file beside the path + rename).
Status export_pdf(const Document& doc, const std::filesystem::path& path);

}  // namespace hm
