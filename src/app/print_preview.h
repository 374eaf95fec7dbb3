// The print preview: the pages as they go to the printer (our own PDF, the
// sheets when the document has a sheet layout), one at a time, rendered off
// the UI thread. "印刷する..." asks the system's print dialog and prints the
// very bytes shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "canvas/gpu.h"
#include "pdf_render/pdf_render.h"

namespace hm {

struct AppState;

struct PrintPreview {
    bool open = false;
    std::string title;  // the print job's
    std::string note;   // what is printed ("面付け: 名刺 10面 A4", "差し込み 5 件")
    SharedBytes pdf;
    std::shared_ptr<PdfRenderDoc> render;
    std::vector<PageSize> sizes;  // every page's, in points
    std::size_t page = 0;         // the page shown, 0-based
    // The shown page's pixels until the frame hands them to a texture.
    std::size_t rendered_page = static_cast<std::size_t>(-1);
    TexturePixels pixels;
    std::unique_ptr<GpuTexture> texture;
    std::string problem;  // a page that could not be rendered
};

// The longest side of a preview render, in pixels.
inline constexpr int PREVIEW_PIXELS = 1400;

// The pixels per point of a page of `size` in the preview.
float preview_scale(PageSize size);

// Builds the PDF with `make` in the background, then shows its first page.
// A PDF that cannot be made leaves the preview closed with "印刷エラー: …".
void open_print_preview(AppState& state, std::string title, std::string note,
                        std::function<Result<ByteVec>()> make);
// The page before or after; its render runs in the background.
void step_print_preview(AppState& state, int delta);
// "印刷する...": the system's print dialog, then the previewed PDF at 100 %.
void print_from_preview(AppState& state);
void close_print_preview(AppState& state);

// "210 × 297 mm" of a page in points.
std::string page_size_mm_text(PageSize size);

void show_print_preview(AppState& state);

}  // namespace hm
