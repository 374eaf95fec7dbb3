/*
 * Binds a PDFium library at run time, draws PDF pages into pixel buffers through it, and builds
 * documents whose page backgrounds are the pages of a PDF. A binding is found by trying candidate
 * places in order; a process-wide registry initialises each library once, and each thread
 * remembers its result in a slot. An opened document carries the binding, the handle and the page
 * count, and rendering loads a page, draws it and closes it again under one process-wide lock.
 * That lock is not recursive, so code that holds it must not call a function that takes it, and a
 * document must not be destroyed while it is held. Failures travel as error values.
 */
#include "pdf_render/pdf_render.h"
#include "pdf_render/overlay_check.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "pdf_render/pdfium_binding.h"
#include "platform/exe_path.h"
#include "platform/memory.h"
#include "base/paths.h"

namespace hm {

namespace {

const char* const kMsgNoLibShort = "pdfium.dll が読み込めませんでした。";
const char* const kMsgNoLibLong =
    "pdfium.dll が読み込めませんでした。アプリと同じフォルダに配置してください。";

// Libraries bound so far, by handle: PDFium is initialised once per loaded
// library, however many threads bind it. Entries live for the process.
std::mutex& registry_lock() {
    static std::mutex m;
    return m;
}
std::map<LibHandle, std::unique_ptr<PdfiumApi>>& registry() {
    // Allocated once and not deleted, so the bindings that threads keep in their slots stay valid
    // even while static objects are destroyed at exit.
    static auto* r = new std::map<LibHandle, std::unique_ptr<PdfiumApi>>();
    return *r;
}

template <class F>
bool bind_one(LibHandle lib, const char* name, F& fn) {
    // A missing symbol leaves the pointer null, which is what callers of the optional functions
    // test before calling.
    fn = reinterpret_cast<F>(library_symbol(lib, name));
    return fn != nullptr;
}

// Every function the program calls, or nothing.
std::unique_ptr<PdfiumApi> bind_functions(LibHandle lib) {
    auto api = std::make_unique<PdfiumApi>();
    api->lib = lib;
    // The chain stops at the first missing function; the half-filled table is then dropped, so a
    // caller never gets one with a required pointer null.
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
    // The results are ignored on purpose: a library without these two is still usable.
    bind_one(lib, "HM_GetLastErrorText", api->HM_GetLastErrorText);  // optional
    bind_one(lib, "HM_GetSkippedImages", api->HM_GetSkippedImages);  // optional
    return api;
}

const PdfiumApi* adopt(LibHandle lib) {
    // Held from the lookup to the insertion, so two threads binding the same library cannot both
    // initialise it. The library lock is taken inside this one; taking them the other way round
    // elsewhere could deadlock.
    std::lock_guard<std::mutex> hold(registry_lock());
    auto& reg = registry();
    if (auto it = reg.find(lib); it != reg.end()) return it->second.get();
    auto api = bind_functions(lib);
    if (!api) return nullptr;
    {
        // Another thread may be inside PDFium already, through an earlier binding.
        std::lock_guard<std::mutex> hold_library(pdfium_lock());
        api->FPDF_InitLibrary();
    }
    // The table sits behind a unique_ptr and entries are not removed, so the raw pointer handed
    // out stays good as the map grows.
    return reg.emplace(lib, std::move(api)).first->second.get();
}

// Swaps blue and red of every pixel in place; a word at a time where the
// byte order allows, which the compiler turns into vector code.
void bgra_to_rgba(ByteVec& px) {
    std::uint8_t* p = px.data();
    const std::size_t n = px.size();
    if constexpr (std::endian::native == std::endian::little) {
        for (std::size_t i = 0; i + 4 <= n; i += 4) {
            std::uint32_t v;
            // Copying through memcpy avoids any alignment or aliasing trouble with a direct 32-bit
            // read of the byte buffer.
            std::memcpy(&v, p + i, 4);
            // Green and alpha stay, the outer two colours trade places. Bytes 11 22 33 44 (hex)
            // read as 0x44332211; the parts are 0x44002200, 0x33 and 0x00110000, together
            // 0x44112233, stored as 33 22 11 44.
            v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
            std::memcpy(p + i, &v, 4);
        }
    } else {
        for (std::size_t i = 0; i + 4 <= n; i += 4) std::swap(p[i], p[i + 2]);
    }
}


}  // namespace

std::mutex& pdfium_lock() {
    // A plain mutex: a second lock from the thread that already holds it is an error, not a nested
    // hold.
    static std::mutex m;
    return m;
}

std::vector<PdfiumCandidate> default_pdfium_candidates() {
    // Every place is fixed or found from the program's own folder: a folder
    // relative to the current one would load whatever library lies in the
    // folder the user happens to open files from.
    const std::string file = library_file_name("pdfium");
    std::vector<PdfiumCandidate> out;
    // When the program's own folder cannot be found, these places are left out and the search goes
    // on with the rest.
    if (auto dir = executable_dir()) {
        out.push_back({*dir / file, false});
#ifdef _WIN32
        out.push_back({*dir / "third_party" / "pdfium" / "bin" / file, false});
#else
        out.push_back({*dir / "third_party" / "pdfium" / "lib" / file, false});
#endif
        out.push_back({*dir / "third_party" / "pdfium" / file, false});
    }
    if (auto lib = private_lib_dir()) out.push_back({*lib / file, false});
#ifdef _WIN32
    out.push_back({"C:\\Program Files\\Hanamori Layout\\pdfium.dll", false});
#else
    out.push_back({"/usr/lib/hanamori-layout/libpdfium.so", false});
#endif
    // Last, because here the system's search picks the file rather than a path from this list.
    out.push_back({file, true});
    return out;
}

const PdfiumApi* bind_pdfium(PdfiumSlot& slot, const std::vector<PdfiumCandidate>& candidates) {
    // A filled slot wins over the candidates: passing another list later does not change the
    // binding.
    if (slot.api) return slot.api;
    for (const auto& c : candidates) {
        LibHandle lib = nullptr;
        if (c.by_name) {
            lib = load_library_by_name(path_text(c.path));
        } else {
            // With an error code the test does not throw for a path it cannot examine; such a
            // place counts as having no file.
            std::error_code ec;
            if (!std::filesystem::is_regular_file(c.path, ec)) continue;
            lib = load_library_file(c.path);
        }
        if (!lib) continue;
        // A library that loads but lacks a required function does not end the search; the next
        // candidate is tried.
        if (const PdfiumApi* api = adopt(lib)) {
            slot.api = api;
            return api;
        }
    }
    return nullptr;
}

const PdfiumApi* bind_pdfium() {
    // Each thread has its own slot, so reading it needs no lock; only the first successful search
    // goes through the registry.
    thread_local PdfiumSlot slot;
    // Tested here as well, because the call below would build the whole candidate list before the
    // other overload could look at the slot.
    if (slot.api) return slot.api;
    return bind_pdfium(slot, default_pdfium_candidates());
}

ErrorKind pdfium_error_kind(unsigned long code) {
    switch (code) {
        case 2: return ErrorKind::Unreadable;
        case 4: return ErrorKind::Encrypted;
        case 5: return ErrorKind::Unsupported;
        // Codes 3 and 6, and unknown ones, are all treated as a damaged file.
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
    // 595.28 points at scale 1.5 are 892.92, so 893 pixels. Doubles hold both int32 limits
    // exactly, which the comparisons below rely on.
    double v = std::round(static_cast<double>(points) * static_cast<double>(scale));
    std::int32_t n;
    // NaN has to be caught first: it fails both comparisons and would reach the cast, which is
    // undefined for it and for values out of range.
    if (std::isnan(v)) n = 0;
    else if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        n = std::numeric_limits<std::int32_t>::max();
    else if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        n = std::numeric_limits<std::int32_t>::min();
    else n = static_cast<std::int32_t>(v);
    // A bitmap side is never zero or negative: 3 points at scale 0.1 round to 0 and give 1, and so
    // does -5.
    return n < 2 ? std::max<std::int32_t>(n, 1) : n;
}


// ---- Documents ---------------------------------------------------------------------

class PdfRenderDoc {
public:
    PdfRenderDoc(const PdfiumApi* api, SharedBytes owner) : api(api), owner(std::move(owner)) {}
    ~PdfRenderDoc() {
        // A document whose load failed has nothing to close and does not touch the lock. Otherwise
        // the lock is taken here, so the last owner must let go while not holding it.
        if (!handle) return;
        std::lock_guard<std::mutex> hold(pdfium_lock());
        api->FPDF_CloseDocument(handle);
    }
    // A copy would close the same handle a second time.
    PdfRenderDoc(const PdfRenderDoc&) = delete;
    PdfRenderDoc& operator=(const PdfRenderDoc&) = delete;

    const PdfiumApi* const api;
    // The library reads the bytes in place for the document's life: either
    // these, or bytes the caller keeps alive around a one-call document.
    const SharedBytes owner;
    FPDF_DOCUMENT handle = nullptr;
    // Read once at opening; page indexes are checked against it without asking the library again.
    std::uint32_t pages = 0;
};

namespace {

// The library's own words for the last failure on this thread; call with
// the lock held, right after the failing call.
std::string library_detail(const PdfiumApi* api) {
    if (!api->HM_GetLastErrorText) return {};
    char buf[512];
    const unsigned long need = api->HM_GetLastErrorText(buf, sizeof buf);
    // When more room is needed than the buffer has, nothing was copied and the buffer is
    // uninitialised, so it must not be read.
    if (need == 0 || need > sizeof buf) return {};
    // The length the library reports counts the terminating zero, which strnlen leaves out.
    return std::string(buf, ::strnlen(buf, sizeof buf));
}

// Memory may run out in any step: a failed allocation is an error value
// with the step's message.
template <class F>
auto without_throwing(const char* text, F&& f) -> decltype(f()) {
    try {
        // The return type is that of the callable, so the errors below convert to whichever Result
        // the step produces.
        return f();
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, text, "out of memory");
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Internal, text, e.what());
    }
}

// A null owner means the caller keeps the bytes alive for as long as the document exists;
// otherwise the span must point into what the owner holds.
Result<std::shared_ptr<PdfRenderDoc>> open_bytes(const PdfiumApi* api, ByteSpan bytes, SharedBytes owner) {
    return without_throwing("PDF読み込み失敗: メモリが足りません", [&]() -> Result<std::shared_ptr<PdfRenderDoc>> {
        // Created outside the locked block, so on every way out the lock is released before the
        // destructor may want it.
        auto doc = std::make_shared<PdfRenderDoc>(api, std::move(owner));
        unsigned long code = 0;
        std::string detail;
        {
            // The failure code belongs to this load: read it under the same lock.
            std::lock_guard<std::mutex> hold(pdfium_lock());
            // The null password makes a file that needs one fail with code 4, which becomes the
            // Encrypted error.
            doc->handle = api->FPDF_LoadMemDocument64(bytes.data(), bytes.size(), nullptr);
            if (doc->handle) {
                // A negative count is cut to 0; converted as it is, -1 would become over four
                // billion pages.
                doc->pages = static_cast<std::uint32_t>(std::max(api->FPDF_GetPageCount(doc->handle), 0));
            } else {
                code = api->FPDF_GetLastError();
                detail = library_detail(api);
            }
        }
        if (!doc->handle) {
            const std::string why = pdfium_error_text(code);
            return make_error(pdfium_error_kind(code), "PDF読み込み失敗: " + why,
                              detail.empty() ? why : why + ": " + detail);
        }
        return doc;
    });
}

// Closes a page on every way out; the caller holds the lock.
struct PageCloser {
    const PdfiumApi* api;
    FPDF_PAGE page;
    ~PageCloser() {
        if (page) api->FPDF_ClosePage(page);
    }
};

Error render_failure(ErrorKind kind, const std::string& why) {
    return make_error(kind, "PDFレンダリング失敗: " + why, why);
}

struct Bitmap {
    std::int32_t width = 0, height = 0;
    // Bytes from one row to the next. A row of 5 pixels at 3 bytes takes 15, padded to (15 + 3) /
    // 4 * 4 = 16; with 4 bytes a pixel there is no padding.
    std::size_t stride = 0;
    ByteVec px;
    std::size_t skipped_images = 0;
};

// Page `index` drawn at `scale` into a bitmap of PDFium `format` filled
// with `fill` (white unless asked).
Result<Bitmap> render_bitmap(const PdfRenderDoc& doc, std::uint32_t index, float scale, int format,
                             std::size_t bytes_per_pixel, std::uint8_t fill = 0xFF) {
    // Indexes count from 0: with 3 pages, 2 is the last one accepted.
    if (index >= doc.pages) {
        const std::string why = "このPDFのページ数は " + std::to_string(doc.pages) + " です";
        return make_error(ErrorKind::NotFound, "指定ページ (" + std::to_string(index) + ") が存在しません: " + why,
                          why);
    }
    const PdfiumApi* api = doc.api;
    try {
        std::lock_guard<std::mutex> hold(pdfium_lock());
        // Declared after the lock guard, so it is destroyed first and the page is closed while the
        // lock is still held.
        PageCloser page{api, api->FPDF_LoadPage(doc.handle, static_cast<int>(index))};
        if (!page.page) return render_failure(ErrorKind::Damaged, "ページを読み込めませんでした");

        Bitmap out;
        out.width = pixel_extent(api->FPDF_GetPageWidthF(page.page), scale);
        out.height = pixel_extent(api->FPDF_GetPageHeightF(page.page), scale);
        // Both sides are at least 1 and fit in int32, so the product cannot overflow 64 bits. The
        // limit itself passes: 8192 × 8192 is exactly 2^26. It also keeps the stride within int
        // for the call below.
        if (std::uint64_t(out.width) * std::uint64_t(out.height) > kMaxRenderPixels)
            return render_failure(ErrorKind::TooLarge, "画像が大きすぎます (" + std::to_string(out.width) + " × " +
                                                           std::to_string(out.height) + ")");
        // Rows padded to four bytes, as PDFium lays out its own bitmaps.
        out.stride = (std::size_t(out.width) * bytes_per_pixel + 3) / 4 * 4;
        // Our own buffer, already opaque white, is the page's background:
        // the library draws into it.
        const std::size_t bytes = out.stride * std::size_t(out.height);
        // Reserving first gives an address to advise on before the memory is written. The assign
        // that follows stays within the capacity, so it fills that same block.
        out.px.reserve(bytes);
        advise_huge_pages(out.px.data(), bytes);
        // One value goes into every byte: 0xFF makes a four-byte pixel opaque white, alpha
        // included, and 0 makes a three-byte pixel black.
        out.px.assign(bytes, fill);
        FPDF_BITMAP bitmap = api->FPDFBitmap_CreateEx(out.width, out.height, format, out.px.data(),
                                                      static_cast<int>(out.stride));
        if (!bitmap) return render_failure(ErrorKind::TooLarge, "描画先の画像を用意できませんでした");
        // The page is fitted to the whole bitmap, without extra rotation and with its annotations
        // drawn.
        api->FPDF_RenderPageBitmap(bitmap, page.page, 0, 0, out.width, out.height, 0, kFPDF_ANNOT);
        // The count describes the thread's latest render, so it is read before another one can
        // start.
        if (api->HM_GetSkippedImages) out.skipped_images = api->HM_GetSkippedImages();
        const auto* buf = static_cast<const std::uint8_t*>(api->FPDFBitmap_GetBuffer(bitmap));
        const int stride = api->FPDFBitmap_GetStride(bitmap);
        // A shorter stride than one row of pixels would make the copy below read past the rows.
        if (!buf || stride < 0 || std::size_t(stride) < std::size_t(out.width) * bytes_per_pixel) {
            api->FPDFBitmap_Destroy(bitmap);
            return render_failure(ErrorKind::ToolFailed, "描画結果を読み取れませんでした");
        }
        if (buf != out.px.data()) {
            // A library that kept its own pixels: take them row by row.
            const std::size_t row = std::size_t(out.width) * bytes_per_pixel;
            // The two strides may differ, so only the pixel bytes of each row are copied, and the
            // padding is left as filled.
            for (std::int32_t y = 0; y < out.height; ++y)
                std::memcpy(out.px.data() + out.stride * y, buf + std::size_t(stride) * y, row);
        }
        // The bitmap was made over memory we supplied, which PDFium does not free, so the pixels
        // outlive it.
        api->FPDFBitmap_Destroy(bitmap);
        return out;
    } catch (const std::bad_alloc&) {
        return render_failure(ErrorKind::TooLarge, "メモリが足りません");
    }
}

}  // namespace

