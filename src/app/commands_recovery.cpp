// The recovery copies offered at start: the commands of the "作業の復元"
// window.
#include "app/commands.h"

namespace hm {

void offer_recovery_copies(AppState& state) { state.recovery_offers = recovery_offers(state.recovery); }

namespace {

// Once the window is answered, the file named on the command line opens.
void recovery_window_done(AppState& state) {
    state.recovery_offers.clear();
    state.recovery_message.clear();
    if (auto path = std::move(state.pending_startup)) {
        state.pending_startup.reset();
        open_startup_file(state, *path);
    }
}

}  // namespace

void restore_recovery_copy(AppState& state, std::size_t index) {
    if (index >= state.recovery_offers.size() || busy(state)) return;
    Result<RestoredCopy> restored = recovery_restore(state.recovery, state.recovery_offers[index]);
    if (!restored) {
        // Left where it is: it can still be discarded.
        state.recovery_offers[index].error = restored.error();
        state.recovery_message = "復元できませんでした: " + restored.error().text;
        return;
    }
    // The other copies stay on disk for the next start: a second restore
    // would replace this one.
    std::string title = restored->title;
    replace_document(state, std::move(restored->document), restored->document_path, "復元しました: " + title);
    state.undo_stack.clear();
    state.redo_stack.clear();
    mark_changed(state);
    // A start-up file would replace the restored work: it is not opened.
    state.pending_startup.reset();
    recovery_window_done(state);
}

void discard_recovery_copy(AppState& state, std::size_t index) {
    if (index >= state.recovery_offers.size()) return;
    Status st = recovery_remove(state.recovery_offers[index]);
    if (!st) {
        state.recovery_message = "破棄できませんでした: " + st.error().text;
        return;
    }
    state.recovery_offers.erase(state.recovery_offers.begin() + static_cast<std::ptrdiff_t>(index));
    if (state.recovery_offers.empty()) recovery_window_done(state);
}

void postpone_recovery(AppState& state) { recovery_window_done(state); }

}  // namespace hm
