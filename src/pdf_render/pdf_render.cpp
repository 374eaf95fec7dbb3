#include "pdf_render/pdf_render.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "pdf_render/pdfium_binding.h"
#include "platform/exe_path.h"
#include "base/paths.h"

namespace hm {

namespace {

const char* const kMsgNoLibShort = "pdfium.dll が読み込めませんでした。";
const char* const kMsgNoLibLong =
    "pdfium.dll が読み込めませんでした。アプリと同じフォルダに配置してください。";

// The largest bitmap we agree to allocate (4 bytes a pixel): a huge scale or a
// huge page must fail with a message, not exhaust memory.
constexpr std::uint64_t kMaxBitmapBytes = std::uint64_t{1} << 28;  // A3 at scale 8 fits

// One call into PDFium under the process-wide lock.
template <class F, class... A>
auto locked(F fn, A&&... args) {
    std::lock_guard<std::mutex> hold(pdfium_lock());
    return fn(std::forward<A>(args)...);
}

// Libraries bound so far, by handle: PDFium is initialised once per loaded
// library, however many threads bind it. Entries live for the process.
std::mutex& registry_lock() {
    static std::mutex m;
    return m;
}
std::map<LibHandle, std::unique_ptr<PdfiumApi>>& registry() {
    static auto* r = new std::map<LibHandle, std::unique_ptr<PdfiumApi>>();
    return *r;
}

template <class F>
bool bind_one(LibHandle lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(library_symbol(lib, name));
    return fn != nullptr;
}

// Every function the program calls, or nothing.
std::unique_ptr<PdfiumApi> bind_functions(LibHandle lib) {
    auto api = std::make_unique<PdfiumApi>();
    api->lib = lib;
    bool ok = bind_one(lib, "FPDF_InitLibrary", api->FPDF_InitLibrary) &&
              bind_one(lib, "FPDF_LoadMemDocument64", api->FPDF_LoadMemDocument64) &&
              bind_one(lib, "FPDF_GetLastError", api->FPDF_GetLastError) &&
              bind_one(lib, "FPDF_GetPageCount", api->FPDF_GetPageCount) &&
              bind_one(lib, "FPDF_LoadPage", api->FPDF_LoadPage) &&
              bind_one(lib, "FPDF_ClosePage", api->FPDF_ClosePage) &&
              bind_one(lib, "FPDF_GetPageWidthF", api->FPDF_GetPageWidthF) &&
              bind_one(lib, "FPDF_GetPageHeightF", api->FPDF_GetPageHeightF) &&
              bind_one(lib, "FPDFBitmap_CreateEx", api->FPDFBitmap_CreateEx) &&
              bind_one(lib, "FPDF_RenderPageBitmap", api->FPDF_RenderPageBitmap) &&
              bind_one(lib, "FPDFBitmap_GetBuffer", api->FPDFBitmap_GetBuffer) &&
              bind_one(lib, "FPDFBitmap_GetStride", api->FPDFBitmap_GetStride) &&
              bind_one(lib, "FPDFBitmap_Destroy", api->FPDFBitmap_Destroy) &&
              bind_one(lib, "FPDF_CloseDocument", api->FPDF_CloseDocument);
    if (!ok) return nullptr;
    return api;
}

const PdfiumApi* adopt(LibHandle lib) {
    std::lock_guard<std::mutex> hold(registry_lock());
    auto& reg = registry();
    if (auto it = reg.find(lib); it != reg.end()) return it->second.get();
    auto api = bind_functions(lib);
    if (!api) return nullptr;
    locked(api->FPDF_InitLibrary);
    return reg.emplace(lib, std::move(api)).first->second.get();
}

// Closes the document when the operation ends, whichever way it ends.
struct DocGuard {
    const PdfiumApi* api;
    FPDF_DOCUMENT doc;
    ~DocGuard() {
        if (doc) locked(api->FPDF_CloseDocument, doc);
    }
};
struct PageGuard {
    const PdfiumApi* api;
    FPDF_PAGE page;
    ~PageGuard() {
        if (page) locked(api->FPDF_ClosePage, page);
    }
};

Result<FPDF_DOCUMENT> open_document(const PdfiumApi* api, const ByteVec& pdf) {
    FPDF_DOCUMENT doc;
    unsigned long code;
    {
        // The failure code belongs to this load: read it under the same lock.
        std::lock_guard<std::mutex> hold(pdfium_lock());
        doc = api->FPDF_LoadMemDocument64(pdf.data(), pdf.size(), nullptr);
        code = doc ? 0 : api->FPDF_GetLastError();
    }
    if (!doc) {
        std::string why = pdfium_error_text(code);
        return make_error(pdfium_error_kind(code), "PDF読み込み失敗: " + why, why);
    }
    return doc;
}

// Swaps blue and red of every pixel in place; a word at a time where the
// byte order allows, which the compiler turns into vector code.
void bgra_to_rgba(ByteVec& px) {
    std::uint8_t* p = px.data();
    const std::size_t n = px.size();
    if constexpr (std::endian::native == std::endian::little) {
        for (std::size_t i = 0; i + 4 <= n; i += 4) {
            std::uint32_t v;
            std::memcpy(&v, p + i, 4);
            v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
            std::memcpy(p + i, &v, 4);
        }
    } else {
        for (std::size_t i = 0; i + 4 <= n; i += 4) std::swap(p[i], p[i + 2]);
    }
}


}  // namespace

std::mutex& pdfium_lock() {
    static std::mutex m;
    return m;
}

std::vector<PdfiumCandidate> default_pdfium_candidates() {
    const std::string file = library_file_name("pdfium");
    std::vector<PdfiumCandidate> out;
    if (auto dir = executable_dir()) out.push_back({*dir / file, false});
    out.push_back({file, false});
#ifdef _WIN32
    out.push_back({"third_party/pdfium/bin/pdfium.dll", false});
    out.push_back({"third_party/pdfium/pdfium.dll", false});
    out.push_back({"C:\\Program Files\\Hanamori Layout\\pdfium.dll", false});
#else
    out.push_back({"third_party/pdfium/lib/libpdfium.so", false});
    out.push_back({"third_party/pdfium/libpdfium.so", false});
    out.push_back({"/usr/lib/hanamori-layout/libpdfium.so", false});
#endif
    out.push_back({file, true});
    return out;
}

const PdfiumApi* bind_pdfium(PdfiumSlot& slot, const std::vector<PdfiumCandidate>& candidates) {
    if (slot.api) return slot.api;
    for (const auto& c : candidates) {
        LibHandle lib = nullptr;
        if (c.by_name) {
            lib = load_library_by_name(c.path.string());
        } else {
            std::error_code ec;
            if (!std::filesystem::is_regular_file(c.path, ec)) continue;
            lib = load_library_file(c.path);
        }
        if (!lib) continue;
        if (const PdfiumApi* api = adopt(lib)) {
            slot.api = api;
            return api;
        }
    }
    return nullptr;
}

const PdfiumApi* bind_pdfium() {
    thread_local PdfiumSlot slot;
    if (slot.api) return slot.api;
    return bind_pdfium(slot, default_pdfium_candidates());
}

ErrorKind pdfium_error_kind(unsigned long code) {
    switch (code) {
        case 2: return ErrorKind::Unreadable;
        case 4: return ErrorKind::Encrypted;
        case 5: return ErrorKind::Unsupported;
        default: return ErrorKind::Damaged;
    }
}

std::string pdfium_error_text(unsigned long code) {
    switch (code) {
        case 2: return "ファイルが見つからないか、開けません";
        case 3: return "PDFの形式ではないか、壊れています";
        case 4: return "パスワードが必要です";
        case 5: return "対応していないセキュリティ方式です";
        case 6: return "ページが見つからないか、内容に誤りがあります";
        default: return "不明なエラー";
    }
}

std::int32_t pixel_extent(float points, float scale) {
    double v = std::round(static_cast<double>(points) * static_cast<double>(scale));
    std::int32_t n;
    if (std::isnan(v)) n = 0;
    else if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        n = std::numeric_limits<std::int32_t>::max();
    else if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        n = std::numeric_limits<std::int32_t>::min();
    else n = static_cast<std::int32_t>(v);
    return n < 2 ? std::max<std::int32_t>(n, 1) : n;
}

Result<std::vector<PageSize>> pdf_page_sizes_with(const PdfiumApi* api, const ByteVec& pdf) {
    if (!api) return make_error(ErrorKind::ToolFailed, kMsgNoLibShort);
    auto doc = open_document(api, pdf);
    if (!doc) return doc.error();
    DocGuard doc_guard{api, *doc};
    int count = locked(api->FPDF_GetPageCount, *doc);
    std::vector<PageSize> sizes;
    for (int i = 0; i < count; ++i) {
        FPDF_PAGE page = locked(api->FPDF_LoadPage, *doc, i);
        if (!page) {
            sizes.push_back({595.0f, 842.0f});
            continue;
        }
        PageGuard page_guard{api, page};
        sizes.push_back({locked(api->FPDF_GetPageWidthF, page),
                         locked(api->FPDF_GetPageHeightF, page)});
    }
    return sizes;
}

Result<RenderedPage> render_pdf_page_with(const PdfiumApi* api, const ByteVec& pdf,
                                          std::uint32_t page_index, float scale) {
    if (!api) return make_error(ErrorKind::ToolFailed, kMsgNoLibLong);
    auto doc = open_document(api, pdf);
    if (!doc) return doc.error();
    DocGuard doc_guard{api, *doc};

    int count = locked(api->FPDF_GetPageCount, *doc);
    if (count < 0) count = 0;
    if (page_index >= static_cast<std::uint32_t>(count)) {
        std::string why = "このPDFのページ数は " + std::to_string(count) + " です";
        return make_error(ErrorKind::NotFound, "指定ページ (" + std::to_string(page_index) + ") が存在しません: " + why,
                          why);
    }
    FPDF_PAGE page = locked(api->FPDF_LoadPage, *doc, static_cast<int>(page_index));
    if (!page) {
        std::string why = "ページを読み込めませんでした";
        return make_error(ErrorKind::Damaged, "PDFレンダリング失敗: " + why, why);
    }
    PageGuard page_guard{api, page};

    RenderedPage out;
    out.width = pixel_extent(locked(api->FPDF_GetPageWidthF, page), scale);
    out.height = pixel_extent(locked(api->FPDF_GetPageHeightF, page), scale);
    const std::uint64_t row = std::uint64_t(out.width) * 4;
    if (row * std::uint64_t(out.height) > kMaxBitmapBytes) {
        std::string why = "画像が大きすぎます (" + std::to_string(out.width) + " × " +
                          std::to_string(out.height) + ")";
        return make_error(ErrorKind::TooLarge, "PDFレンダリング失敗: " + why, why);
    }

    // Our own buffer, already opaque white, is the page's background: PDFium
    // draws into it and we convert in place.
    out.rgba.assign(row * out.height, 0xFF);
    FPDF_BITMAP bitmap = locked(api->FPDFBitmap_CreateEx, out.width, out.height, kFPDFBitmap_BGRA,
                                static_cast<void*>(out.rgba.data()), static_cast<int>(row));
    if (!bitmap) {
        std::string why = "描画先の画像を用意できませんでした";
        return make_error(ErrorKind::TooLarge, "PDFレンダリング失敗: " + why, why);
    }
    locked(api->FPDF_RenderPageBitmap, bitmap, page, 0, 0, out.width, out.height, 0, kFPDF_ANNOT);
    auto* buf = static_cast<const std::uint8_t*>(locked(api->FPDFBitmap_GetBuffer, bitmap));
    int stride = locked(api->FPDFBitmap_GetStride, bitmap);
    if (!buf || stride < static_cast<int>(row)) {
        locked(api->FPDFBitmap_Destroy, bitmap);
        std::string why = "描画結果を読み取れませんでした";
        return make_error(ErrorKind::ToolFailed, "PDFレンダリング失敗: " + why, why);
    }
    if (buf != out.rgba.data()) {
        // A library that kept its own pixels: take them row by row.
        for (std::int32_t y = 0; y < out.height; ++y)
            std::memcpy(out.rgba.data() + row * y, buf + std::size_t(stride) * y, row);
    }
    locked(api->FPDFBitmap_Destroy, bitmap);

    bgra_to_rgba(out.rgba);
    return out;
}

Result<std::vector<PageSize>> pdf_page_sizes(const ByteVec& pdf) {
    return pdf_page_sizes_with(bind_pdfium(), pdf);
}

Result<RenderedPage> render_pdf_page(const ByteVec& pdf, std::uint32_t page_index, float scale) {
    return render_pdf_page_with(bind_pdfium(), pdf, page_index, scale);
}

Document open_pdf_for_overlay(const std::filesystem::path& path, SharedBytes bytes,
                              OverlayOpen how) {
    if (!bytes) bytes = share_bytes({});
    Document doc;
    doc.next_id = 1;
    auto stem = title_from_path(path);
    if (how == OverlayOpen::OpenCommand)
        doc.title = (stem ? *stem : std::string("PDF文書")) + "（書き足し）";
    else
        doc.title = stem ? *stem : std::string("PDF");

    auto sizes = pdf_page_sizes(*bytes);
    if (sizes) {
        for (std::size_t i = 0; i < sizes->size(); ++i) {
            Page page;
            page.w = (*sizes)[i].w;
            page.h = (*sizes)[i].h;
            page.bg = BgPdfPage{i};
            doc.pages.push_back(std::move(page));
        }
    } else if (how == OverlayOpen::OpenCommand) {
        Page page;
        page.w = A4_W;
        page.h = A4_H;
        page.bg = BgPdfPage{0};
        doc.pages.push_back(std::move(page));
    }
    doc.base_pdf = std::move(bytes);
    return doc;
}

}  // namespace hm
