#include <cstdio>
#include <filesystem>

#include "base/paths.h"
#include "cli/commands.h"
#include "cli/font_warnings.h"
#include "model/package.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/print.h"

namespace hm::cli {

int cmd_export(const Args& args) {
    if (int rc = cmd_export_more(args); rc >= 0) return rc;  // pictures and sheets
    const bool print = args.size() == 3 && args[2] == "--print";
    if (args.size() != 2 && !print) return usage("export IN.hmly OUT.pdf [--print]");
    const std::filesystem::path in = path_from_utf8(args[0]), out = path_from_utf8(args[1]);
    Result<Document> doc = load_package(in);
    if (!doc) return fail("PDF出力エラー", doc.error().text);
    report_missing_characters(*doc, font_registry(), stderr);
    Status st = print ? export_print_pdf(*doc, out, font_registry()) : export_pdf(*doc, out, font_registry());
    if (!st) return fail("PDF出力エラー", st.error().text);
    std::printf("PDFを出力しました: %s\n", path_text(out).c_str());
    return 0;
}

}  // namespace hm::cli
