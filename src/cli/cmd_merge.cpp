/*
 * Runs the merge command: it fills a package's document with the records of a CSV file and writes
 * one PDF, placed on sheets if chosen. The data passes through memory from step to step, and the
 * output is written at the very end, so an earlier failure leaves an existing output file as it
 * was.
 */
#include <cstdio>

#include "base/paths.h"
#include "cli/commands.h"
#include "cli/font_warnings.h"
#include "cli/sheet_options.h"
#include "merge/merge.h"
#include "model/package.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/sheets.h"
#include "platform/files.h"

namespace hm::cli {

int cmd_merge(const Args& all) {
    const char* line = "merge IN.hmly DATA.csv OUT.pdf [--sheet [LAYOUT|PRESET]] [--start N] [--no-sheet]";
    if (all.size() < 3) return usage(line);
    Args opts(all.begin() + 3, all.end());
    // Loaded before the options are read, because the document's own sheet setting goes into
    // reading them.
    Result<Document> doc = load_package(path_from_utf8(all[0]));
    if (!doc) return fail("差し込み印刷エラー", doc.error().text);
    auto choice = take_sheet_options(opts, doc->sheet);
    if (!choice) return fail("差し込み印刷エラー", choice.error().text);
    // Whatever is still in opts was not recognised, and a calibration choice has no use here; both
    // end in the usage message.
    if (!opts.empty() || choice->calibration) return usage(line);

    auto bytes = read_file(path_from_utf8(all[1]));
    if (!bytes) return fail("CSVを読み込めませんでした", bytes.error().text);
    auto table = read_csv(*bytes);
    if (!table) return fail("差し込み印刷エラー", table.error().text);
    auto merged = merge_records(*doc, *table);
    if (!merged) return fail("差し込み印刷エラー", merged.error().text);
    // A missing column is only reported; the merge goes on.
    for (const auto& m : merged->missing) std::fprintf(stderr, "%s\n", missing_column_message(m).c_str());

    report_missing_characters(merged->doc, font_registry(), stderr);
    // Tests each merged page's size against the sheet before the PDF is built, and stops at the
    // first that does not fit.
    if (choice->sheet)
        for (const Page& p : merged->doc.pages)
            if (auto why = sheet_problem(*choice->sheet, p.w, p.h); !why.empty()) return fail("差し込み印刷エラー", why);
    auto pdf = build_pdf_bytes(merged->doc, font_registry());
    if (!pdf) return fail("差し込み印刷エラー", pdf.error().text);
    if (choice->sheet) {
        // Replaces the page-by-page PDF with the imposed one, so the write below handles both
        // cases alike.
        pdf = impose_pdf(*pdf, *choice->sheet, plan_records(*choice->sheet, merged->records, merged->pages_per_record));
        if (!pdf) return fail("差し込み印刷エラー", pdf.error().text);
    }
    const auto out = path_from_utf8(all[2]);
    if (auto st = write_file_atomic(out, *pdf); !st) return fail("PDF出力エラー", st.error().text);
    std::printf("PDFを出力しました: %s (%zu 件)\n", path_text(out).c_str(), merged->records);
    return 0;
}

}  // namespace hm::cli
