// Printing on Windows: the system's print dialog, then each page of our own
// PDF rendered by the PDF renderer at the printer's resolution and put on
// the printer's device at 100 %. The printable area's offset is taken back,
// so the page's top-left corner is the paper's: a card sheet's cells land
// where the sheet's perforations are (less the printer's own error, which
// the sheet's correction is for).
#ifdef _WIN32

#include "printing/printing.h"

#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/wide.h"

namespace hm {

namespace {

constexpr double kPtPerInch = 72.0;
constexpr double kMmPerInch = 25.4;
// Above this the page is rendered at this resolution and stretched to the
// printer's pixels (still its full size on paper): an A4 page at 600 dpi is
// already 100 MB of pixels, at 1200 dpi four times that.
constexpr int kMaxRenderDpi = 600;

struct DcDelete {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
using DeviceContext = std::unique_ptr<std::remove_pointer_t<HDC>, DcDelete>;

struct PrinterClose {
    void operator()(HANDLE h) const { ClosePrinter(h); }
};

// The DEVMODE kept in `settings` when it is whole.
DEVMODEW* devmode_in(std::vector<std::uint8_t>& settings) {
    if (settings.size() < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) return nullptr;
    auto* dm = reinterpret_cast<DEVMODEW*>(settings.data());
    if (dm->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD) ||
        std::size_t(dm->dmSize) + dm->dmDriverExtra != settings.size())
        return nullptr;
    return dm;
}

// The printer's own default settings, for a request that brings none.
std::vector<std::uint8_t> default_settings(const std::wstring& printer) {
    HANDLE raw = nullptr;
    std::wstring name = printer;
    if (!OpenPrinterW(name.data(), &raw, nullptr) || !raw) return {};
    std::unique_ptr<void, PrinterClose> h(raw);
    const LONG size = DocumentPropertiesW(nullptr, raw, name.data(), nullptr, nullptr, 0);
    if (size <= 0) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    if (DocumentPropertiesW(nullptr, raw, name.data(), reinterpret_cast<DEVMODEW*>(out.data()), nullptr,
                            DM_OUT_BUFFER) != IDOK)
        return {};
    auto* dm = reinterpret_cast<DEVMODEW*>(out.data());
    out.resize(std::min<std::size_t>(out.size(), std::size_t(dm->dmSize) + dm->dmDriverExtra));
    return out;
}

std::string last_error_text() {
    const DWORD code = GetLastError();
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n && buf ? std::wstring(buf, n) : L"";
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return "エラー " + std::to_string(code) + (text.empty() ? "" : " " + narrow(text));
}

// The device's paper and resolution, read again after every reset.
struct Device {
    int dpi_x = 0, dpi_y = 0;
    int paper_px_w = 0, paper_px_h = 0;  // the whole sheet, in device pixels
    int offset_x = 0, offset_y = 0;      // where the printable area starts on it
    PaperMm paper() const {
        return PaperMm{paper_px_w * kMmPerInch / std::max(dpi_x, 1), paper_px_h * kMmPerInch / std::max(dpi_y, 1), ""};
    }
};

Device read_device(HDC dc) {
    Device d;
    d.dpi_x = GetDeviceCaps(dc, LOGPIXELSX);
    d.dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
    d.paper_px_w = GetDeviceCaps(dc, PHYSICALWIDTH);
    d.paper_px_h = GetDeviceCaps(dc, PHYSICALHEIGHT);
    d.offset_x = GetDeviceCaps(dc, PHYSICALOFFSETX);
    d.offset_y = GetDeviceCaps(dc, PHYSICALOFFSETY);
    return d;
}

// One page at 100 %: rendered at the device's resolution (up to the cap),
// its top-left corner on the paper's.
Result<bool> print_page(HDC dc, const Device& dev, const PdfRenderDoc& doc, std::uint32_t index, PageSize size) {
    const int want_w = static_cast<int>(std::lround(size.w / kPtPerInch * dev.dpi_x));
    const int want_h = static_cast<int>(std::lround(size.h / kPtPerInch * dev.dpi_y));
    const int dpi = std::min(std::max(dev.dpi_x, dev.dpi_y), kMaxRenderDpi);
    auto page = render_pdf_page_bgr(doc, index, static_cast<float>(dpi / kPtPerInch));
    if (!page) return page.error();
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = page->width;
    bmi.bmiHeader.biHeight = -page->height;  // rows from the top
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    const int lines = StretchDIBits(dc, -dev.offset_x, -dev.offset_y, want_w, want_h, 0, 0, page->width, page->height,
                                    page->bgr.data(), &bmi, DIB_RGB_COLORS, SRCCOPY);
    if (lines == 0 || lines == static_cast<int>(GDI_ERROR))
        return make_error(ErrorKind::ToolFailed, "印刷を受け付けられませんでした: ページ " + std::to_string(index + 1) +
                                                     " を送れませんでした (" + last_error_text() + ")");
    return true;
}

bool is_landscape(PageSize s) { return s.w > s.h; }

// The printer's paper of the page's size within a millimetre (an A5 card on
// A5), as the CUPS path chooses it; 0 when it has none.
short paper_for_page(const std::wstring& printer, PageSize page) {
    const double w = std::min(page.w, page.h) / kPtPerInch * kMmPerInch;
    const double h = std::max(page.w, page.h) / kPtPerInch * kMmPerInch;
    const int n = DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERS, nullptr, nullptr);
    if (n <= 0 || DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERSIZE, nullptr, nullptr) != n) return 0;
    std::vector<WORD> ids(static_cast<std::size_t>(n));
    std::vector<POINT> sizes(static_cast<std::size_t>(n));  // tenths of a millimetre
    if (DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERS, reinterpret_cast<wchar_t*>(ids.data()), nullptr) != n ||
        DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERSIZE, reinterpret_cast<wchar_t*>(sizes.data()),
                            nullptr) != n)
        return 0;
    for (int i = 0; i < n; ++i) {
        const double pw = std::min(sizes[i].x, sizes[i].y) / 10.0, ph = std::max(sizes[i].x, sizes[i].y) / 10.0;
        if (std::fabs(pw - w) <= 1 && std::fabs(ph - h) <= 1) return static_cast<short>(ids[i]);
    }
    return 0;
}

}  // namespace

