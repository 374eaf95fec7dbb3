// Writing a document's objects over the pages of its base PDF.
#pragma once

#include <qpdf/Pipeline.hh>

#include "fonts/fonts.h"
#include "model/document.h"
#include "base/error.h"
#include "pdf_export/strip_active.h"

namespace hm {

// For a document with a base PDF: the base file with every document page's
// objects drawn over its source page. The base bytes are never changed.
// What could run in the base file is left out (strip_active.h) and, when
// `notes` is given, listed there. With `out` the file goes there as it is
// written and the result is empty.
Result<ByteVec> build_overlay_pdf(const Document& doc, const FontRegistry& fonts, ExportNotes* notes = nullptr,
                                  Pipeline* out = nullptr);

}  // namespace hm
