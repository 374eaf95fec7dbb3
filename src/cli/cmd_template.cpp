/*
 * Writes one of ten built-in templates to a file. The ending of the output name picks the form:
 * .pdf in upper or lower case exports a PDF, and any other name is saved as a package.
 */
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/paths.h"
#include "cli/commands.h"
#include "base/ascii.h"
#include "model/package.h"
#include "pdf_export/pdf_export.h"
#include "templates/templates.h"

namespace hm::cli {

int cmd_template(const Args& args) {
    const char* line = "template N OUT.hmly|OUT.pdf   (N: 0 to 9)";
    if (args.size() != 2) return usage(line);
    const std::string& n = args[0];
    // Only a single digit passes, so "7" gives template 7, while "10" and "07" are usage errors.
    if (n.size() != 1 || n[0] < '0' || n[0] > '9') return usage(line);
    Document doc = make_template(n[0] - '0');
    const std::filesystem::path out = path_from_utf8(args[1]);
    if (ends_with_ascii_ci(args[1], ".pdf")) {
        Status st = export_pdf(doc, out, font_registry());
        if (!st) return fail("PDF出力エラー", st.error().text);
        std::printf("PDFを出力しました: %s\n", path_text(out).c_str());
        return 0;
    }
    Status st = save_package(doc, out);
    if (!st) return fail("保存失敗", st.error().text);
    std::printf("保存しました: %s\n", path_text(out).c_str());
    return 0;
}

}  // namespace hm::cli
