// PDF page sizes and rasterizing through a PDFium library loaded at run time,
// and turning a PDF into a write-over document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "model/document.h"
#include "base/error.h"

namespace hm {

struct PageSize {
    float w = 0, h = 0;  // points, after the page's rotation
};

struct RenderedPage {
    std::int32_t width = 0, height = 0;
    ByteVec rgba;  // rows from the top, 4 bytes a pixel, no padding
};

Result<std::vector<PageSize>> pdf_page_sizes(const ByteVec& pdf);
Result<RenderedPage> render_pdf_page(const ByteVec& pdf, std::uint32_t page_index, float scale);

// Which way the PDF was opened: from the shell's open command or from a path
// given at start-up. They differ in title and fallback.
enum class OverlayOpen { OpenCommand, StartUp };

// One PdfPage-background page per page of the PDF; never fails.
Document open_pdf_for_overlay(const std::filesystem::path& path, SharedBytes bytes,
                              OverlayOpen how = OverlayOpen::OpenCommand);

}  // namespace hm
