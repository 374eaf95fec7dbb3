// The recovery copies offered at start: the commands of the "作業の復元"
// window. The window stands over the start-up file, which opens first.
#include "app/commands.h"

#include "platform/file_lock.h"

namespace hm {

void offer_recovery_copies(AppState& state) { state.recovery_offers = recovery_offers(state.recovery); }

namespace {

void recovery_window_done(AppState& state) {
    state.recovery_offers.clear();
    state.recovery_message.clear();
}

}  // namespace

void restore_recovery_copy(AppState& state, std::size_t index) {
    if (index >= state.recovery_offers.size() || busy(state)) return;
    auto copy = std::make_shared<const RecoveryCopy>(state.recovery_offers[index]);
    // A large copy takes seconds to read: under the busy cover, as opening a file.
    start_task(state, "復元中…", [copy, index]() -> ApplyStep {
        Result<RestoredCopy> restored = load_copy(*copy);
        if (!restored) {
            Error error = restored.error();
            return [error, index](AppState& s) {
                // Left where it is: it can still be discarded.
                if (index < s.recovery_offers.size()) s.recovery_offers[index].error = error;
                s.recovery_message = "復元できませんでした: " + error.text;
            };
        }
        auto done = std::make_shared<RestoredCopy>(std::move(*restored));
        const std::optional<FileStamp> stamp = done->document_path ? file_stamp(*done->document_path) : std::nullopt;
        return [copy, done, stamp](AppState& s) {
            recovery_adopt(s.recovery, *copy, *done);
            // The other copies stay on disk for the next start: a second
            // restore would replace this one.
            const std::string title = done->title;
            const std::optional<std::filesystem::path> path = done->document_path;
            replace_document(s, std::move(done->document), path, "復元しました: " + title);
            hold_file(s, path, stamp);
            s.undo_stack.clear();
            s.redo_stack.clear();
            mark_changed(s);
            recovery_window_done(s);
        };
    });
}

void discard_recovery_copy(AppState& state, std::size_t index) {
    if (index >= state.recovery_offers.size() || busy(state)) return;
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
