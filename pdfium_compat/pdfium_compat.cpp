// A PDFium-compatible C interface over Poppler's C++ library: the subset of
// functions Hanamori Layout binds, with PDFium's signatures and meaning, so a
// real PDFium build can take this library's place unchanged.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#define HM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// PDFium's failure codes.
constexpr unsigned long kErrSuccess = 0;
constexpr unsigned long kErrUnknown = 1;
constexpr unsigned long kErrFormat = 3;
constexpr unsigned long kErrPassword = 4;

constexpr int kBitmapBGRA = 4;
constexpr int kBitmapBGRx = 3;
constexpr int kBitmapBGR = 2;
constexpr int kBitmapGray = 1;

thread_local unsigned long g_last_error = kErrSuccess;

struct Doc {
    std::vector<char> bytes;  // Poppler reads from here for the document's life
    std::unique_ptr<poppler::document> pdf;
};

struct Page {
    Doc* doc = nullptr;
    std::unique_ptr<poppler::page> page;
};

struct Bitmap {
    int width = 0, height = 0, format = kBitmapBGRA, stride = 0;
    std::uint8_t* buffer = nullptr;
    std::vector<std::uint8_t> own;  // empty when the caller supplied the pixels
};

void quiet(const std::string&, void*) {}

int bytes_per_pixel(int format) {
    switch (format) {
        case kBitmapGray: return 1;
        case kBitmapBGR: return 3;
        case kBitmapBGRx:
        case kBitmapBGRA: return 4;
        default: return 0;
    }
}

// Width and height in points as a viewer shows them: the crop box, turned
// by the page's rotation.
void shown_size(const Page* p, double& w, double& h) {
    poppler::rectf box = p->page->page_rect(poppler::crop_box);
    w = std::fabs(box.width());
    h = std::fabs(box.height());
    auto o = p->page->orientation();
    if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(w, h);
}

}  // namespace

HM_EXPORT void FPDF_InitLibrary() { poppler::set_debug_error_function(quiet, nullptr); }

HM_EXPORT unsigned long FPDF_GetLastError() { return g_last_error; }

HM_EXPORT void* FPDF_LoadMemDocument64(const void* data, std::size_t size, const char* password) {
    if (!data || size == 0 || size > static_cast<std::size_t>(INT_MAX)) {
        g_last_error = kErrFormat;
        return nullptr;
    }
    auto doc = std::unique_ptr<Doc>(new (std::nothrow) Doc);
    if (!doc) {
        g_last_error = kErrUnknown;
        return nullptr;
    }
    const char* begin = static_cast<const char*>(data);
    doc->bytes.assign(begin, begin + size);
    std::string pw = password ? password : "";
    doc->pdf.reset(poppler::document::load_from_raw_data(
        doc->bytes.data(), static_cast<int>(doc->bytes.size()), pw, pw));
    if (!doc->pdf) {
        g_last_error = kErrFormat;
        return nullptr;
    }
    if (doc->pdf->is_locked()) {
        g_last_error = kErrPassword;
        return nullptr;
    }
    g_last_error = kErrSuccess;
    return doc.release();
}

HM_EXPORT void FPDF_CloseDocument(void* document) { delete static_cast<Doc*>(document); }

HM_EXPORT int FPDF_GetPageCount(void* document) {
    if (!document) return 0;
    return static_cast<Doc*>(document)->pdf->pages();
}

HM_EXPORT void* FPDF_LoadPage(void* document, int index) {
    if (!document) return nullptr;
    Doc* doc = static_cast<Doc*>(document);
    if (index < 0 || index >= doc->pdf->pages()) return nullptr;
    std::unique_ptr<poppler::page> page(doc->pdf->create_page(index));
    if (!page) return nullptr;
    auto* p = new (std::nothrow) Page;
    if (!p) return nullptr;
    p->doc = doc;
    p->page = std::move(page);
    return p;
}

HM_EXPORT void FPDF_ClosePage(void* page) { delete static_cast<Page*>(page); }

HM_EXPORT float FPDF_GetPageWidthF(void* page) {
    if (!page) return 0.0f;
    double w, h;
    shown_size(static_cast<Page*>(page), w, h);
    return static_cast<float>(w);
}

HM_EXPORT float FPDF_GetPageHeightF(void* page) {
    if (!page) return 0.0f;
    double w, h;
    shown_size(static_cast<Page*>(page), w, h);
    return static_cast<float>(h);
}