Result<std::shared_ptr<PdfRenderDoc>> open_pdf_for_render_with(const PdfiumApi* api, SharedBytes pdf) {
    if (!api) return make_error(ErrorKind::ToolFailed, kMsgNoLibLong);
    // A null pointer is treated as an empty file, which leaves the refusal to the library's load.
    if (!pdf) pdf = share_bytes({});
    // Taken before the pointer is moved away below; the bytes stay where they are, since the
    // document shares their ownership.
    const ByteSpan bytes(*pdf);
    return open_bytes(api, bytes, std::move(pdf));
}

// The public entries bind first, which may allocate too.
Result<std::shared_ptr<PdfRenderDoc>> open_pdf_for_render(SharedBytes pdf) {
    return without_throwing("PDF読み込み失敗: メモリが足りません",
                            [&] { return open_pdf_for_render_with(bind_pdfium(), std::move(pdf)); });
}

// Needs no lock, as the count does not change after opening.
std::uint32_t pdf_page_count(const PdfRenderDoc& doc) { return doc.pages; }

Result<PageSize> pdf_page_size(const PdfRenderDoc& doc, std::uint32_t page_index) {
    if (page_index >= doc.pages) {
        const std::string why = "このPDFのページ数は " + std::to_string(doc.pages) + " です";
        return make_error(ErrorKind::NotFound,
                          "指定ページ (" + std::to_string(page_index) + ") が存在しません: " + why, why);
    }
    const PdfiumApi* api = doc.api;
    std::lock_guard<std::mutex> hold(pdfium_lock());
    // The size is only available from a loaded page. The result is built before the page is closed
    // and the lock released.
    PageCloser page{api, api->FPDF_LoadPage(doc.handle, static_cast<int>(page_index))};
    if (!page.page) return render_failure(ErrorKind::Damaged, "ページを読み込めませんでした");
    return PageSize{api->FPDF_GetPageWidthF(page.page), api->FPDF_GetPageHeightF(page.page)};
}

