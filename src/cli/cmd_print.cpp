/*
 * Prints a document from the command line. Printer, copies and page range are parsed into the
 * request, and every other argument is left to take_sheet_options, which starts from the layout
 * stored in the document. The PDF is then built in memory as a calibration sheet, as pages laid
 * out on sheets or as plain pages, and handed to print_pdf with the paper sizes. On Windows the
 * command only reports that it cannot print.
 */
#include <cstdio>

#include "base/paths.h"
#include "cli/commands.h"
#include "cli/font_warnings.h"
#include "cli/sheet_options.h"
#include "model/package.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/sheets.h"

#ifndef _WIN32
#include "printing/printing.h"
#endif

namespace hm::cli {

#ifdef _WIN32
int cmd_print(const Args&) { return fail("印刷エラー", "このシステムではコマンドラインから印刷できません"); }
#else
int cmd_print(const Args& all) {
    const char* line = "print IN.hmly [--printer NAME] [--copies N] [--pages A-B] [--no-sheet]";
    if (all.empty()) return usage(line);
    Args rest(all.begin() + 1, all.end());
    PrintRequest req;
    Args sheet_args;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const std::string& a = rest[i];
        const bool next = i + 1 < rest.size();
        if (a == "--printer" && next) {
            req.printer = rest[++i];
        } else if (a == "--copies" && next) {
            if (!parse_int_arg(rest[++i], req.copies)) return usage(line);
        } else if (a == "--pages" && next) {
            // "3" gives pages 3 to 3 and "2-5" gives 2 to 5. "-3" has nothing before its dash, so
            // it is a usage error, while "0-2" parses and is then refused because pages count from
            // 1.
            const std::string& v = rest[++i];
            const auto dash = v.find('-');
            int a1 = 0, b1 = 0;
            if (dash == std::string::npos) {
                if (!parse_int_arg(v, a1)) return usage(line);
                b1 = a1;
            } else if (!parse_int_arg(v.substr(0, dash), a1) || !parse_int_arg(v.substr(dash + 1), b1)) {
                return usage(line);
            }
            if (a1 < 1 || b1 < 1) return fail("印刷エラー", "ページの範囲が正しくありません: " + v);
            req.first_page = static_cast<std::uint32_t>(a1);
            req.last_page = static_cast<std::uint32_t>(b1);
        } else {
            // A flag that lacks its value, such as a final --copies, also lands here.
            // take_sheet_options leaves it in the list, and the usage line is printed.
            sheet_args.push_back(a);
        }
    }
    Result<Document> doc = load_package(path_from_utf8(all[0]));
    if (!doc) return fail("印刷エラー", doc.error().text);
    auto choice = take_sheet_options(sheet_args, doc->sheet);
    if (!choice) return fail("印刷エラー", choice.error().text);
    if (!sheet_args.empty()) return usage(line);
    req.title = doc->title;

    report_missing_characters(*doc, font_registry(), stderr);
    std::vector<PageSize> sizes;
    // A placeholder error that each of the three branches below replaces.
    Result<ByteVec> pdf = make_error(ErrorKind::Internal, "");
    if (choice->calibration) {
        const SheetLayout s = choice->sheet.value_or(sheet_presets()[0].layout);
        pdf = calibration_sheet_pdf(s);
        // Sheet sizes are in millimetres and page sizes in points, 72 to the inch of 25.4 mm: a
        // width of 210 becomes about 595.3.
        sizes.push_back({s.paper_w * 72 / 25.4f, s.paper_h * 72 / 25.4f});
    } else if (choice->sheet) {
        pdf = build_sheet_pdf_bytes(*doc, *choice->sheet, font_registry());
        const SheetLayout& s = *choice->sheet;
        sizes.assign(doc->pages.size(), PageSize{s.paper_w * 72 / 25.4f, s.paper_h * 72 / 25.4f});
    } else {
        pdf = build_pdf_bytes(*doc, font_registry());
        for (const Page& p : doc->pages) sizes.push_back({p.w, p.h});
    }
    if (!pdf) return fail("印刷エラー", pdf.error().text);
    auto job = print_pdf(*pdf, sizes, req);
    if (!job) return fail("印刷エラー", job.error().text);
    std::printf("印刷しました: %s (ジョブ %d)\n", job->printer.c_str(), job->job_id);
    return 0;
}
#endif

}  // namespace hm::cli
