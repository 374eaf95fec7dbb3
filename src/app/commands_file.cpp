// File commands: new, open, save, save as, PDF export (plain and for print),
// opening a PDF to write over it, and templates. Reading, writing and exporting run in the
// background so the window keeps drawing; a failure leaves the document,
// its history, the path and the changed mark as they were.
#include "app/commands.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/history.h"
#include "base/ascii.h"
#include "base/paths.h"
#include "model/package.h"
#include "fonts/fonts.h"
#include "pdf_export/pdf_export.h"
#include "color/color.h"
#include "pdf_export/icc_profiles.h"
#include "pdf_export/preflight_x1a.h"
#include "pdf_export/print.h"
#include "pdf_export/x1a.h"
#include "pdf_render/pdf_render.h"
#include "platform/files.h"
#include "templates/templates.h"

namespace hm {

// Each filter is built at the first call and lives until the program ends, so the reference may be
// kept. The order of the extensions matters: with_extension adds the first one.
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

std::string proposed_file_name(const Document& doc, const std::optional<std::filesystem::path>& current,
                               const std::string& ext, const std::string& suffix) {
    // An open file's name wins over the title, without its last extension: "flyer.hmly" gives
    // "flyer".
    std::string base = current ? path_text(current->stem()) : doc.title;
    // A title may hold what a file name cannot.
    for (char& c : base)
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            c = '_';
    // Tested before the suffix is added, so an empty title gives "無題_印刷用.pdf" for the print file,
    // not a name made of the suffix alone.
    if (base.empty() || base == "." || base == "..") base = "無題";
    return base + suffix + "." + ext;
}

// Returns chosen itself, unchanged, when nothing is added; ask_save_then compares the two paths to
// learn whether the name differs from the one the dialog saw.
std::filesystem::path with_extension(const std::filesystem::path& chosen, const FileFilter& filter) {
    if (filter.extensions.empty()) return chosen;
    std::string name = path_text(chosen.filename());
    if (name.empty()) return chosen;
    const std::string lower = ascii_lower(name);
    for (const std::string& ext : filter.extensions) {
        const std::string tail = "." + ascii_lower(ext);
        // "A.PDF" counts as having its extension, while "report.v2" becomes "report.v2.pdf". The
        // strict > demands something before the dot, so a bare ".pdf" becomes ".pdf.pdf".
        if (lower.size() > tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0)
            return chosen;
    }
    // "夏祭り." is meant as "夏祭り".
    while (!name.empty() && name.back() == '.') name.pop_back();
    // A name of dots only has nothing left to extend and goes back as it was typed.
    if (name.empty()) return chosen;
    return chosen.parent_path() / path_from_utf8(name + "." + filter.extensions.front());
}

void forget_input_after_dialog() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    // Without an ImGui context there is no input to forget, so the commands also run where no
    // window exists.
    if (!ctx) return;
    // Queued for the next frame: the keys and clicks that arrived meanwhile.
    ctx->InputEventsQueue.resize(0);
    ImGuiIO& io = ImGui::GetIO();
    // Emptying the queue is not enough: a key or button pressed before the dialog may have been
    // released inside it, and ImGui would go on believing it is held.
    io.ClearInputKeys();
    io.ClearInputMouse();
}

std::optional<std::filesystem::path> ask_open_file(AppState& state, const FileFilter& filter) {
    // A missing dialog or a running task looks to the caller just like a cancelled dialog.
    if (!state.dialogs.open || busy(state)) return std::nullopt;
    std::optional<std::filesystem::path> chosen = state.dialogs.open(filter);
    forget_input_after_dialog();
    return chosen;
}

namespace {

void ask(AppState& state, std::string title, std::string text,
         std::vector<std::pair<std::string, ApplyStep>> answers) {
    // There is room for one question only, so a new one replaces any still waiting. An answer
    // whose step is null just closes it.
    state.question = Question{std::move(title), std::move(text), std::move(answers)};
}

}  // namespace

// The chosen name with its extension; when adding it named a file that is
// already there, the dialog never asked about that one, so we do.
void ask_save_then(AppState& state, const FileFilter& filter, const std::string& proposed,
                   std::function<void(AppState&, const std::filesystem::path&)> then) {
    if (!state.dialogs.save || busy(state)) return;
    // Next to the open file, where there is one.
    std::optional<std::filesystem::path> chosen =
        state.current_path && state.dialogs.save_in
            ? state.dialogs.save_in(filter, proposed, state.current_path->parent_path())
            : state.dialogs.save(filter, proposed);
    forget_input_after_dialog();
    if (!chosen) return;
    const std::filesystem::path target = with_extension(*chosen, filter);
    std::error_code ec;
    // Typing "flyer" where "flyer.pdf" exists leads here. The error_code overload does not throw;
    // a lookup that fails counts as no such file, and the command goes on.
    if (target != *chosen && std::filesystem::exists(target, ec)) {
        // The answer comes in a later frame, when this call has long returned, so the step holds
        // its own copies of target and then.
        ask(state, "上書きの確認", "「" + path_text(target.filename()) + "」は既にあります。上書きしますか？",
            {{"上書き", [target, then](AppState& s) { then(s, target); }}, {"キャンセル", nullptr}});
        return;
    }
    then(state, target);
}

