// File commands: new, open, save, save as, PDF export (plain and for print),
// opening a PDF to write over it, and templates. Reading, writing and exporting run in the
// background so the window keeps drawing; a failure leaves the document,
// its history, the path and the changed mark as they were.
#include "app/commands.h"

#include "app/history.h"
#include "base/paths.h"
#include "model/package.h"
#include "fonts/fonts.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/print.h"
#include "pdf_render/pdf_render.h"
#include "platform/files.h"
#include "templates/templates.h"

namespace hm {

const FileFilter& package_filter() {
    static const FileFilter f{"Hanamori Layout 文書", {"hmly"}};
    return f;
}
const FileFilter& pdf_filter() {
    static const FileFilter f{"PDF ドキュメント", {"pdf"}};
    return f;
}
const FileFilter& picture_filter() {
    static const FileFilter f{"画像ファイル", {"png", "jpg", "jpeg", "bmp", "gif"}};
    return f;
}
const FileFilter& publisher_filter() {
    static const FileFilter f{"Microsoft Publisher 文書", {"pub"}};
    return f;
}

std::string proposed_file_name(const Document& doc, const std::string& ext) {
    return doc.title + "." + ext;
}

namespace {

std::optional<std::filesystem::path> ask_open(AppState& state, const FileFilter& filter) {
    if (!state.dialogs.open || busy(state)) return std::nullopt;
    return state.dialogs.open(filter);
}

std::optional<std::filesystem::path> ask_save(AppState& state, const FileFilter& filter,
                                              const std::string& proposed) {
    if (!state.dialogs.save || busy(state)) return std::nullopt;
    return state.dialogs.save(filter, proposed);
}

}  // namespace

void new_document_command(AppState& state) {
    replace_document(state, new_document(), std::nullopt, "新規ドキュメントを作成しました。");
}

void open_package_command(AppState& state) {
    if (auto path = ask_open(state, package_filter())) open_package_path(state, *path);
}

void open_package_path(AppState& state, const std::filesystem::path& path) {
    start_task(state, "読み込み中…", [path]() -> ApplyStep {
        Result<Document> loaded = load_package(path);
        if (!loaded) {
            std::string text = loaded.error().text;
            return [text](AppState& s) { set_status(s, "開くのに失敗しました: " + text); };
        }
        auto doc = std::make_shared<Document>(std::move(*loaded));
        return [doc, path](AppState& s) {
            replace_document(s, std::move(*doc), path, "開きました: " + path_text(path));
        };
    });
}

void save_command(AppState& state) {
    if (busy(state)) return;
    if (state.current_path) {
        save_to(state, *state.current_path);
        return;
    }
    save_as_command(state);
}

void save_as_command(AppState& state) {
    if (auto target = ask_save(state, package_filter(), proposed_file_name(state.document, "hmly")))
        save_to(state, *target);
}

void save_to(AppState& state, const std::filesystem::path& target) {
    if (busy(state)) return;
    // A snapshot: nothing can change the document while the task runs, and
    // the snapshot shares the picture bytes.
    auto doc = std::make_shared<const Document>(copy(state.document));
    start_task(state, "保存中…", [doc, target]() -> ApplyStep {
        Status st = save_package(*doc, target);
        if (!st) {
            std::string text = st.error().text;
            return [text](AppState& s) { set_status(s, "保存失敗: " + text); };
        }
        return [target](AppState& s) {
            s.current_path = target;
            s.changed = false;
            recovery_discard(s.recovery);
            set_status(s, "保存しました: " + path_text(target));
        };
    });
}

void export_pdf_command(AppState& state) {
    if (auto target = ask_save(state, pdf_filter(), proposed_file_name(state.document, "pdf")))
        export_pdf_to(state, *target);
}

namespace {

// Both PDF exports: a snapshot written in the background, the outcome in the
// status line.
void export_in_background(AppState& state, const std::filesystem::path& target, std::string label,
                          Status (*write)(const Document&, const std::filesystem::path&, ExportNotes*)) {
    if (busy(state)) return;
    auto doc = std::make_shared<const Document>(copy(state.document));
    start_task(state, std::move(label), [doc, target, write]() -> ApplyStep {
        ExportNotes notes;
        Status st = write(*doc, target, &notes);
        std::string status = st ? "PDFを出力しました: " + path_text(target) : "PDF出力エラー: " + st.error().text;
        // What was left out of the base PDF is said with the success.
        if (st && !notes.removed.empty()) status += " " + removed_message(notes);
        return [status](AppState& s) { set_status(s, status); };
    });
}

}  // namespace

void export_pdf_to(AppState& state, const std::filesystem::path& target) {
    export_in_background(state, target, "PDFを書き出し中…",
                         [](const Document& d, const std::filesystem::path& p, ExportNotes* n) {
                             return export_pdf(d, p, font_registry(), n);
                         });
}

std::string proposed_print_file_name(const Document& doc) { return doc.title + "_印刷用.pdf"; }

void print_pdf_command(AppState& state) {
    if (busy(state)) return;
    state.print_check = preflight_print(state.document, font_registry());
}

void print_check_accepted(AppState& state) {
    state.print_check.reset();
    if (auto target = ask_save(state, pdf_filter(), proposed_print_file_name(state.document)))
        export_print_pdf_to(state, *target);
}

void export_print_pdf_to(AppState& state, const std::filesystem::path& target) {
    export_in_background(state, target, "印刷用PDFを書き出し中…",
                         [](const Document& d, const std::filesystem::path& p, ExportNotes* n) {
                             return export_print_pdf(d, p, font_registry(), {}, n);
                         });
}

void open_pdf_to_write_over_command(AppState& state) {
    if (auto path = ask_open(state, pdf_filter())) open_pdf_to_write_over(state, *path);
}

void open_pdf_to_write_over(AppState& state, const std::filesystem::path& path) {
    start_task(state, "読み込み中…", [path]() -> ApplyStep {
        Result<ByteVec> bytes = read_file(path);
        if (!bytes) {
            std::string text = bytes.error().text;
            return [text](AppState& s) { set_status(s, "PDFを開けませんでした: " + text); };
        }
        Result<Document> opened = open_pdf_for_overlay(path, share_bytes(std::move(*bytes)), OverlayOpen::OpenCommand);
        if (!opened) {
            std::string text = opened.error().text;
            return [text](AppState& s) { set_status(s, "PDFを開けませんでした: " + text); };
        }
        auto doc = std::make_shared<Document>(std::move(*opened));
        return [doc, path](AppState& s) {
            replace_document(s, std::move(*doc), std::nullopt,
                             "PDFを読み込みました。この上から自由に文字や図形を書き足せます: " + path_text(path));
        };
    });
}

void choose_template(AppState& state, int index) {
    if (index < 0 || index >= TEMPLATE_COUNT) return;
    replace_document(state, make_template(index), std::nullopt,
                     std::string(template_catalogue()[static_cast<std::size_t>(index)].name) +
                         " テンプレートを作成しました！");
    state.show_template_picker = false;
}

}  // namespace hm
