#include "pdf_render/pdf_render.h"

namespace hm {
Result<std::vector<PageSize>> pdf_page_sizes(const ByteVec&) { return make_error("not available yet"); }
Result<RenderedPage> render_pdf_page(const ByteVec&, std::uint32_t, float) { return make_error("not available yet"); }
Document open_pdf_for_overlay(const std::filesystem::path&, SharedBytes, OverlayOpen) { return new_document(); }
}  // namespace hm
