// Copy, cut, paste and duplicate. Objects carry their pictures' bytes, so a
// paste into another document brings them along; text boxes also put their
// text on the system clipboard, and another program's text pastes as a text box.
#include "app/clipboard.h"

#include <algorithm>

#include "app/commands.h"
#include "app/history.h"

namespace hm {

namespace {

Clip clip_of_selection(AppState& state) {
    Clip clip;
    clip.document = state.document_serial;
    clip.page = state.current_page;
    for (const Obj* o : selected_objects(state)) {
        clip.objs.push_back(*o);
        if (const auto* p = std::get_if<Picture>(&o->kind))
            if (auto it = state.document.images.find(p->image); it != state.document.images.end())
                clip.images.emplace(p->image, it->second);
    }
    return clip;
}

// Puts the clip's objects on top of the current page, moved by `offset`,
// with fresh ids; pictures keep their key where this document holds the
// very same bytes under it, and are added otherwise.
void paste_clip(AppState& state, const Clip& clip, float offset) {
    if (!current_page(state) || clip.objs.empty()) return;
    push_undo(state);
    std::map<std::string, std::string> keys;
    for (const auto& [key, bytes] : clip.images) {
        auto it = state.document.images.find(key);
        keys[key] = it != state.document.images.end() && it->second == bytes ? key : add_image(state.document, bytes);
    }
    Selection pasted;
    for (Obj o : clip.objs) {
        o.id = allocate_id(state.document);
        o.rect.x += offset;
        o.rect.y += offset;
        if (auto* p = std::get_if<Picture>(&o.kind))
            if (auto k = keys.find(p->image); k != keys.end()) p->image = k->second;
        pasted.push_back(o.id);
        current_page(state)->objs.push_back(std::move(o));
    }
    state.selection = std::move(pasted);
}

void paste_text(AppState& state, const std::string& text) {
    Page* page = current_page(state);
    if (!page) return;
    push_undo(state);
    Obj obj;
    obj.id = allocate_id(state.document);
    TextBox box;
    box.text = text;
    const auto lines = static_cast<float>(std::count(text.begin(), text.end(), '\n') + 1);
    const float h = std::max(50.0f, lines * box.size * box.line_gap + box.padding * 2);
    obj.rect = R{(page->w - 200) / 2, (page->h - h) / 2, 200, h};
    obj.kind = std::move(box);
    page->objs.push_back(std::move(obj));
    state.selection = {page->objs.back().id};
    set_status(state, "テキストを貼り付けました。");
}

}  // namespace

void copy_selection(AppState& state) {
    Clip clip = clip_of_selection(state);
    if (clip.objs.empty()) return;
    std::string text;
    for (const Obj& o : clip.objs)
        if (const auto* t = std::get_if<TextBox>(&o.kind)) text += (text.empty() ? "" : "\n") + t->text;
    if (!text.empty() && state.system_clipboard.set_text) state.system_clipboard.set_text(text);
    if (state.system_clipboard.get_text) clip.system_text = state.system_clipboard.get_text();
    const std::size_t n = clip.objs.size();
    state.clip = std::move(clip);
    set_status(state, std::to_string(n) + " 個のオブジェクトをコピーしました。");
}

void cut_selection(AppState& state) {
    if (selected_objects(state).empty()) return;
    copy_selection(state);
    delete_selected(state);
    set_status(state, "切り取りました。");
}

void paste(AppState& state) {
    if (!current_page(state)) return;
    std::optional<std::string> text;
    if (state.system_clipboard.get_text) text = state.system_clipboard.get_text();
    if (text && !text->empty() && (!state.clip || text != state.clip->system_text)) {
        paste_text(state, *text);
        return;
    }
    if (!state.clip) return;
    Clip& clip = *state.clip;
    const bool same_page = clip.document == state.document_serial && clip.page == state.current_page;
    const float offset = same_page ? 10.0f * static_cast<float>(clip.pastes + 1) : 0.0f;
    paste_clip(state, clip, offset);
    if (same_page) ++clip.pastes;
    set_status(state, "貼り付けました。");
}

void duplicate_selection(AppState& state) {
    const Clip clip = clip_of_selection(state);
    if (clip.objs.empty()) return;
    paste_clip(state, clip, 10.0f);
    set_status(state, "複製しました。");
}

}  // namespace hm