void answer_question(AppState& state, std::size_t answer) {
    if (!state.question || answer >= state.question->answers.size()) return;
    // The step is moved out and the question cleared before it runs. The step may ask a question
    // of its own, as "名前を付けて保存" can through ask_save_then, and a reset afterwards would wipe that
    // one.
    ApplyStep step = std::move(state.question->answers[answer].second);
    state.question.reset();
    if (step) step(state);
}

void hold_file(AppState& state, const std::optional<std::filesystem::path>& path, std::optional<FileStamp> stamp,
               bool read_only) {
    // Released first in every case, so a document without a file holds no lock, and after a save
    // the lock can be taken anew on the same path.
    state.file_lock.release();
    state.file_stamp = path ? stamp : std::nullopt;
    state.read_only = path && read_only;
    // The result is dropped on purpose: with "このまま開く" another window may still hold the file, and
    // the document opens all the same, just without a lock.
    if (path && !read_only) (void)try_lock_file(*path, state.file_lock);
    if (path) note_recent(state, *path);
}

void new_document_command(AppState& state) {
    replace_document(state, new_document(), std::nullopt, "新規ドキュメントを作成しました。");
    // With no path this gives up the previous file's lock and clears its stamp and the read-only
    // flag.
    hold_file(state, std::nullopt);
}

void open_package_command(AppState& state) {
    if (auto path = ask_open_file(state, package_filter())) open_package_path(state, *path);
}

bool held_by_another_window(const AppState& state, const std::filesystem::path& path) {
    std::error_code ec;
    // Our own lock, on the file we have open, is not another's.
    if (state.file_lock.held() && state.current_path && std::filesystem::equivalent(path, *state.current_path, ec))
        return false;
    return locked_elsewhere(path);
}

// open may run before this returns or only once the question is answered, so callers must put all
// that follows into it and let it own what it captures.
void ask_if_held_then(AppState& state, const std::filesystem::path& path,
                      std::function<void(AppState&, bool read_only)> open) {
    if (!held_by_another_window(state, path)) {
        open(state, false);
        return;
    }
    ask(state, "ファイルは使用中です",
        "このファイルは別のウィンドウで開かれています:\n" + path_text(path),
        {{"読み取り専用で開く", [open](AppState& s) { open(s, true); }},
         {"このまま開く", [open](AppState& s) { open(s, false); }}});
}

void open_package_path(AppState& state, const std::filesystem::path& path) {
    ask_if_held_then(state, path, [path](AppState& st, bool read_only) {
        // The task works on copies of path and read_only and touches no state; the step it returns
        // makes the changes. A failed load returns a step that only sets the status, which leaves
        // the open document and its lock alone.
        start_task(st, "読み込み中…", [path, read_only]() -> ApplyStep {
            // Noted before reading: a change made while we read is seen at the save.
            const std::optional<FileStamp> stamp = file_stamp(path);
            Result<Document> loaded = load_package(path);
            if (!loaded) {
                std::string text = loaded.error().text;
                return [text](AppState& s) { set_status(s, "開くのに失敗しました: " + text); };
            }
            // Shared so that copying the step does not copy the document. The step moves the
            // document out, so it can run only once.
            auto doc = std::make_shared<Document>(std::move(*loaded));
            return [doc, path, stamp, read_only](AppState& s) {
                replace_document(s, std::move(*doc), path,
                                 (read_only ? "読み取り専用で開きました: " : "開きました: ") + path_text(path));
                hold_file(s, path, stamp, read_only);
            };
        });
    });
}

void save_command(AppState& state) {
    if (busy(state)) return;
    // A read-only document has a path but must not be written there, so it takes the same way as
    // one that was never saved.
    if (!state.current_path || state.read_only) {
        save_as_command(state);
        return;
    }
    const std::filesystem::path path = *state.current_path;
    // Compares the stamp noted at the last open or save with the file as it is now. Equal stamps
    // save without a question.
    if (!changed_on_disk(state.file_stamp, file_stamp(path))) {
        save_to(state, path);
        return;
    }
    ask(state, "ファイルの変更", "ファイルが別の場所で変更されています。上書きしますか？",
        {{"上書き", [path](AppState& s) { save_to(s, path); }},
         {"名前を付けて保存", [](AppState& s) { save_as_command(s); }},
         {"キャンセル", nullptr}});
}

void save_as_command(AppState& state) {
    ask_save_then(state, package_filter(), proposed_file_name(state.document, state.current_path, "hmly"),
                  [](AppState& s, const std::filesystem::path& target) { save_to(s, target); });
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
        // Stamped anew because the save itself changed the file; with the old stamp the next save
        // would take our own write for someone else's.
        const std::optional<FileStamp> stamp = file_stamp(target);
        return [target, stamp](AppState& s) {
            s.current_path = target;
            // The save put a new file at the path: the lock goes onto it.
            hold_file(s, target, stamp);
            // Reached only after a successful write. A failed save keeps both the changed mark and
            // the recovery copy, so the work can still be rescued.
            s.changed = false;
            recovery_discard(s.recovery);
            set_status(s, "保存しました: " + path_text(target));
        };
    });
}