Result<PrintedJob> print_pdf(const ByteVec& pdf, const std::vector<PageSize>& pages, const PrintRequest& request) {
    if (auto why = print_request_problem(request, pages.size()); !why.empty())
        return make_error(ErrorKind::Unsupported, why);
    std::wstring printer = widen(request.printer);
    if (printer.empty()) {
        DWORD n = 0;
        GetDefaultPrinterW(nullptr, &n);
        std::wstring buf(n, L'\0');
        if (n == 0 || !GetDefaultPrinterW(buf.data(), &n))
            return make_error(ErrorKind::NotFound, "既定のプリンターが設定されていません", last_error_text());
        printer.assign(buf.c_str());
    }
    const std::string printer_utf8 = narrow(printer);
    std::vector<std::uint8_t> settings = request.settings;
    if (!devmode_in(settings)) settings = default_settings(printer);
    DEVMODEW* dm = devmode_in(settings);
    // Copies are made here, one whole set after another: a driver's own
    // copies would not be collated on every printer.
    if (dm) {
        dm->dmCopies = 1;
        dm->dmFields |= DM_COPIES;
        const PageSize first = pages[request.first_page ? request.first_page - 1 : 0];
        if (const short paper = paper_for_page(printer, first)) {
            dm->dmPaperSize = paper;
            dm->dmFields = (dm->dmFields | DM_PAPERSIZE) & ~DWORD(DM_PAPERLENGTH | DM_PAPERWIDTH);
        }
        dm->dmOrientation = is_landscape(first) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
        dm->dmFields |= DM_ORIENTATION;
    }
    DeviceContext dc(CreateDCW(L"WINSPOOL", printer.c_str(), nullptr, dm));
    if (!dc)
        return make_error(ErrorKind::NotFound, "プリンターが見つかりません: " + printer_utf8, last_error_text());
    Device dev = read_device(dc.get());
    if (dev.dpi_x <= 0 || dev.dpi_y <= 0 || dev.paper_px_w <= 0 || dev.paper_px_h <= 0)
        return make_error(ErrorKind::ToolFailed, "プリンターの情報を読めませんでした: " + printer_utf8);
    if (auto why = page_paper_problem(pages, request.first_page, request.last_page, dev.paper()); !why.empty())
        return make_error(ErrorKind::Unsupported, why);

    auto render = open_pdf_for_render(share_bytes(pdf));
    if (!render) return render.error();

    const std::wstring title = widen(request.title);
    DOCINFOW info{};
    info.cbSize = sizeof info;
    info.lpszDocName = title.c_str();
    const int job = StartDocW(dc.get(), &info);
    if (job <= 0)
        return make_error(ErrorKind::ToolFailed, "印刷を受け付けられませんでした: " + last_error_text());
    auto give_up = [&](Error e) -> Result<PrintedJob> {
        AbortDoc(dc.get());
        return e;
    };
    const std::uint32_t first = request.first_page ? request.first_page : 1;
    const std::uint32_t last = request.last_page ? request.last_page : static_cast<std::uint32_t>(pages.size());
    for (int copy = 0; copy < request.copies; ++copy) {
        for (std::uint32_t n = first; n <= last; ++n) {
            const PageSize size = pages[n - 1];
            // A page the other way up turns the paper (between pages only).
            const bool paper_landscape = dev.paper_px_w * dev.dpi_y > dev.paper_px_h * dev.dpi_x;
            if (dm && is_landscape(size) != paper_landscape && size.w != size.h) {
                dm->dmOrientation = dm->dmOrientation == DMORIENT_LANDSCAPE ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
                dm->dmFields |= DM_ORIENTATION;
                if (ResetDCW(dc.get(), dm)) dev = read_device(dc.get());
            }
            if (StartPage(dc.get()) <= 0)
                return give_up(make_error(ErrorKind::ToolFailed, "印刷を受け付けられませんでした: " + last_error_text()));
            if (auto done = print_page(dc.get(), dev, **render, n - 1, size); !done) {
                EndPage(dc.get());
                return give_up(done.error());
            }
            if (EndPage(dc.get()) <= 0)
                return give_up(make_error(ErrorKind::ToolFailed, "印刷を受け付けられませんでした: " + last_error_text()));
        }
    }
    if (EndDoc(dc.get()) <= 0)
        return make_error(ErrorKind::ToolFailed, "印刷を受け付けられませんでした: " + last_error_text());
    return PrintedJob{printer_utf8, job};
}

