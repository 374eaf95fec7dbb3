// Pictures of the pages and printing from the window: the work runs in the
// background on a copy of the document, the outcome in the status line.
#include <functional>
#include <memory>

#include "app/commands.h"
#include "app/history.h"
#include "app/print_preview.h"
#include "base/paths.h"
#include "merge/merge.h"
#include "platform/files.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/sheets.h"
#include "raster_export/raster_export.h"

#include "printing/printing.h"

namespace hm {

// Writes the document as pictures, merged PDFs or a calibration sheet, and prints it. The command
// functions ask for file names and hand over to the matching "_to" function. Apart from the
// calibration sheet, which is made directly, the exports and print jobs run as tasks on a shared
// constant copy of the document and return a step that sets the status line. build_merged_pdf
// serves both the merge export and the merge preview, and the document's sheet layout decides
// whether pages are imposed.
const FileFilter& raster_filter() {
    static const FileFilter f{"PNG / JPEG 画像", {"png", "jpg", "jpeg"}};
    return f;
}

// Names the first file and counts the others: three files give the first path followed by "ほか 2
// 枚". An empty list is reported as an error, since nothing was written.
std::string picture_export_status(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) return "画像出力エラー: 書き出したページがありません";
    std::string s = "画像を出力しました: " + path_text(files.front());
    if (files.size() > 1) s += " ほか " + std::to_string(files.size() - 1) + " 枚";
    return s;
}

void export_picture_command(AppState& state, const RasterOptions& options) {
    ask_save_then(state, raster_filter(), proposed_file_name(state.document, state.current_path, "png"),
                  [options](AppState& s, const std::filesystem::path& target) { export_picture_to(s, target, options); });
}

void export_picture_to(AppState& state, std::filesystem::path target, RasterOptions options) {
    if (busy(state)) return;
    // A name without a picture's extension becomes a PNG.
    if (!raster_format_for(target)) target += ".png";
    // The extension decides the format, overriding whatever the caller put in options. It is read
    // again because the line above may have just added ".png"; that is appended, not swapped in,
    // so "report.v2" becomes "report.v2.png".
    options.format = *raster_format_for(target);
    // Copied before the task starts, so edits made while the pictures are written cannot reach the
    // worker.
    auto doc = std::make_shared<const Document>(copy(state.document));
    start_task(state, "画像を書き出し中…", [doc, target, options]() -> ApplyStep {
        auto files = export_raster(*doc, target, options, font_registry());
        const std::string status = files ? picture_export_status(*files) : "画像出力エラー: " + files.error().text;
        return [status](AppState& s) { set_status(s, status); };
    });
}

void set_sheet_layout(AppState& state, std::optional<SheetLayout> sheet) {
    // Choosing the layout already in force adds no undo entry and does not mark the document
    // changed.
    if (state.document.sheet == sheet) return;
    push_undo(state);
    state.document.sheet = sheet;
    mark_changed(state);
    if (!sheet) {
        set_status(state, "面付けを解除しました。");
        return;
    }
    // This name stays when the layout equals none of the presets.
    std::string name = "手動";
    for (const SheetPreset& p : sheet_presets())
        if (p.layout == *sheet) name = p.name;
    set_status(state, "面付けを設定しました: " + name);
}

std::string proposed_calibration_file_name(const Document& doc, const std::optional<std::filesystem::path>& current) {
    return proposed_file_name(doc, current, "pdf", "_調整用");
}

void export_calibration_command(AppState& state) {
    ask_save_then(state, pdf_filter(), proposed_calibration_file_name(state.document, state.current_path),
                  [](AppState& s, const std::filesystem::path& target) { export_calibration_to(s, target); });
}

void export_calibration_to(AppState& state, const std::filesystem::path& target) {
    // Without a layout in the document the first preset is used for the sheet; the document itself
    // is not changed.
    const SheetLayout s = state.document.sheet.value_or(sheet_presets()[0].layout);
    auto pdf = calibration_sheet_pdf(s);
    if (!pdf) return set_status(state, "PDF出力エラー: " + pdf.error().text);
    if (auto st = write_file_atomic(target, *pdf); !st) return set_status(state, "PDF出力エラー: " + st.error().text);
    set_status(state, "調整用シートを出力しました: " + path_text(target));
}

