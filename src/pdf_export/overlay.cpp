#include "pdf_export/overlay.h"

namespace hm {
Result<ByteVec> build_overlay_pdf(const Document&) { return make_error("not available yet"); }
}  // namespace hm
