// PDF page sizes and rasterizing through a PDFium library loaded at run time,
// and turning a PDF into a write-over document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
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
    // Images left out for their size (over 2^28 pixels: drawing one would
    // take the renderer minutes); 0 with a library that does not say.
    std::size_t skipped_images = 0;
};

// What a render that left out `n` images for their size says of them.
std::string skipped_images_warning(std::size_t n);

// The same page without alpha, 3 bytes a pixel in blue, green, red order
// (the rendering library's own), for writers that drop alpha anyway.
struct RenderedBgrPage {
    std::int32_t width = 0, height = 0;
    std::size_t stride = 0;  // bytes from one row to the next (rows padded to four bytes)
    ByteVec bgr;             // rows from the top
    std::size_t skipped_images = 0;  // as RenderedPage's
};

// ---- One PDF opened once, many pages rendered ------------------------------------
//
// Safe from any thread: a thread binds the library on its first call, and
// every call into the library holds the process-wide lock.

// An open PDF; it keeps its bytes alive and is closed when the last
// shared_ptr goes.
class PdfRenderDoc;

// Fails with the library's binding message (the long one) or "PDF読み込み失敗: {}".
Result<std::shared_ptr<PdfRenderDoc>> open_pdf_for_render(SharedBytes pdf);

// Fails with "指定ページ ({}) が存在しません: {}" or "PDFレンダリング失敗: {}".
Result<RenderedPage> render_pdf_page(const PdfRenderDoc& doc, std::uint32_t page_index, float scale);
// `background` fills the bitmap first (each of the three bytes): 0 draws on
// black, which tells the page's own paint from the paper.
Result<RenderedBgrPage> render_pdf_page_bgr(const PdfRenderDoc& doc, std::uint32_t page_index, float scale,
                                            std::uint8_t background = 0xFF);

std::uint32_t pdf_page_count(const PdfRenderDoc& doc);

// The page's size as render_pdf_page reads it. Fails as render_pdf_page does.
Result<PageSize> pdf_page_size(const PdfRenderDoc& doc, std::uint32_t page_index);

// ---- One call, one PDF -------------------------------------------------------------

Result<std::vector<PageSize>> pdf_page_sizes(const ByteVec& pdf);
Result<RenderedPage> render_pdf_page(const ByteVec& pdf, std::uint32_t page_index, float scale);

// ---- Write-over document --------------------------------------------------------

// Which way the PDF was opened: from the shell's open command or from a path
// given at start-up. They differ in title and fallback.
enum class OverlayOpen { OpenCommand, StartUp };

// One PdfPage-background page per page of the PDF. Fails with the page-size
// message ("PDF読み込み失敗: {}") when the rendering library cannot load the
// bytes, and when the PDF has no pages or a page side outside 3 to 14,400
// points: nothing could be written over it. Without the library the sizes
// are unknown: the open command gets one A4 page, start-up a document
// without pages.
Result<Document> open_pdf_for_overlay(const std::filesystem::path& path, SharedBytes bytes,
                                      OverlayOpen how = OverlayOpen::OpenCommand);

}  // namespace hm
