/*
 * Works on the one AppState: swaps its document, finds the page and objects in use, and runs slow
 * work off the frame loop. A task's work is not handed the state; it returns a step, which changes
 * the state on the thread that calls poll_task or finish_task. Failures inside the work come back
 * the same way, as a step that writes the status line. mark_changed tells the recovery session of
 * an edit, and recovery_tick gives that session its turn.
 */
#include "app/state.h"

#include <chrono>
#include <exception>

#include "app/history.h"
#include "base/paths.h"

namespace hm {

void set_status(AppState& state, std::string text) { state.status = std::move(text); }

void recovery_tick(AppState& state) {
    recovery_frame(state.recovery, std::chrono::steady_clock::now(), state.document, state.current_path);
    if (std::optional<Error> failed = recovery_new_failure(state.recovery))
        set_status(state, "復元用のコピーを保存できませんでした: " + failed->text);
}

void mark_changed(AppState& state) {
    state.changed = true;
    recovery_note_change(state.recovery, std::chrono::steady_clock::now());
}

// The order matters: the recovery session and the history need the outgoing document, so both run
// before the move overwrites it, and recovery_after_replace runs once the new document, its path
// and the cleared mark are in place.
void replace_document(AppState& state, Document doc, std::optional<std::filesystem::path> path,
                      std::string status) {
    // The outgoing work stays recoverable until the new document is changed.
    recovery_before_replace(state.recovery, state.document, state.current_path);
    push_undo(state);
    state.document = std::move(doc);
    state.current_page = 0;
    state.current_path = std::move(path);
    // A Clip stores this number, so objects copied from the old document can be told from those of
    // the new one.
    ++state.document_serial;
    state.selection.clear();
    state.last_font.clear();
    state.last_text_look.reset();
    clear_textures(state.canvas);
    // A page larger than the canvas opens whole.
    state.canvas.fit = FitRequest::Page;
    state.status = std::move(status);
    // What came in is as it was saved or made; the old work stays in the history.
    state.changed = false;
    recovery_after_replace(state.recovery);
}

Page* current_page(AppState& state) {
    auto& pages = state.document.pages;
    return state.current_page < pages.size() ? &pages[state.current_page] : nullptr;
}

const Page* current_page(const AppState& state) {
    const auto& pages = state.document.pages;
    return state.current_page < pages.size() ? &pages[state.current_page] : nullptr;
}

Obj* selected_object(AppState& state) {
    Page* page = current_page(state);
    if (!page || state.selection.size() != 1) return nullptr;
    // A child chosen inside a group too.
    return find_nested(*page, state.selection[0]);
}

// Looks at the page's top-level objects, so a child selected inside a group is left out, though
// selected_object finds it. The pointers lead into page->objs and hold until that vector changes.
std::vector<Obj*> selected_objects(AppState& state) {
    std::vector<Obj*> out;
    Page* page = current_page(state);
    if (!page) return out;
    for (Obj& o : page->objs)
        if (is_selected(state.selection, o.id)) out.push_back(&o);
    return out;
}

// ---- Background work --------------------------------------------------------

namespace {

// Nothing thrown by the work may reach the frame loop.
ApplyStep run_guarded(const std::function<ApplyStep()>& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return [](AppState& s) { set_status(s, "メモリが不足したため処理を完了できませんでした。"); };
    } catch (const std::exception& e) {
        // Copied because the step runs after this handler has ended, when e no longer exists.
        std::string what = e.what();
        return [what](AppState& s) { set_status(s, "処理中にエラーが発生しました: " + what); };
    }
}

void apply(AppState& state, std::future<ApplyStep>& result) {
    ApplyStep step = result.get();
    if (step) step(state);
}

}  // namespace

void start_task(AppState& state, std::string label, std::function<ApplyStep()> work) {
    // On this path state.task is not set: the step has already been applied on return, and there
    // is nothing to poll.
    if (state.run_tasks_inline) {
        ApplyStep step = run_guarded(work);
        if (step) step(state);
        return;
    }
    BackgroundTask task;
    task.label = std::move(label);
    task.started = std::chrono::steady_clock::now();
    task.result = std::async(std::launch::async, [work = std::move(work)] { return run_guarded(work); });
    state.task = std::move(task);
}

bool busy(const AppState& state) { return state.task.has_value(); }

bool poll_task(AppState& state) {
    if (!state.task) return false;
    // A zero wait asks for the result without holding up the frame.
    if (state.task->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return true;
    // The task leaves the state before its step runs, so a step that starts another task does not
    // have it cleared afterwards.
    BackgroundTask task = std::move(*state.task);
    state.task.reset();
    apply(state, task.result);
    return false;
}

void finish_task(AppState& state) {
    if (!state.task) return;
    BackgroundTask task = std::move(*state.task);
    state.task.reset();
    apply(state, task.result);
}

std::string document_name(const AppState& state) {
    const std::string& title = state.document.title;
    // A new document's placeholder title says less than its file's name.
    const bool placeholder = title.empty() || title == new_document().title;
    // With an empty or placeholder title and a path ending in sale.pdf, the name is "sale"; with
    // no path it falls back to a new document's title.
    if (placeholder && state.current_path && !state.current_path->stem().empty())
        return path_text(state.current_path->stem());
    return title.empty() ? new_document().title : title;
}

std::string window_title(const AppState& state) {
    std::string title = document_name(state) + " - Hanamori Layout - かんたんチラシ作成DTP";
    return state.changed ? "● " + title : title;
}

}  // namespace hm
