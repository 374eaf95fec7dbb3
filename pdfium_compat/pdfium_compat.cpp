// A PDFium-compatible C interface over Poppler: the subset of functions
// Hanamori Layout binds, with PDFium's signatures and meaning, so a real
// PDFium build can take this library's place unchanged.
//
// It uses Poppler's own classes rather than its C++ wrapper: the wrapper sets
// up a new renderer (and reloads every font) for each page it draws and hands
// back a copy of the pixels, where this keeps one renderer per document and
// draws straight in the layout the caller asked for.
#include <Error.h>
#include <GlobalParams.h>
#include <Page.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#ifndef _WIN32
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

// jpeglib.h wants the types of stdio.h and stddef.h before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#endif

#include <cstdarg>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

// On Windows a DLL exports what is marked so; left unmarked, MinGW would
// export every symbol of the static Poppler linked in.
#ifdef _WIN32
#define HM_EXPORT extern "C" __declspec(dllexport)
#else
#define HM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// PDFium's failure codes.
constexpr unsigned long kErrSuccess = 0;
constexpr unsigned long kErrUnknown = 1;
constexpr unsigned long kErrFile = 2;
constexpr unsigned long kErrFormat = 3;
constexpr unsigned long kErrPassword = 4;

constexpr int kBitmapGray = 1;
constexpr int kBitmapBGR = 2;
constexpr int kBitmapBGRx = 3;
constexpr int kBitmapBGRA = 4;

thread_local unsigned long g_last_error = kErrSuccess;
// Poppler's own descriptions since the last load began on this thread: never
// printed, handed out by HM_GetLastErrorText.
thread_local std::string g_messages;
// Images the last render on this thread left out (see LimitedOutputDev).
thread_local unsigned long g_skipped_images = 0;
constexpr std::size_t kMaxMessages = 400;

void keep_message(ErrorCategory category, Goffset pos, const char* msg) {
    if (g_messages.size() >= kMaxMessages || !msg) return;
    static const char* const names[] = {"syntax warning", "syntax error", "configuration error", "usage error",
                                        "I/O error",      "not allowed",  "unimplemented",       "internal error"};
    std::string line = static_cast<unsigned>(category) < 8 ? names[category] : "error";
    if (pos >= 0) line += " at " + std::to_string(pos);
    line += ": ";
    line += msg;
    if (!g_messages.empty()) g_messages += "; ";
    g_messages.append(line, 0, kMaxMessages - g_messages.size());
}

#ifdef _WIN32
// Poppler and libjpeg are linked into this DLL statically, with no import
// slots to point elsewhere: their few direct writes to standard error stay.
void quiet_poppler() {}
#else
// libjpeg's warnings ("Corrupt JPEG data: ...") go to Poppler's error
// callback, that is into the failure's description, instead of standard
// error: Poppler takes libjpeg's default message printer.
void jpeg_message(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    keep_message(errSyntaxWarning, -1, text);
}

using JpegStdError = struct jpeg_error_mgr* (*)(struct jpeg_error_mgr*);
JpegStdError g_real_jpeg_std_error = nullptr;

// What Poppler gets for jpeg_std_error: libjpeg's error manager with the
// printer above.
struct jpeg_error_mgr* quiet_jpeg_std_error(struct jpeg_error_mgr* err) {
    struct jpeg_error_mgr* out = g_real_jpeg_std_error(err);
    out->output_message = jpeg_message;
    return out;
}

// Poppler also writes to standard error itself, past its error callback: its
// allocator's "Bogus memory allocation size" and libjpeg's default printer.
// Those words go where the callback's go, into the failure's description.
std::string stderr_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::size_t quiet_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* to) {
    if (to != stderr) return std::fwrite(data, size, count, to);
    if (data && size && count) {
        const std::string text(static_cast<const char*>(data), size * count);
        keep_message(errInternal, -1, stderr_line(text).c_str());
    }
    return count;
}

