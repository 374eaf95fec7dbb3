#include "pdf_export/pdf_export.h"

namespace hm {
Result<ByteVec> build_pdf_bytes(const Document&) { return make_error("not available yet"); }
Status export_pdf(const Document&, const std::filesystem::path&) { return make_error("not available yet"); }
}  // namespace hm
