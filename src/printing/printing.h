// Printing at 100 % (no scaling, no fitting to the paper), after checking
// the pages against the paper. Linux: our own PDF sent as it is through
// CUPS (printing.cpp). Windows: each page of that PDF rendered at the
// printer's resolution onto the printer's device (printing_win32.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "pdf_render/pdf_render.h"

namespace hm {

struct PrintRequest {
    std::string printer;  // empty: the server's default printer
    int copies = 1;       // 1 to 999
    // 1-based and inclusive; 0 and 0 print every page.
    std::uint32_t first_page = 0, last_page = 0;
    std::string title = "Hanamori Layout";
    // Windows: the printer settings the print dialog returned (a DEVMODE);
    // empty for the printer's own defaults. Not used with CUPS.
    std::vector<std::uint8_t> settings;
};

struct PrintedJob {
    std::string printer;
    int job_id = 0;
};

// The paper a printer loads, in millimetres.
struct PaperMm {
    double w = 0, h = 0;
    std::string name;
};

// Empty when every page in the range fits the paper either way up (0.5 mm
// slack for rounding); otherwise the message naming the first page that
// does not. Pages are never shrunk to fit.
std::string page_paper_problem(const std::vector<PageSize>& pages, std::uint32_t first, std::uint32_t last,
                               const PaperMm& paper);

// Empty when the range and copies make sense for `page_count` pages.
std::string print_request_problem(const PrintRequest& request, std::size_t page_count);

// Sends `pdf` (whose pages are `pages`) to the printer. Succeeds only when
// CUPS accepted the whole job. Fails with "印刷サーバー (CUPS) に接続できません: …",
// "プリンターが見つかりません: …", "既定のプリンターが設定されていません",
// the page-size message above, or "印刷を受け付けられませんでした: …".
// On Windows the job is the spooler's and the messages are the same but
// the first ("プリンターに接続できません: …" when the device cannot be made).
Result<PrintedJob> print_pdf(const ByteVec& pdf, const std::vector<PageSize>& pages, const PrintRequest& request);

#ifdef _WIN32
// The system's print dialog (PrintDlgEx) owned by window `owner` (an HWND)
// for `pages` pages: the printer, its settings, copies and one page range.
// Nothing when cancelled or when the dialog cannot open.
std::optional<PrintRequest> ask_system_print(void* owner, const std::string& title, std::size_t pages);
#endif

}  // namespace hm