int quiet_fputc(int c, std::FILE* to) { return to == stderr ? c : std::fputc(c, to); }

extern "C" int __vfprintf_chk(std::FILE*, int, const char*, va_list);

int quiet_vfprintf_chk(std::FILE* to, int flag, const char* format, va_list args) {
    if (to != stderr) return __vfprintf_chk(to, flag, format, args);
    char text[512];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    keep_message(errInternal, -1, stderr_line(text).c_str());
    return n;
}

int quiet_fprintf_chk(std::FILE* to, int flag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = quiet_vfprintf_chk(to, flag, format, args);
    va_end(args);
    return n;
}

// Points the import slots of these symbols in the loaded library whose file
// name contains `library` at our functions. The program itself links libjpeg
// too (through qpdf), so a definition here would never be the one Poppler
// binds to: its slots are changed instead, once, before it draws anything.
struct Redirect {
    const char* symbol;
    void* to;
};
struct Redirects {
    const char* library;
    std::vector<Redirect> list;
};

int redirect_in(struct dl_phdr_info* info, std::size_t, void* data) {
    auto* r = static_cast<Redirects*>(data);
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, r->library)) return 0;
    const ElfW(Addr) base = info->dlpi_addr;
    const ElfW(Dyn)* dyn = nullptr;
    ElfW(Addr) relro = 0, relro_end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_DYNAMIC) dyn = reinterpret_cast<const ElfW(Dyn)*>(base + ph.p_vaddr);
        if (ph.p_type == PT_GNU_RELRO) relro = base + ph.p_vaddr, relro_end = relro + ph.p_memsz;
    }
    if (!dyn) return 1;
    // The loader has already turned these into addresses on this platform;
    // an offset below the base is turned here.
    auto address = [&](ElfW(Addr) v) { return v < base ? v + base : v; };
    const char* strtab = nullptr;
    const ElfW(Sym)* symtab = nullptr;
    const ElfW(Rela)* tables[2] = {nullptr, nullptr};
    std::size_t sizes[2] = {0, 0};
    bool plt_is_rela = false;
    for (const ElfW(Dyn)* d = dyn; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_STRTAB: strtab = reinterpret_cast<const char*>(address(d->d_un.d_ptr)); break;
            case DT_SYMTAB: symtab = reinterpret_cast<const ElfW(Sym)*>(address(d->d_un.d_ptr)); break;
            case DT_JMPREL: tables[0] = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
            case DT_PLTRELSZ: sizes[0] = d->d_un.d_val; break;
            case DT_PLTREL: plt_is_rela = d->d_un.d_val == DT_RELA; break;
            case DT_RELA: tables[1] = reinterpret_cast<const ElfW(Rela)*>(address(d->d_un.d_ptr)); break;
            case DT_RELASZ: sizes[1] = d->d_un.d_val; break;
            default: break;
        }
    }
    if (!strtab || !symtab) return 1;
    const long page = sysconf(_SC_PAGESIZE);
    for (int t = 0; t < 2; ++t) {
        if (!tables[t] || (t == 0 && !plt_is_rela)) continue;
        for (std::size_t k = 0; k < sizes[t] / sizeof(ElfW(Rela)); ++k) {
            const ElfW(Rela)& rel = tables[t][k];
#if __WORDSIZE == 64
            const std::size_t sym = ELF64_R_SYM(rel.r_info);
#else
            const std::size_t sym = ELF32_R_SYM(rel.r_info);
#endif
            if (sym == 0) continue;
            const char* name = strtab + symtab[sym].st_name;
            for (const Redirect& one : r->list) {
                if (std::strcmp(name, one.symbol) != 0) continue;
                const ElfW(Addr) slot = base + rel.r_offset;
                void* first = reinterpret_cast<void*>(slot & ~static_cast<ElfW(Addr)>(page - 1));
                const bool read_only = slot >= relro && slot < relro_end;
                if (read_only && mprotect(first, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE) != 0)
                    continue;
                *reinterpret_cast<void**>(slot) = one.to;
                if (read_only) mprotect(first, static_cast<std::size_t>(page), PROT_READ);
            }
        }
    }
    return 1;
}

