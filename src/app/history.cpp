#include "app/history.h"

namespace hm {

namespace {

void record(AppState& state, Document before) {
    if (state.undo_stack.size() >= HISTORY_LIMIT)
        state.undo_stack.erase(state.undo_stack.begin(),
                               state.undo_stack.begin() + (state.undo_stack.size() - HISTORY_LIMIT + 1));
    state.undo_stack.push_back(std::move(before));
    state.redo_stack.clear();
    mark_changed(state);
}

}  // namespace

void push_undo(AppState& state) {
    end_edit(state);
    // Every recording command changes the document right after this.
    record(state, copy(state.document));
}

void record_if_changed(AppState& state, Document before) {
    // Buffers are compared by identity first: a shared picture costs nothing.
    if (!same_content(before, state.document)) record(state, std::move(before));
}

void begin_edit(AppState& state, unsigned owner) {
    if (state.edit_before && state.edit_owner != owner) end_edit(state);
    if (!state.edit_before) state.edit_before = copy(state.document);
    state.edit_owner = owner;
    state.edit_kept = true;
}

void keep_edit(AppState& state) {
    if (state.edit_before) state.edit_kept = true;
}

void end_idle_edit(AppState& state) {
    if (state.edit_before && !state.edit_kept) end_edit(state);
    state.edit_kept = false;
}

void end_edit(AppState& state) {
    if (!state.edit_before) return;
    Document before = std::move(*state.edit_before);
    state.edit_before.reset();
    state.edit_kept = false;
    state.edit_owner = 0;
    record_if_changed(state, std::move(before));
}

namespace {

// Moves the newest copy of `from` into the document and the document onto `to`.
bool swap_newest(AppState& state, std::vector<Document>& from, std::vector<Document>& to) {
    // Text edited on the canvas: its session becomes a step first, and ends.
    state.canvas.edit = TextEdit{};
    end_edit(state);
    if (from.empty()) return false;
    Document restored = std::move(from.back());
    from.pop_back();
    to.push_back(std::move(state.document));
    state.document = std::move(restored);
    const std::size_t count = state.document.pages.size();
    if (state.current_page >= count) state.current_page = count == 0 ? 0 : count - 1;
    // Objects the restored page lacks are no longer selected, so the panel
    // and the buttons that act on the selection agree.
    const Page* page = current_page(state);
    std::erase_if(state.selection, [&](std::uint64_t id) { return !page || !find_nested(*page, id); });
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