std::string skipped_images_warning(std::size_t n) {
    return "警告: 大きすぎる画像 " + std::to_string(n) + " 個を省いて描画しました (上限 16384 × 16384 画素)";
}

Result<RenderedPage> render_pdf_page(const PdfRenderDoc& doc, std::uint32_t page_index, float scale) {
    Result<Bitmap> bm = render_bitmap(doc, page_index, scale, kFPDFBitmap_BGRA, 4);
    if (!bm) return bm.error();
    // Runs after the library lock is released, since only our own pixels are touched, so other
    // threads can render meanwhile.
    bgra_to_rgba(bm->px);  // four-byte pixels: rows have no padding
    return RenderedPage{bm->width, bm->height, std::move(bm->px), bm->skipped_images};
}

Result<RenderedBgrPage> render_pdf_page_bgr(const PdfRenderDoc& doc, std::uint32_t page_index, float scale,
                                            std::uint8_t background) {
    // The channels stay in the library's order and the stride is passed on, because rows of
    // three-byte pixels may carry padding.
    Result<Bitmap> bm = render_bitmap(doc, page_index, scale, kFPDFBitmap_BGR, 3, background);
    if (!bm) return bm.error();
    return RenderedBgrPage{bm->width, bm->height, bm->stride, std::move(bm->px), bm->skipped_images};
}