std::optional<PrintRequest> ask_system_print(void* owner, const std::string& title, std::size_t pages) {
    if (pages == 0) return std::nullopt;
    PRINTPAGERANGE range{1, static_cast<DWORD>(pages)};
    PRINTDLGEXW pd{};
    pd.lStructSize = sizeof pd;
    // The dialog needs an owner window.
    pd.hwndOwner = owner ? static_cast<HWND>(owner) : GetDesktopWindow();
    // We print a finished PDF: no selection or current page; copies are ours.
    pd.Flags = PD_NOSELECTION | PD_NOCURRENTPAGE | PD_USEDEVMODECOPIESANDCOLLATE;
    pd.nPageRanges = 0;
    pd.nMaxPageRanges = 1;
    pd.lpPageRanges = &range;
    pd.nMinPage = 1;
    pd.nMaxPage = static_cast<DWORD>(pages);
    pd.nCopies = 1;
    pd.nStartPage = START_PAGE_GENERAL;
    const HRESULT hr = PrintDlgExW(&pd);
    struct Free {
        PRINTDLGEXW& pd;
        ~Free() {
            if (pd.hDevMode) GlobalFree(pd.hDevMode);
            if (pd.hDevNames) GlobalFree(pd.hDevNames);
            if (pd.hDC) DeleteDC(pd.hDC);
        }
    } free_handles{pd};
    if (FAILED(hr) || pd.dwResultAction != PD_RESULT_PRINT) return std::nullopt;

    PrintRequest r;
    r.title = title.empty() ? "Hanamori Layout" : title;
    if (pd.hDevNames) {
        if (auto* names = static_cast<DEVNAMES*>(GlobalLock(pd.hDevNames))) {
            r.printer = narrow(reinterpret_cast<const wchar_t*>(names) + names->wDeviceOffset);
            GlobalUnlock(pd.hDevNames);
        }
    }
    if (pd.hDevMode) {
        if (auto* dm = static_cast<DEVMODEW*>(GlobalLock(pd.hDevMode))) {
            const std::size_t size = std::size_t(dm->dmSize) + dm->dmDriverExtra;
            if (size <= GlobalSize(pd.hDevMode)) {
                r.settings.resize(size);
                std::memcpy(r.settings.data(), dm, size);
            }
            r.copies = (dm->dmFields & DM_COPIES) ? std::max<int>(1, dm->dmCopies) : 1;
            GlobalUnlock(pd.hDevMode);
        }
    } else {
        r.copies = std::max<int>(1, static_cast<int>(pd.nCopies));
    }
    r.copies = std::min(r.copies, 999);
    if ((pd.Flags & PD_PAGENUMS) && pd.nPageRanges > 0) {
        r.first_page = std::clamp<std::uint32_t>(range.nFromPage, 1, static_cast<std::uint32_t>(pages));
        r.last_page = std::clamp<std::uint32_t>(std::max(range.nToPage, range.nFromPage), r.first_page,
                                                static_cast<std::uint32_t>(pages));
    }
    if (r.printer.empty()) return std::nullopt;
    return r;
}

}  // namespace hm

#endif
