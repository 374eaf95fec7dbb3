// PDF export: a new PDF 1.7 from a document, or, for a document with a base
// PDF, its objects written over the pages of that PDF.
#pragma once

#include <filesystem>

#include "fonts/fonts.h"
#include "model/document.h"
#include "base/error.h"
#include "pdf_export/strip_active.h"

namespace hm {

// The whole file in memory; text boxes find their faces in `fonts`. A
// document without pages, or with a page whose PDF background is missing,
// is refused. What was left out of a base PDF goes into `notes`.
Result<ByteVec> build_pdf_bytes(const Document& doc, const FontRegistry& fonts, ExportNotes* notes = nullptr);

// Builds, then writes in one piece (temporary file beside the path + rename).
Status export_pdf(const Document& doc, const std::filesystem::path& path, const FontRegistry& fonts,
                  ExportNotes* notes = nullptr);
// Same, with the process-wide registry: for the window's export command.
Status export_pdf(const Document& doc, const std::filesystem::path& path);

}  // namespace hm