void export_pdf_command(AppState& state) {
    ask_save_then(state, pdf_filter(), proposed_file_name(state.document, state.current_path, "pdf"),
                  [](AppState& s, const std::filesystem::path& target) { export_pdf_to(s, target); });
}

namespace {

// Both PDF exports: a snapshot written in the background, the outcome in the
// status line.
void export_in_background(AppState& state, const std::filesystem::path& target, std::string label,
                          Status (*write)(const Document&, const std::filesystem::path&, ExportNotes*)) {
    if (busy(state)) return;
    // The open package is never replaced by a PDF of itself.
    if (state.current_path) {
        // Checked before the task starts, so a refused target is never opened for writing. A
        // document without a file has no package to protect.
        if (Status same = check_output_not_input(*state.current_path, target); !same) {
            set_status(state, "PDF出力エラー: " + same.error().text);
            return;
        }
    }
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

std::string proposed_print_file_name(const Document& doc, const std::optional<std::filesystem::path>& current) {
    return proposed_file_name(doc, current, "pdf", "_印刷用");
}

namespace {

void check_for_print(AppState& state) {
    // The plain check runs at once and its findings are there on return. For X-1a they arrive
    // later through the task's step, so callers cannot read print_check straight after this call.
    if (!state.print_x1a) {
        state.print_check = preflight_print(state.document, font_registry());
        return;
    }
    auto doc = std::make_shared<const Document>(copy(state.document));
    start_task(state, "印刷前チェック中…", [doc]() -> ApplyStep {
        std::vector<PreflightFinding> findings = preflight_print(*doc, font_registry());
        Result<CmykConverter> converter = make_cmyk_converter(cmyk_output_profile());
        // The X-1a findings follow the ordinary ones, and are added only when the converter could
        // be made.
        if (converter) {
            std::vector<PreflightFinding> more = preflight_x1a(*doc, **converter);
            findings.insert(findings.end(), more.begin(), more.end());
        }
        return [findings](AppState& s) { s.print_check = findings; };
    });
}

}  // namespace

void print_pdf_command(AppState& state) {
    if (busy(state)) return;
    check_for_print(state);
}

void choose_print_format(AppState& state, bool x1a) {
    // Refused while a task runs, so the format cannot change under a check still in progress.
    // Choosing the current format again does not repeat the check.
    if (busy(state) || state.print_x1a == x1a) return;
    state.print_x1a = x1a;
    check_for_print(state);
}

void print_check_accepted(AppState& state) {
    // Dropped before the dialog opens, so cancelling the dialog does not bring the findings back.
    state.print_check.reset();
    ask_save_then(state, pdf_filter(), proposed_print_file_name(state.document, state.current_path),
                  [](AppState& s, const std::filesystem::path& target) { export_print_pdf_to(s, target); });
}

void export_print_pdf_to(AppState& state, const std::filesystem::path& target) {
    // The format is read from the state only now, when the target is known. The X-1a writer takes
    // no notes, so its success message never lists removed parts.
    if (state.print_x1a) {
        export_in_background(state, target, "印刷用PDFを書き出し中…",
                             [](const Document& d, const std::filesystem::path& p, ExportNotes*) {
                                 return export_x1a_pdf(d, p, font_registry());
                             });
        return;
    }
    export_in_background(state, target, "印刷用PDFを書き出し中…",
                         [](const Document& d, const std::filesystem::path& p, ExportNotes* n) {
                             return export_print_pdf(d, p, font_registry(), {}, n);
                         });
}

void open_pdf_to_write_over_command(AppState& state) {
    if (auto path = ask_open_file(state, pdf_filter())) open_pdf_to_write_over(state, *path);
}

void open_pdf_to_write_over(AppState& state, const std::filesystem::path& path) {
    start_task(state, "読み込み中…", [path]() -> ApplyStep {
        Result<ByteVec> bytes = read_file(path, MAX_PACKAGE_ENTRY);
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
            // The document gets no path although it came from a file: the PDF is only its
            // background, and the first save asks for a name instead of writing a package over it.
            replace_document(s, std::move(*doc), std::nullopt,
                             "PDFを読み込みました。この上から自由に文字や図形を書き足せます: " + path_text(path));
            hold_file(s, std::nullopt);
        };
    });
}

void choose_template(AppState& state, int index) {
    // The index selects both the template and its catalogue name. One out of range changes nothing
    // and leaves the picker as it is.
    if (index < 0 || index >= TEMPLATE_COUNT) return;
    replace_document(state, make_template(index), std::nullopt,
                     std::string(template_catalogue()[static_cast<std::size_t>(index)].name) +
                         " テンプレートを作成しました！");
    hold_file(state, std::nullopt);
    state.show_template_picker = false;
}

}  // namespace hm
