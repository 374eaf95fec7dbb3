// The PDFium-compatible library over Poppler on any bytes: open, page count,
// page sizes and rendering, called as the engine calls them. The library's
// source is compiled into this target so the fuzzer sees its coverage.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" {
void FPDF_InitLibrary();
void* FPDF_LoadMemDocument64(const void* data, std::size_t size, const char* password);
unsigned long FPDF_GetLastError();
unsigned long HM_GetLastErrorText(char* buffer, unsigned long length);
int FPDF_GetPageCount(void* doc);
void* FPDF_LoadPage(void* doc, int index);
void FPDF_ClosePage(void* page);
float FPDF_GetPageWidthF(void* page);
float FPDF_GetPageHeightF(void* page);
void* FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride);
void FPDF_RenderPageBitmap(void* bitmap, void* page, int start_x, int start_y, int size_x, int size_y, int rotate,
                           int flags);
void* FPDFBitmap_GetBuffer(void* bitmap);
int FPDFBitmap_GetStride(void* bitmap);
void FPDFBitmap_Destroy(void* bitmap);
void FPDF_CloseDocument(void* doc);
}

namespace {

constexpr int kBGRA = 4;
constexpr int kAnnotations = 0x01;
// Pages are drawn to fit this many pixels a side: enough to run every
// drawing path, small enough to keep the runs fast.
constexpr double kSide = 96.0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FPDF_InitLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    void* doc = FPDF_LoadMemDocument64(data, size, nullptr);
    if (!doc) {
        (void)FPDF_GetLastError();
        char text[64];
        (void)HM_GetLastErrorText(text, sizeof text);
        return 0;
    }
    const int pages = FPDF_GetPageCount(doc);
    for (int i = 0; i < std::min(pages, 3); ++i) {
        void* page = FPDF_LoadPage(doc, i);
        if (!page) continue;
        const float w = FPDF_GetPageWidthF(page), h = FPDF_GetPageHeightF(page);
        if (std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0) {
            const double scale = kSide / std::max(w, h);
            const int bw = std::max(1, static_cast<int>(std::lround(w * scale)));
            const int bh = std::max(1, static_cast<int>(std::lround(h * scale)));
            void* bitmap = FPDFBitmap_CreateEx(bw, bh, kBGRA, nullptr, 0);
            if (bitmap) {
                FPDF_RenderPageBitmap(bitmap, page, 0, 0, bw, bh, i, kAnnotations);
                (void)FPDFBitmap_GetBuffer(bitmap);
                (void)FPDFBitmap_GetStride(bitmap);
                FPDFBitmap_Destroy(bitmap);
            }
        }
        FPDF_ClosePage(page);
    }
    // Out-of-range pages and a null page as the engine might ask for them.
    FPDF_ClosePage(FPDF_LoadPage(doc, pages));
    FPDF_CloseDocument(doc);
    return 0;
}
