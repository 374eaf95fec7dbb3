#include "app/history.h"

namespace hm {

void push_undo(AppState& state) {
    if (state.undo_stack.size() >= HISTORY_LIMIT)
        state.undo_stack.erase(state.undo_stack.begin(),
                               state.undo_stack.begin() + (state.undo_stack.size() - HISTORY_LIMIT + 1));
    state.undo_stack.push_back(copy(state.document));
    state.redo_stack.clear();
    // Every recording command changes the document right after this.
    mark_changed(state);
}

namespace {

// Moves the newest copy of `from` into the document and the document onto `to`.
bool swap_newest(AppState& state, std::vector<Document>& from, std::vector<Document>& to) {
    if (from.empty()) return false;
    Document restored = std::move(from.back());
    from.pop_back();
    to.push_back(std::move(state.document));
    state.document = std::move(restored);
    const std::size_t count = state.document.pages.size();
    if (state.current_page >= count) state.current_page = count == 0 ? 0 : count - 1;
    mark_changed(state);
    return true;
}

}  // namespace

void undo(AppState& state) {
    if (swap_newest(state, state.undo_stack, state.redo_stack)) set_status(state, "元に戻しました。");
}

void redo(AppState& state) {
    if (swap_newest(state, state.redo_stack, state.undo_stack)) set_status(state, "やり直しました。");
}

}  // namespace hm
