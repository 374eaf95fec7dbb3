#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
#include "cli/font_warnings.h"
#include "model/package.h"
#include "pdf_export/pdf_export.h"

namespace hm::cli {

int cmd_export(const Args& args) {
    if (args.size() != 2) return usage("export IN.hmly OUT.pdf");
    const std::filesystem::path in = args[0], out = args[1];
    Result<Document> doc = load_package(in);
    if (!doc) return fail("PDF出力エラー", doc.error().text);
    report_missing_characters(*doc, font_registry(), stderr);
    Status st = export_pdf(*doc, out);
    if (!st) return fail("PDF出力エラー", st.error().text);
    std::printf("PDFを出力しました: %s\n", out.string().c_str());
    return 0;
}

}  // namespace hm::cli