const FileFilter& csv_filter() {
    static const FileFilter f{"CSV ファイル", {"csv", "txt", "tsv"}};
    return f;
}

void merge_export_command(AppState& state) {
    auto csv = ask_open_file(state, csv_filter());
    if (!csv) return;
    ask_save_then(state, pdf_filter(), proposed_file_name(state.document, state.current_path, "pdf", "_差し込み"),
                  [csv = *csv](AppState& s, const std::filesystem::path& target) { merge_export_to(s, csv, target); });
}

// Merges the records into one long document, renders it, and with a sheet layout imposes the
// result. An error at any stage is returned instead of a partial PDF.
Result<MergedPdf> build_merged_pdf(const Document& doc, const CsvTable& table) {
    auto merged = merge_records(doc, table);
    if (!merged) return merged.error();
    // With a sheet layout the records fill its cells in order.
    Result<ByteVec> pdf = build_pdf_bytes(merged->doc, font_registry());
    if (pdf && doc.sheet) {
        // Every merged page must fit the sheet before anything is imposed; the first one that does
        // not ends the whole job with its reason.
        for (const Page& p : merged->doc.pages)
            if (auto why = sheet_problem(*doc.sheet, p.w, p.h); !why.empty())
                return make_error(ErrorKind::Unsupported, why);
        pdf = impose_pdf(*pdf, *doc.sheet, plan_records(*doc.sheet, merged->records, merged->pages_per_record));
    }
    // Catches a failure of the rendering as well as of the imposition, since both leave their
    // result in pdf.
    if (!pdf) return pdf.error();
    return MergedPdf{std::move(*pdf), merged->records, std::move(merged->missing)};
}

// Text to append to a status line. The first missing column gets the full message after "。", later
// ones only their names after "、"; with none missing the result is empty and the status is
// unchanged.
std::string merge_missing_text(const std::vector<std::string>& missing) {
    std::string s;
    for (std::size_t i = 0; i < missing.size(); ++i)
        s += (i ? "、" : "。") + (i ? missing[i] : missing_column_message(missing[i]));
    return s;
}

namespace {

// The part of a merge export shared by the CSV file and the ready table. It runs inside the task,
// so it takes no AppState and reports through the step it returns.
ApplyStep merge_export_step(const Document& doc, const CsvTable& table, const std::filesystem::path& target) {
    auto fail = [](const std::string& text) -> ApplyStep {
        return [text](AppState& s) { set_status(s, "差し込み印刷エラー: " + text); };
    };
    auto merged = build_merged_pdf(doc, table);
    if (!merged) return fail(merged.error().text);
    if (auto st = write_file_atomic(target, merged->pdf); !st) return fail(st.error().text);
    const std::string status = "PDFを出力しました: " + path_text(target) + " (" + std::to_string(merged->records) +
                               " 件)" + merge_missing_text(merged->missing);
    return [status](AppState& s) { set_status(s, status); };
}

}  // namespace

void merge_export_to(AppState& state, const std::filesystem::path& csv, const std::filesystem::path& target) {
    if (busy(state)) return;
    auto doc = std::make_shared<const Document>(copy(state.document));
    start_task(state, "差し込み印刷のPDFを書き出し中…", [doc, csv, target]() -> ApplyStep {
        // The CSV is read and parsed inside the task too, so a large file does not hold up the
        // caller.
        auto bytes = read_file(csv);
        if (!bytes) {
            const std::string text = "差し込み印刷エラー: CSVを読み込めませんでした: " + bytes.error().text;
            return [text](AppState& s) { set_status(s, text); };
        }
        auto table = read_csv(*bytes);
        if (!table) {
            const std::string text = "差し込み印刷エラー: " + table.error().text;
            return [text](AppState& s) { set_status(s, text); };
        }
        return merge_export_step(*doc, *table, target);
    });
}

// For a table already in memory: it skips reading and parsing and joins the other export at
// merge_export_step.
void merge_export_table_to(AppState& state, CsvTable table, const std::filesystem::path& target) {
    if (busy(state)) return;
    auto doc = std::make_shared<const Document>(copy(state.document));
    auto rows = std::make_shared<const CsvTable>(std::move(table));
    start_task(state, "差し込み印刷のPDFを書き出し中…",
               [doc, rows, target]() -> ApplyStep { return merge_export_step(*doc, *rows, target); });
}