void quiet_poppler() {
    Redirects r{"libpoppler.so",
                {{"fwrite", reinterpret_cast<void*>(&quiet_fwrite)},
                 {"fputc", reinterpret_cast<void*>(&quiet_fputc)},
                 {"__fprintf_chk", reinterpret_cast<void*>(&quiet_fprintf_chk)},
                 {"__vfprintf_chk", reinterpret_cast<void*>(&quiet_vfprintf_chk)}}};
    if (void* jpeg = dlopen("libjpeg.so.62", RTLD_LAZY | RTLD_NOLOAD)) {
        g_real_jpeg_std_error = reinterpret_cast<JpegStdError>(dlsym(jpeg, "jpeg_std_error"));
        dlclose(jpeg);
        if (g_real_jpeg_std_error)
            r.list.push_back({"jpeg_std_error", reinterpret_cast<void*>(&quiet_jpeg_std_error)});
    }
    dl_iterate_phdr(redirect_in, &r);
}
#endif

int bytes_per_pixel(int format) {
    switch (format) {
        case kBitmapGray: return 1;
        case kBitmapBGR: return 3;
        case kBitmapBGRx:
        case kBitmapBGRA: return 4;
        default: return 0;
    }
}

// The renderer's pixel layouts, one for each bitmap format: the same bytes
// in the same order, so a row is copied as it is.
enum Layout { kGray, kBgr, kBgrx, kLayouts };

Layout layout_of(int format) {
    switch (format) {
        case kBitmapGray: return kGray;
        case kBitmapBGR: return kBgr;
        default: return kBgrx;
    }
}

SplashColorMode splash_mode(Layout l) {
    switch (l) {
        case kGray: return splashModeMono8;
        case kBgr: return splashModeBGR8;
        default: return splashModeXBGR8;
    }
}

// Poppler scales an image down by reading every one of its declared pixels,
// data or not: about 2 s for 20,000 × 20,000, minutes for a file that claims
// 70,000 × 70,000 in a few bytes. Images beyond this many pixels (16,384 ×
// 16,384) are left out of the render and counted instead.
constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;

bool too_many_pixels(int w, int h) {
    return w > 0 && h > 0 && std::uint64_t(w) * std::uint64_t(h) > kMaxImagePixels;
}

class LimitedOutputDev : public SplashOutputDev {
public:
    using SplashOutputDev::SplashOutputDev;

    void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                       bool interpolate, bool inline_img) override {
        if (skip(width, height)) return;
        SplashOutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inline_img);
    }
    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* color_map,
                   bool interpolate, const int* mask_colors, bool inline_img) override {
        if (skip(width, height)) return;
        SplashOutputDev::drawImage(state, ref, str, width, height, color_map, interpolate, mask_colors, inline_img);
    }
    void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                         GfxImageColorMap* color_map, bool interpolate, Stream* mask_str, int mask_width,
                         int mask_height, bool mask_invert, bool mask_interpolate) override {
        if (skip(width, height) || skip(mask_width, mask_height)) return;
        SplashOutputDev::drawMaskedImage(state, ref, str, width, height, color_map, interpolate, mask_str, mask_width,
                                         mask_height, mask_invert, mask_interpolate);
    }
    void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                             GfxImageColorMap* color_map, bool interpolate, Stream* mask_str, int mask_width,
                             int mask_height, GfxImageColorMap* mask_color_map, bool mask_interpolate) override {
        if (skip(width, height) || skip(mask_width, mask_height)) return;
        SplashOutputDev::drawSoftMaskedImage(state, ref, str, width, height, color_map, interpolate, mask_str,
                                             mask_width, mask_height, mask_color_map, mask_interpolate);
    }