Result<std::vector<PageSize>> pdf_page_sizes_with(const PdfiumApi* api, const ByteVec& pdf) {
    if (!api) return make_error(ErrorKind::ToolFailed, kMsgNoLibShort);
    // No owner is given: the caller's reference outlives this local document, so the bytes need
    // not be copied.
    auto doc = open_bytes(api, pdf, nullptr);
    if (!doc) return doc.error();
    try {
        std::vector<PageSize> sizes;
        sizes.reserve((*doc)->pages);
        // Taken after the document is declared, hence released before its destructor, which takes
        // the same lock.
        std::lock_guard<std::mutex> hold(pdfium_lock());
        for (std::uint32_t i = 0; i < (*doc)->pages; ++i) {
            PageCloser page{api, api->FPDF_LoadPage((*doc)->handle, static_cast<int>(i))};
            // A page that will not load gets a rounded A4 size instead of failing the call, so
            // entry i still belongs to page i.
            if (!page.page) sizes.push_back({595.0f, 842.0f});
            else sizes.push_back({api->FPDF_GetPageWidthF(page.page), api->FPDF_GetPageHeightF(page.page)});
        }
        return sizes;
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "PDF読み込み失敗: メモリが足りません", "out of memory");
    }
}

Result<RenderedPage> render_pdf_page_with(const PdfiumApi* api, const ByteVec& pdf, std::uint32_t page_index,
                                          float scale) {
    if (!api) return make_error(ErrorKind::ToolFailed, kMsgNoLibLong);
    // The file is loaded again on each call; to draw several pages, open it once and render from
    // that document.
    auto doc = open_bytes(api, pdf, nullptr);
    if (!doc) return doc.error();
    return render_pdf_page(**doc, page_index, scale);
}

