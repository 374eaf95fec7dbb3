// The Publisher import command and the file named on the command line.
#include "app/commands.h"

#include "base/ascii.h"
#include "base/paths.h"
#include "model/package.h"
#include "pdf_render/pdf_render.h"
#include "platform/files.h"
#include "pub_import/pub_import.h"

namespace hm {

// Brings a Publisher file in as the current document, and opens the file the program was started
// with. The menu commands only ask for a path; import_with then runs the chosen importer as a
// task, whose returned ApplyStep puts the result or the failure into the state. open_startup_file
// picks its loader by lower-cased extension and assigns s.document itself, where an import goes
// through replace_document. Task bodies capture paths by value and touch AppState only in the step
// they return.
void import_publisher_command(AppState& state) {
    if (auto path = ask_open_file(state, publisher_filter())) import_publisher_path(state, *path);
}

namespace {

using Importer = Result<ImportResult> (*)(const std::filesystem::path&);

// The importer is a plain function pointer, so both import kinds share one task body and differ
// only in label and function.
void import_with(AppState& state, const std::filesystem::path& path, const char* label, Importer importer) {
    start_task(state, label, [path, importer]() -> ApplyStep {
        Result<ImportResult> imported = importer(path);
        if (!imported) {
            std::string text = import_failure_text(imported.error());
            return [text](AppState& s) { set_status(s, "Publisherファイルのインポートに失敗しました: " + text); };
        }
        // The shared pointer lets the returned step be copied without copying the document. The
        // step moves the document out, so it is good for one run.
        auto result = std::make_shared<ImportResult>(std::move(*imported));
        return [result, path](AppState& s) {
            replace_document(s, std::move(result->doc), std::nullopt, path_text(path) + ": " + result->message);
            hold_file(s, std::nullopt);
        };
    });
    // state.task may be empty after start_task, hence the test before the flag is set.
    if (state.task) state.task->cancel_at_close = true;
}

}  // namespace

void import_publisher_path(AppState& state, const std::filesystem::path& path) {
    // The conversion takes seconds: the window keeps drawing meanwhile.
    import_with(state, path, "変換中…", &import_publisher);
}

void import_publisher_editable_command(AppState& state) {
    if (auto path = ask_open_file(state, publisher_filter())) import_publisher_editable_path(state, *path);
}

void import_publisher_editable_path(AppState& state, const std::filesystem::path& path) {
    import_with(state, path, "読み込み中…", &import_publisher_editable);
}

// The extension without its dot, in lower case: "Flyer.PUB" gives "pub" and "a.b.pdf" gives "pdf".
// A name with no dot, or with its only dot in front such as ".hmly", gives an empty string, which
// open_startup_file refuses as an unknown format.
std::string startup_extension(const std::filesystem::path& path) {
    const std::string name = path_text(path.filename());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return ascii_lower(name.substr(dot + 1));
}

namespace {

// The blank document and the empty history stay; the reason is told twice:
// in the status bar and in a window that waits for "OK".
ApplyStep startup_failed(const std::filesystem::path& path, const std::string& reason) {
    return [path, reason](AppState& s) {
        const std::string head = "開けませんでした: " + path_text(path);
        set_status(s, head + " (" + reason + ")");
        s.message = head + "\n" + reason;
    };
}

}  // namespace

void open_startup_file(AppState& state, const std::filesystem::path& given) {
    // Kept whole: the recovery record and later saves must not depend on the
    // folder the program was started in.
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(given, ec);
    // If no absolute path can be made, the path is used as given, so the load still gets its
    // chance to succeed or report why not.
    if (ec) path = given;
    const std::string ext = startup_extension(path);
    // The document replaces the blank one directly: no history entry.
    if (ext == "hmly") {
        // The task starts inside the callback because read_only is known only there.
        ask_if_held_then(state, path, [path](AppState& st, bool read_only) {
            start_task(st, "読み込み中…", [path, read_only]() -> ApplyStep {
                // Stamped before the read: a write by another program during the load then leaves
                // a stamp older than the file, not one that hides the change.
                const std::optional<FileStamp> stamp = file_stamp(path);
                Result<Document> loaded = load_package(path);
                if (!loaded) return startup_failed(path, loaded.error().text);
                auto doc = std::make_shared<Document>(std::move(*loaded));
                return [doc, path, stamp, read_only](AppState& s) {
                    s.document = std::move(*doc);
                    s.canvas.fit = FitRequest::Page;
                    s.current_path = path;
                    hold_file(s, path, stamp, read_only);
                    set_status(s, (read_only ? "読み取り専用で開きました: " : "開きました: ") + path_text(path));
                };
            });
            if (st.task) st.task->cancel_at_close = true;
        });
        // The callback has set the cancel flag on its own task, so the shared line at the end is
        // skipped.
        return;
    } else if (ext == "pub") {
        start_task(state, "変換中…", [path]() -> ApplyStep {
            Result<ImportResult> imported = import_publisher(path);
            if (!imported) return startup_failed(path, import_failure_text(imported.error()));
            auto result = std::make_shared<ImportResult>(std::move(*imported));
            return [result, path](AppState& s) {
                // Unlike the .hmly branch, current_path is not set: the document came from the
                // .pub but is not tied to it.
                s.document = std::move(result->doc);
                s.canvas.fit = FitRequest::Page;
                set_status(s, path_text(path) + ": " + result->message);
            };
        });
    } else if (ext == "pdf") {
        start_task(state, "読み込み中…", [path]() -> ApplyStep {
            Result<ByteVec> bytes = read_file(path, MAX_PACKAGE_ENTRY);
            if (!bytes) return startup_failed(path, bytes.error().text);
            Result<Document> opened = open_pdf_for_overlay(path, share_bytes(std::move(*bytes)), OverlayOpen::StartUp);
            if (!opened) return startup_failed(path, opened.error().text);
            auto doc = std::make_shared<Document>(std::move(*opened));
            return [doc, path](AppState& s) {
                s.document = std::move(*doc);
                s.canvas.fit = FitRequest::Page;
                set_status(s, "PDF書き足しモードで開きました: " + path_text(path));
            };
        });
    } else {
        // No task is needed here, so the step is built and run at once on the state.
        startup_failed(path, "開ける形式は .hmly、.pdf、.pub です")(state);
        return;
    }
    if (state.task) state.task->cancel_at_close = true;
}

}  // namespace hm