void merge_print_table(AppState& state, CsvTable table) {
    auto doc = std::make_shared<const Document>(copy(state.document));
    auto rows = std::make_shared<const CsvTable>(std::move(table));
    std::string note = "差し込み " + std::to_string(rows->rows.size()) + " 件";
    if (doc->sheet) note += " ・ 面付け";
    // The preview gets a function that builds the PDF, not the bytes. It owns shared copies of
    // document and table, so it stays valid after this function returns.
    open_print_preview(state, doc->title, note, [doc, rows]() -> Result<ByteVec> {
        auto merged = build_merged_pdf(*doc, *rows);
        if (!merged) return merged.error();
        // A member of a local is not moved by a plain return, so the move is written out to avoid
        // copying the PDF.
        return std::move(merged->pdf);
    });
}

void print_to(AppState& state, const PrintChoice& choice) {
    if (busy(state)) return;
    auto doc = std::make_shared<const Document>(copy(state.document));
    start_task(state, "印刷中…", [doc, choice]() -> ApplyStep {
        PrintRequest req;
        req.printer = choice.printer;
        req.copies = choice.copies;
        req.first_page = choice.first_page;
        req.last_page = choice.last_page;
        req.title = doc->title;
        req.settings = choice.settings;
        // A document with a sheet prints its sheets, as the command line does.
        std::vector<PageSize> sizes;
        Result<ByteVec> pdf = doc->sheet ? build_sheet_pdf_bytes(*doc, *doc->sheet, font_registry())
                                         : build_pdf_bytes(*doc, font_registry());
        // The sheet's paper is in millimetres and is turned into points at 72 per 25.4 mm: a width
        // of 210 becomes about 595.3. Page sizes are passed on as they are.
        if (doc->sheet)
            sizes.assign(doc->pages.size(), PageSize{doc->sheet->paper_w * 72 / 25.4f, doc->sheet->paper_h * 72 / 25.4f});
        else
            for (const Page& p : doc->pages) sizes.push_back({p.w, p.h});
        std::string status;
        // A PDF that could not be built never reaches the printer; its error is reported in the
        // same form as a failed job.
        if (!pdf) {
            status = "印刷エラー: " + pdf.error().text;
        } else if (auto job = print_pdf(*pdf, sizes, req); !job) {
            status = "印刷エラー: " + job.error().text;
        } else {
            status = "印刷しました: " + job->printer + " (ジョブ " + std::to_string(job->job_id) + ")";
        }
        return [status](AppState& s) { set_status(s, status); };
    });
}

// Prints a PDF that already exists, so nothing is rendered here. The caller's sizes must describe
// the pages of these bytes, not those of the current document.
void print_pdf_bytes(AppState& state, SharedBytes pdf, std::vector<PageSize> sizes, std::string title,
                     const PrintChoice& choice) {
    if (busy(state)) return;
    start_task(state, "印刷中…", [pdf, sizes, title, choice]() -> ApplyStep {
        PrintRequest req;
        req.printer = choice.printer;
        req.copies = choice.copies;
        req.first_page = choice.first_page;
        req.last_page = choice.last_page;
        req.title = title;
        req.settings = choice.settings;
        auto job = print_pdf(*pdf, sizes, req);
        const std::string status = job ? "印刷しました: " + job->printer + " (ジョブ " + std::to_string(job->job_id) + ")"
                                       : "印刷エラー: " + job.error().text;
        return [status](AppState& s) { set_status(s, status); };
    });
}

void print_command(AppState& state) {
    if (busy(state)) return;
    // The preview comes first; its "印刷する..." opens the system's dialog.
    auto doc = std::make_shared<const Document>(copy(state.document));
    // Stays empty for a document without a sheet layout.
    std::string note;
    if (doc->sheet) {
        note = "面付け: 手動";
        for (const SheetPreset& p : sheet_presets())
            if (p.layout == *doc->sheet) note = std::string("面付け: ") + p.name;
    }
    open_print_preview(state, doc->title, note, [doc]() -> Result<ByteVec> {
        // The same choice between sheets and plain pages as in print_to; keep the two alike, or
        // the preview shows something other than what that function prints.
        return doc->sheet ? build_sheet_pdf_bytes(*doc, *doc->sheet, font_registry())
                          : build_pdf_bytes(*doc, font_registry());
    });
}


}  // namespace hm