HM_EXPORT void* FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan,
                                    int stride) {
    int bpp = bytes_per_pixel(format);
    if (width <= 0 || height <= 0 || bpp == 0) return nullptr;
    long long min_stride = static_cast<long long>(width) * bpp;
    if (min_stride > INT_MAX) return nullptr;
    auto bm = std::unique_ptr<Bitmap>(new (std::nothrow) Bitmap);
    if (!bm) return nullptr;
    bm->width = width;
    bm->height = height;
    bm->format = format;
    if (first_scan) {
        if (stride < min_stride) return nullptr;
        bm->stride = stride;
        bm->buffer = static_cast<std::uint8_t*>(first_scan);
    } else {
        // PDFium pads rows to four bytes.
        long long padded = (min_stride + 3) / 4 * 4;
        if (padded > INT_MAX) return nullptr;
        bm->stride = static_cast<int>(padded);
        try {
            bm->own.assign(static_cast<std::size_t>(padded) * static_cast<std::size_t>(height), 0);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        bm->buffer = bm->own.data();
    }
    return bm.release();
}

HM_EXPORT void* FPDFBitmap_GetBuffer(void* bitmap) {
    return bitmap ? static_cast<Bitmap*>(bitmap)->buffer : nullptr;
}

HM_EXPORT int FPDFBitmap_GetStride(void* bitmap) {
    return bitmap ? static_cast<Bitmap*>(bitmap)->stride : 0;
}

HM_EXPORT void FPDFBitmap_Destroy(void* bitmap) { delete static_cast<Bitmap*>(bitmap); }

// Draws the page scaled into the rectangle (start_x, start_y, size_x, size_y)
// of the bitmap, turned by `rotate` quarter turns clockwise. Poppler always
// draws annotations and paints a white page, so the flags change nothing.
HM_EXPORT void FPDF_RenderPageBitmap(void* bitmap, void* page, int start_x, int start_y,
                                     int size_x, int size_y, int rotate, int /*flags*/) {
    if (!bitmap || !page || size_x <= 0 || size_y <= 0) return;
    Bitmap* bm = static_cast<Bitmap*>(bitmap);
    Page* p = static_cast<Page*>(page);

    double w, h;
    shown_size(p, w, h);
    rotate &= 3;
    if (rotate & 1) std::swap(w, h);
    if (w <= 0 || h <= 0) return;

    // Only the part of the target rectangle inside the bitmap is drawn.
    int x0 = std::max(start_x, 0), y0 = std::max(start_y, 0);
    long long x1 = std::min<long long>(static_cast<long long>(start_x) + size_x, bm->width);
    long long y1 = std::min<long long>(static_cast<long long>(start_y) + size_y, bm->height);
    if (x1 <= x0 || y1 <= y0) return;

    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing |
                              poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_argb32);
    static const poppler::rotation_enum turns[] = {poppler::rotate_0, poppler::rotate_90,
                                                   poppler::rotate_180, poppler::rotate_270};
    double xres = 72.0 * size_x / w;
    double yres = 72.0 * size_y / h;
    poppler::image img = renderer.render_page(
        p->page.get(), xres, yres, x0 - start_x, y0 - start_y, static_cast<int>(x1 - x0),
        static_cast<int>(y1 - y0), turns[rotate]);
    if (!img.is_valid() || img.format() != poppler::image::format_argb32) return;

    const int rows = std::min<int>(img.height(), static_cast<int>(y1 - y0));
    const int cols = std::min<int>(img.width(), static_cast<int>(x1 - x0));
    const int bpp = bytes_per_pixel(bm->format);
    for (int y = 0; y < rows; ++y) {
        const auto* src = reinterpret_cast<const std::uint8_t*>(img.const_data()) +
                          static_cast<std::size_t>(img.bytes_per_row()) * y;
        std::uint8_t* dst = bm->buffer + static_cast<std::size_t>(bm->stride) * (y0 + y) +
                            static_cast<std::size_t>(x0) * bpp;
        if (bpp == 4) {
            std::memcpy(dst, src, static_cast<std::size_t>(cols) * 4);
            if (bm->format == kBitmapBGRx)
                for (int x = 0; x < cols; ++x) dst[x * 4 + 3] = 0xFF;
        } else if (bpp == 3) {
            for (int x = 0; x < cols; ++x) std::memcpy(dst + x * 3, src + x * 4, 3);
        } else {
            for (int x = 0; x < cols; ++x) {
                const std::uint8_t* s = src + x * 4;
                dst[x] = static_cast<std::uint8_t>((s[0] * 29 + s[1] * 150 + s[2] * 77) >> 8);
            }
        }
    }
}
