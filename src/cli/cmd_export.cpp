/*
 * Runs the export command: it reads a package and writes it as a plain PDF, a print PDF or a
 * PDF/X-1a file. Options are checked first, then the paths and the profile, and the document is
 * loaded last, so a wrong command line ends before any file is read. Warnings go to stderr and the
 * success message to stdout.
 */
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/paths.h"
#include "cli/commands.h"
#include "cli/font_warnings.h"
#include "model/package.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/print.h"
#include "pdf_export/x1a.h"
#include "platform/files.h"

namespace hm::cli {

int cmd_export(const Args& args) {
    // A negative result means the other export forms did not take these arguments; zero or more is
    // a final exit code.
    if (int rc = cmd_export_more(args); rc >= 0) return rc;  // pictures and sheets
    constexpr const char* kUsage = "export IN.hmly OUT.pdf [--print [--x1a [--profile FILE.icc]]]";
    if (args.size() < 2) return usage(kUsage);
    bool print = false, x1a = false;
    std::optional<std::string> profile_path;
    // Options may come in any order. A repeated option, or --profile as the last argument, falls
    // through to the usage message.
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--print" && !print) {
            print = true;
        } else if (args[i] == "--x1a" && !x1a) {
            x1a = true;
        } else if (args[i] == "--profile" && !profile_path && i + 1 < args.size()) {
            profile_path = args[++i];
        } else {
            return usage(kUsage);
        }
    }
    // Checked after the loop because order is free: --x1a needs --print, and --profile needs
    // --x1a.
    if ((x1a && !print) || (profile_path && !x1a)) return usage(kUsage);
    const std::filesystem::path in = path_from_utf8(args[0]), out = path_from_utf8(args[1]);
    if (Status same = check_output_not_input(in, out); !same) return fail("PDF出力エラー", same.error().text);
    X1aOptions x1a_options;
    if (profile_path) {
        Result<ByteVec> bytes = read_file(path_from_utf8(*profile_path), 64u << 20);
        if (!bytes) return fail("PDF出力エラー", bytes.error().text);
        Result<CmykProfile> profile = read_cmyk_profile(*bytes);
        if (!profile) return fail("PDF出力エラー", profile.error().text + ": " + *profile_path);
        x1a_options.profile = std::move(*profile);
    }
    Result<Document> doc = load_package(in);
    if (!doc) return fail("PDF出力エラー", doc.error().text);
    report_missing_characters(*doc, font_registry(), stderr);
    report_overset_text(*doc, font_registry(), stderr);
    ExportNotes notes;
    // x1a is tested first because print is also true then. That branch takes no notes, so notes
    // keeps its initial state.
    Status st = x1a     ? export_x1a_pdf(*doc, out, font_registry(), x1a_options)
                : print ? export_print_pdf(*doc, out, font_registry(), {}, &notes)
                        : export_pdf(*doc, out, font_registry(), &notes);
    if (!st) return fail("PDF出力エラー", st.error().text);
    std::printf("PDFを出力しました: %s\n", path_text(out).c_str());
    if (std::string removed = removed_message(notes); !removed.empty()) std::printf("%s\n", removed.c_str());
    return 0;
}

}  // namespace hm::cli
