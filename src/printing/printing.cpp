/*
 * Checks print requests and page sizes without touching a printer, and outside Windows sends the
 * PDF to a CUPS server. print_pdf validates the request before anything else, because its later
 * page indexing relies on a valid range. It then connects, finds the printer, settles the paper
 * and checks the pages against it, so a page known to be too large is refused before a job exists.
 * Creating the job, starting the document, writing the data and finishing must follow in that
 * order on one connection. The handles are released in reverse order of creation, the connection
 * last.
 */
#include "printing/printing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#ifndef _WIN32
#include <cups/cups.h>
#endif

namespace hm {

namespace {

constexpr double kMmPerPt = 25.4 / 72.0;
// For example, a page rounded up to 596 pt is 210.3 mm wide and still fits 210 mm paper.
constexpr double kSlackMm = 0.5;

// Rounds to a tenth and drops a trailing ".0": 209.97 gives "210", 148.52 gives "148.5". to_chars
// ignores the locale, so the decimal separator is a point everywhere.
std::string mm_text(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, std::round(v * 10) / 10, std::chars_format::fixed, 1);
    std::string s(buf, r.ptr);
    if (s.size() > 2 && s.substr(s.size() - 2) == ".0") s.resize(s.size() - 2);
    return s;
}

#ifndef _WIN32
struct HttpClose {
    void operator()(http_t* h) const { httpClose(h); }
};
struct DestFree {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
struct InfoFree {
    void operator()(cups_dinfo_t* i) const { cupsFreeDestInfo(i); }
};
struct Options {
    int n = 0;
    cups_option_t* o = nullptr;
    ~Options() { cupsFreeOptions(n, o); }
    // cupsAddOption may move the array and returns the new count, so both members must be updated
    // together for the destructor to free the right thing.
    void add(const char* name, const std::string& value) { n = cupsAddOption(name, value.c_str(), n, &o); }
};

// "host:port", or the socket's path.
std::string server_name() {
    const std::string s = cupsServer() ? cupsServer() : "";
    // A leading slash means a local socket, which has no port to show.
    if (!s.empty() && s[0] == '/') return s;
    return s + ":" + std::to_string(ippPort());
}
#endif

}  // namespace

// Zero bounds widen to the first and last page, and a last page past the end is cut back. With no
// pages the loop does not run and the result is empty.
std::string page_paper_problem(const std::vector<PageSize>& pages, std::uint32_t first, std::uint32_t last,
                               const PaperMm& paper) {
    if (first == 0) first = 1;
    if (last == 0 || last > pages.size()) last = static_cast<std::uint32_t>(pages.size());
    for (std::uint32_t i = first; i <= last; ++i) {
        const double w = pages[i - 1].w * kMmPerPt, h = pages[i - 1].h * kMmPerPt;
        // The second test turns the page: 842 × 595 pt is 297.0 × 209.9 mm, which fits 210 × 297
        // mm paper only that way.
        const bool fits = (w <= paper.w + kSlackMm && h <= paper.h + kSlackMm) ||
                          (h <= paper.w + kSlackMm && w <= paper.h + kSlackMm);
        if (!fits)
            return "ページが用紙より大きいため印刷できません: ページ " + std::to_string(i) + " は " + mm_text(w) +
                   " × " + mm_text(h) + " mm、用紙" + (paper.name.empty() ? "" : " " + paper.name) + " は " +
                   mm_text(paper.w) + " × " + mm_text(paper.h) + " mm (縮小はしません)";
    }
    return {};
}

std::string print_request_problem(const PrintRequest& r, std::size_t page_count) {
    if (r.copies < 1 || r.copies > 999) return "部数は 1 から 999 の間で指定してください";
    if (page_count == 0) return "印刷するページがありません";
    if (r.first_page == 0 && r.last_page == 0) return {};
    // Only 0 and 0 together mean all pages. A single zero fails here: 0-3 by the first test, 3-0
    // by the second. With 10 pages, 3-10 passes and 3-11 does not.
    if (r.first_page < 1 || r.last_page < r.first_page || r.last_page > page_count)
        return "ページの範囲が正しくありません: " + std::to_string(r.first_page) + "-" + std::to_string(r.last_page) +
               " (全 " + std::to_string(page_count) + " ページ)";
    return {};
}

#ifndef _WIN32
Result<PrintedJob> print_pdf(const ByteVec& pdf, const std::vector<PageSize>& pages, const PrintRequest& request) {
    if (auto why = print_request_problem(request, pages.size()); !why.empty())
        return make_error(ErrorKind::Unsupported, why);

    std::unique_ptr<http_t, HttpClose> http(
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
    if (!http)
        return make_error(ErrorKind::ToolFailed, "印刷サーバー (CUPS) に接続できません: " + server_name(),
                          cupsLastErrorString());
    // A null name asks CUPS for the default printer, so a null result means something different in
    // each case below.
    std::unique_ptr<cups_dest_t, DestFree> dest(
        cupsGetNamedDest(http.get(), request.printer.empty() ? nullptr : request.printer.c_str(), nullptr));
    if (!dest) {
        if (request.printer.empty())
            return make_error(ErrorKind::NotFound, "既定のプリンターが設定されていません", cupsLastErrorString());
        return make_error(ErrorKind::NotFound, "プリンターが見つかりません: " + request.printer, cupsLastErrorString());
    }
    std::unique_ptr<cups_dinfo_t, InfoFree> info(cupsCopyDestInfo(http.get(), dest.get()));
    if (!info)
        return make_error(ErrorKind::ToolFailed, "プリンターの情報を読めませんでした: " + std::string(dest->name),
                          cupsLastErrorString());

    // Paper of the first printed page's size when the printer has it (an A5
    // card on A5), else the printer's default; either way no page may be
    // larger than the paper.
    Options opts;
    const PageSize& first = pages[request.first_page ? request.first_page - 1 : 0];
    // Short side first, so a landscape page finds the same paper as a portrait one. CUPS counts in
    // hundredths of a millimetre: 595 × 420 pt is asked for as 14817 × 20990 and accepts A5 at
    // 14800 × 21000.
    const double fw = std::min(first.w, first.h) * kMmPerPt, fh = std::max(first.w, first.h) * kMmPerPt;
    cups_size_t size{};
    // CUPS answers with its nearest size, which may be far off: only a
    // paper within a millimetre is the page's own.
    const bool matched = cupsGetDestMediaBySize(http.get(), dest.get(), info.get(), int(std::lround(fw * 100)),
                                                int(std::lround(fh * 100)), CUPS_MEDIA_FLAGS_DEFAULT, &size) &&
                         std::fabs(std::min(size.width, size.length) / 100.0 - fw) <= 1 &&
                         std::fabs(std::max(size.width, size.length) / 100.0 - fh) <= 1;
    // Without a match, the default paper's size overwrites the rejected one. If that cannot be
    // read either, the size check is skipped and the job still goes out.
    if (matched || cupsGetDestMediaDefault(http.get(), dest.get(), info.get(), 0, &size)) {
        const PaperMm paper{size.width / 100.0, size.length / 100.0, size.media};
        if (auto why = page_paper_problem(pages, request.first_page, request.last_page, paper); !why.empty())
            return make_error(ErrorKind::Unsupported, why);
        // Named only for a match; otherwise the printer's default applies without being requested.
        if (matched) opts.add("media", size.media);
    }

    // The page as it is: the server is told not to scale or fit it.
    opts.add("print-scaling", "none");
    opts.add("fit-to-page", "false");
    opts.add("copies", std::to_string(request.copies));
    if (request.first_page)
        opts.add("page-ranges", std::to_string(request.first_page) + "-" + std::to_string(request.last_page));

    int job = 0;
    if (cupsCreateDestJob(http.get(), dest.get(), info.get(), &job, request.title.c_str(), opts.n, opts.o) !=
            IPP_STATUS_OK ||
        job <= 0)
        return make_error(ErrorKind::ToolFailed, "印刷を受け付けられませんでした: " + std::string(cupsLastErrorString()));
    // The steps short-circuit, so a failure in any of them skips the rest and cancels the job
    // already created. The final 1 marks this as the job's last document.
    if (cupsStartDestDocument(http.get(), dest.get(), info.get(), job, request.title.c_str(), CUPS_FORMAT_PDF, 0,
                              nullptr, 1) != HTTP_STATUS_CONTINUE ||
        cupsWriteRequestData(http.get(), reinterpret_cast<const char*>(pdf.data()), pdf.size()) !=
            HTTP_STATUS_CONTINUE ||
        cupsFinishDestDocument(http.get(), dest.get(), info.get()) != IPP_STATUS_OK) {
        // Copied before the cancel, which is a CUPS request of its own and can replace the last
        // error.
        const std::string why = cupsLastErrorString();
        cupsCancelDestJob(http.get(), dest.get(), job);
        return make_error(ErrorKind::ToolFailed, "印刷を受け付けられませんでした: " + why);
    }
    // Uses the name CUPS resolved, so a request for the default printer reports which one it was.
    return PrintedJob{dest->name, job};
}
#endif

}  // namespace hm
