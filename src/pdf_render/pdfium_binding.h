// The PDFium functions this program calls, bound by name from a library
// loaded at run time. Internal to pdf_render; tests use it to point the
// search at folders of their own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "pdf_render/pdf_render.h"
#include "platform/dynlib.h"

namespace hm {

// Opaque PDFium handles.
using FPDF_DOCUMENT = void*;
using FPDF_PAGE = void*;
using FPDF_BITMAP = void*;

// PDFium's exported functions use the standard calling convention on 32-bit
// Windows; elsewhere this is the platform's only one.
#if defined(_WIN32) && !defined(_WIN64)
#define HM_PDFIUM_CALL __stdcall
#else
#define HM_PDFIUM_CALL
#endif

// PDFium's documented constants used here.
inline constexpr int kFPDFBitmap_BGR = 2;
inline constexpr int kFPDFBitmap_BGRA = 4;
inline constexpr int kFPDF_ANNOT = 0x01;

struct PdfiumApi {
    LibHandle lib = nullptr;
    void (HM_PDFIUM_CALL *FPDF_InitLibrary)() = nullptr;
    FPDF_DOCUMENT (HM_PDFIUM_CALL *FPDF_LoadMemDocument64)(const void* data, std::size_t size,
                                            const char* password) = nullptr;
    unsigned long (HM_PDFIUM_CALL *FPDF_GetLastError)() = nullptr;
    int (HM_PDFIUM_CALL *FPDF_GetPageCount)(FPDF_DOCUMENT doc) = nullptr;
    FPDF_PAGE (HM_PDFIUM_CALL *FPDF_LoadPage)(FPDF_DOCUMENT doc, int index) = nullptr;
    void (HM_PDFIUM_CALL *FPDF_ClosePage)(FPDF_PAGE page) = nullptr;
    float (HM_PDFIUM_CALL *FPDF_GetPageWidthF)(FPDF_PAGE page) = nullptr;
    float (HM_PDFIUM_CALL *FPDF_GetPageHeightF)(FPDF_PAGE page) = nullptr;
    FPDF_BITMAP (HM_PDFIUM_CALL *FPDFBitmap_CreateEx)(int width, int height, int format, void* first_scan,
                                       int stride) = nullptr;
    void (HM_PDFIUM_CALL *FPDF_RenderPageBitmap)(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y,
                                  int size_x, int size_y, int rotate, int flags) = nullptr;
    void* (HM_PDFIUM_CALL *FPDFBitmap_GetBuffer)(FPDF_BITMAP bitmap) = nullptr;
    int (HM_PDFIUM_CALL *FPDFBitmap_GetStride)(FPDF_BITMAP bitmap) = nullptr;
    void (HM_PDFIUM_CALL *FPDFBitmap_Destroy)(FPDF_BITMAP bitmap) = nullptr;
    void (HM_PDFIUM_CALL *FPDF_CloseDocument)(FPDF_DOCUMENT doc) = nullptr;
    // Optional, ours only: the library's own description of the calling
    // thread's last failure, PDFium style (bytes needed returned, text with
    // its terminating zero copied when the buffer is large enough).
    unsigned long (HM_PDFIUM_CALL *HM_GetLastErrorText)(char* buffer, unsigned long length) = nullptr;
    // Optional, ours only: images the calling thread's last render left out
    // for their size.
    unsigned long (HM_PDFIUM_CALL *HM_GetSkippedImages)() = nullptr;
};

// One place to look for the library.
struct PdfiumCandidate {
    std::filesystem::path path;  // a file, or a bare name when by_name
    bool by_name = false;        // system search by name, no existence test
};

// The search order: beside the executable, its third_party folders, the
// install location (beside the program's own and the fixed one), then the
// system search. Nothing relative to the current folder.
std::vector<PdfiumCandidate> default_pdfium_candidates();

// A thread's binding; empty until a search succeeds, then bound for good.
struct PdfiumSlot {
    const PdfiumApi* api = nullptr;
};

// Every call into PDFium, from any thread, holds this lock.
std::mutex& pdfium_lock();

// The slot's binding, searching the candidates first when the slot is empty.
// Null when no candidate exists, loads and has every function; the slot then
// stays empty so the next call searches again.
const PdfiumApi* bind_pdfium(PdfiumSlot& slot, const std::vector<PdfiumCandidate>& candidates);

// The calling thread's binding over the default candidates.
const PdfiumApi* bind_pdfium();

// The operations over an explicit binding; null means the library could
// not be bound and gives the operation's own message for that (for the
// write-over document: its fallback).
Result<std::shared_ptr<PdfRenderDoc>> open_pdf_for_render_with(const PdfiumApi* api, SharedBytes pdf);
Result<std::vector<PageSize>> pdf_page_sizes_with(const PdfiumApi* api, const ByteVec& pdf);
Result<RenderedPage> render_pdf_page_with(const PdfiumApi* api, const ByteVec& pdf,
                                          std::uint32_t page_index, float scale);
Result<Document> open_pdf_for_overlay_with(const PdfiumApi* api, const std::filesystem::path& path,
                                           SharedBytes bytes, OverlayOpen how);

// The largest bitmap a render makes, in pixels (4 bytes each as RGBA): a huge
// scale or a huge page fails with a message instead of exhausting memory.
inline constexpr std::uint64_t kMaxRenderPixels = std::uint64_t{1} << 26;  // A3 at scale 8 fits

// round(points × scale) half away from zero, saturated to int32 (NaN gives 0),
// then at least 1.
std::int32_t pixel_extent(float points, float scale);

// The text for a PDFium failure code; codes outside 1..6 read as 1.
std::string pdfium_error_text(unsigned long code);
ErrorKind pdfium_error_kind(unsigned long code);

}  // namespace hm