private:
    // An inline image's data left unread is skipped by the content parser,
    // which looks for its end marker.
    static bool skip(int width, int height) {
        if (!too_many_pixels(width, height)) return false;
        ++g_skipped_images;
        return true;
    }
};

// Poppler reads the caller's bytes in place, as PDFium does: the caller keeps
// them alive until the document is closed.
struct Doc {
    std::unique_ptr<PDFDoc> pdf;
    int pages = 0;
    // A renderer per layout, made on first use and kept for the document's
    // life so its fonts and glyph caches serve every page drawn. Declared
    // after the document: they go first.
    std::unique_ptr<LimitedOutputDev> renderers[kLayouts];

    SplashOutputDev* renderer(Layout l) {
        if (!renderers[l]) {
            SplashColor paper;
            std::fill(std::begin(paper), std::end(paper), 0xFF);  // white, opaque
            auto r = std::make_unique<LimitedOutputDev>(splash_mode(l), 4, false, paper, true);
            r->setFontAntialias(true);
            r->setFreeTypeHinting(false, false);
            r->setVectorAntialias(true);
            r->startDoc(pdf.get());
            renderers[l] = std::move(r);
        }
        return renderers[l].get();
    }
};

struct PageRef {
    Doc* doc = nullptr;
    int number = 0;  // 1-based, as Poppler counts
    double w = 0, h = 0;  // shown size in points
};

struct Bitmap {
    int width = 0, height = 0, format = kBitmapBGRA, stride = 0;
    std::uint8_t* buffer = nullptr;
    std::vector<std::uint8_t> own;  // empty when the caller supplied the pixels
};

}  // namespace

HM_EXPORT void FPDF_InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!globalParams) globalParams = std::make_unique<GlobalParams>();
        quiet_poppler();
    });
}

HM_EXPORT unsigned long FPDF_GetLastError() { return g_last_error; }

// Not PDFium's: Poppler's descriptions of what went wrong in the last load on
// this thread. Returns the bytes needed with the terminating zero and copies
// the text when `length` is enough, as PDFium's text getters do.
HM_EXPORT unsigned long HM_GetLastErrorText(char* buffer, unsigned long length) {
    const unsigned long need = static_cast<unsigned long>(g_messages.size() + 1);
    if (buffer && length >= need) std::memcpy(buffer, g_messages.c_str(), need);
    return need;
}

// Not PDFium's: how many images the last FPDF_RenderPageBitmap on this thread
// left out for their size (more than 2^28 pixels).
HM_EXPORT unsigned long HM_GetSkippedImages() { return g_skipped_images; }

HM_EXPORT void* FPDF_LoadMemDocument64(const void* data, std::size_t size, const char* password) {
    // Poppler's callback is one for the process: set it for every load, so
    // the messages land here even when another copy of this library was
    // loaded since (as tests of the library search do).
    setErrorCallback(keep_message);
    g_messages.clear();
    if (!data || size == 0 || size > static_cast<std::size_t>(LLONG_MAX)) {
        g_last_error = kErrFormat;
        return nullptr;
    }
    try {
        auto doc = std::make_unique<Doc>();
        std::optional<GooString> pw;
        if (password) pw.emplace(password);
        // The document owns the stream; the stream only points at the bytes.
        auto* stream = new MemStream(static_cast<const char*>(data), 0, static_cast<Goffset>(size), Object(objNull));
        doc->pdf = std::make_unique<PDFDoc>(stream, pw, pw);
        if (!doc->pdf->isOk()) {
            const int code = doc->pdf->getErrorCode();
            g_last_error = code == errEncrypted ? kErrPassword : code == errOpenFile ? kErrFile : kErrFormat;
            return nullptr;
        }
        doc->pages = std::max(doc->pdf->getNumPages(), 0);
        g_last_error = kErrSuccess;
        return doc.release();
    } catch (const std::exception&) {
        g_last_error = kErrUnknown;
        return nullptr;
    }
}