Result<std::vector<PageSize>> pdf_page_sizes(const ByteVec& pdf) {
    return without_throwing("PDF読み込み失敗: メモリが足りません", [&] { return pdf_page_sizes_with(bind_pdfium(), pdf); });
}

Result<RenderedPage> render_pdf_page(const ByteVec& pdf, std::uint32_t page_index, float scale) {
    return without_throwing("PDFレンダリング失敗: メモリが足りません",
                            [&] { return render_pdf_page_with(bind_pdfium(), pdf, page_index, scale); });
}

// ---- Write-over document ---------------------------------------------------------------

Result<Document> open_pdf_for_overlay_with(const PdfiumApi* api, const std::filesystem::path& path,
                                           SharedBytes bytes, OverlayOpen how) {
    return without_throwing("PDF読み込み失敗: メモリが足りません", [&]() -> Result<Document> {
        // Null becomes an empty file, so the dereferences below are valid.
        if (!bytes) bytes = share_bytes({});
        Document doc;
        doc.next_id = 1;
        auto stem = title_from_path(path);
        if (how == OverlayOpen::OpenCommand)
            doc.title = (stem ? *stem : std::string("PDF文書")) + "（書き足し）";
        else
            doc.title = stem ? *stem : std::string("PDF");

        if (api) {
            // The library is there and has the last word: bytes it cannot load
            // are no PDF to write over.
            auto sizes = pdf_page_sizes_with(api, *bytes);
            // These tests go from the cheapest to the second parse of the file, and the first that
            // fails decides the message.
            if (!sizes) return sizes.error();
            // A document with nothing to write over, or a page no PDF can
            // hold, would only fail later, at the export.
            if (sizes->empty())
                return make_error(ErrorKind::Damaged, "PDF読み込み失敗: PDFにページがありません");
            // Messages number pages from 1, while the sizes and the backgrounds below count from
            // 0.
            for (std::size_t i = 0; i < sizes->size(); ++i)
                if (std::string why = page_size_problem(i + 1, (*sizes)[i].w, (*sizes)[i].h); !why.empty())
                    return make_error(ErrorKind::Unsupported, "PDF読み込み失敗: " + why);
            // What the export would refuse is refused now, before any work.
            if (Status st = check_writable_over(*bytes); !st) return st.error();
            for (std::size_t i = 0; i < sizes->size(); ++i) {
                Page page;
                page.w = (*sizes)[i].w;
                page.h = (*sizes)[i].h;
                // The background refers to its source page by index only; the PDF itself is stored
                // once, in the document.
                page.bg = BgPdfPage{i};
                doc.pages.push_back(std::move(page));
            }
        } else if (how == OverlayOpen::OpenCommand) {
            // Sizes unknown; the export reads the PDF itself and still works.
            Page page;
            page.w = A4_W;
            page.h = A4_H;
            // Refers to the first page of the PDF. At start-up this branch is skipped and the
            // document keeps an empty page list.
            page.bg = BgPdfPage{0};
            doc.pages.push_back(std::move(page));
        }
        // Moved only now, because the checks above still read the bytes.
        doc.base_pdf = std::move(bytes);
        return doc;
    });
}

Result<Document> open_pdf_for_overlay(const std::filesystem::path& path, SharedBytes bytes, OverlayOpen how) {
    return without_throwing("PDF読み込み失敗: メモリが足りません",
                            [&] { return open_pdf_for_overlay_with(bind_pdfium(), path, std::move(bytes), how); });
}

}  // namespace hm