HM_EXPORT void FPDF_CloseDocument(void* document) { delete static_cast<Doc*>(document); }

HM_EXPORT int FPDF_GetPageCount(void* document) {
    return document ? static_cast<Doc*>(document)->pages : 0;
}

HM_EXPORT void* FPDF_LoadPage(void* document, int index) {
    if (!document) return nullptr;
    Doc* doc = static_cast<Doc*>(document);
    if (index < 0 || index >= doc->pages) return nullptr;
    Page* page = doc->pdf->getPage(index + 1);
    if (!page) return nullptr;
    auto* p = new (std::nothrow) PageRef;
    if (!p) return nullptr;
    p->doc = doc;
    p->number = index + 1;
    // As a viewer shows it: the crop box, turned by the page's rotation.
    p->w = std::abs(page->getCropWidth());
    p->h = std::abs(page->getCropHeight());
    if (page->getRotate() % 180 != 0) std::swap(p->w, p->h);
    return p;
}

HM_EXPORT void FPDF_ClosePage(void* page) { delete static_cast<PageRef*>(page); }

HM_EXPORT float FPDF_GetPageWidthF(void* page) {
    return page ? static_cast<float>(static_cast<PageRef*>(page)->w) : 0.0f;
}

HM_EXPORT float FPDF_GetPageHeightF(void* page) {
    return page ? static_cast<float>(static_cast<PageRef*>(page)->h) : 0.0f;
}

HM_EXPORT void* FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride) {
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
HM_EXPORT void FPDF_RenderPageBitmap(void* bitmap, void* page, int start_x, int start_y, int size_x, int size_y,
                                     int rotate, int /*flags*/) {
    g_skipped_images = 0;
    if (!bitmap || !page || size_x <= 0 || size_y <= 0) return;
    Bitmap* bm = static_cast<Bitmap*>(bitmap);
    PageRef* p = static_cast<PageRef*>(page);

    double w = p->w, h = p->h;
    rotate &= 3;
    if (rotate & 1) std::swap(w, h);
    if (w <= 0 || h <= 0) return;

    // Only the part of the target rectangle inside the bitmap is drawn.
    int x0 = std::max(start_x, 0), y0 = std::max(start_y, 0);
    long long x1 = std::min<long long>(static_cast<long long>(start_x) + size_x, bm->width);
    long long y1 = std::min<long long>(static_cast<long long>(start_y) + size_y, bm->height);
    if (x1 <= x0 || y1 <= y0) return;

    try {
        const Layout layout = layout_of(bm->format);
        SplashOutputDev* out = p->doc->renderer(layout);
        p->doc->pdf->displayPageSlice(out, p->number, 72.0 * size_x / w, 72.0 * size_y / h, rotate * 90, false, true,
                                      false, x0 - start_x, y0 - start_y, static_cast<int>(x1 - x0),
                                      static_cast<int>(y1 - y0));
        // Taken, so the renderer does not keep a page's pixels between calls.
        std::unique_ptr<SplashBitmap> img(out->takeBitmap());
        if (!img || !img->getDataPtr()) return;

        const int rows = std::min<int>(img->getHeight(), static_cast<int>(y1 - y0));
        const int cols = std::min<int>(img->getWidth(), static_cast<int>(x1 - x0));
        const int bpp = bytes_per_pixel(bm->format);
        const std::uint8_t* data = img->getDataPtr();
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* src = data + static_cast<std::ptrdiff_t>(img->getRowSize()) * y;
            std::uint8_t* dst = bm->buffer + static_cast<std::size_t>(bm->stride) * (y0 + y) +
                                static_cast<std::size_t>(x0) * bpp;
            std::memcpy(dst, src, static_cast<std::size_t>(cols) * bpp);
        }
    } catch (const std::exception&) {
        // Out of memory inside the renderer: the bitmap keeps what it had.
    }
}
