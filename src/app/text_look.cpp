/*
 * Carries a text box's formatting to other objects through state.format_clip. Copying fills that
 * slot from the one selected text box; pasting leaves it filled, so one copy serves many pastes. A
 * paste goes onto the whole selection as one history step: text boxes take the full look, shapes
 * only its fill and stroke.
 */
#include "app/text_look.h"

#include "app/history.h"
#include "app/state.h"

namespace hm {

TextLook look_of(const TextBox& t) {
    return TextLook{t.font, t.size, t.color, t.weight, t.halign, t.valign, t.line_gap, t.padding, t.fill, t.stroke};
}

void apply_look(TextBox& t, const TextLook& look) {
    t.font = look.font;
    t.size = look.size;
    t.color = look.color;
    t.weight = look.weight;
    t.halign = look.halign;
    t.valign = look.valign;
    t.line_gap = look.line_gap;
    t.padding = look.padding;
    t.fill = look.fill;
    t.stroke = look.stroke;
}

const Obj* format_source(const AppState& state) {
    const Page* page = current_page(state);
    if (!page || state.selection.size() != 1) return nullptr;
    const auto at = find_object(*page, state.selection[0]);
    if (!at || !std::holds_alternative<TextBox>(page->objs[*at].kind)) return nullptr;
    return &page->objs[*at];
}

void copy_format(AppState& state) {
    const Obj* o = format_source(state);
    if (!o) return;
    state.format_clip = look_of(std::get<TextBox>(o->kind));
    set_status(state, "書式をコピーしました。貼り付ける先を選んで「書式の貼り付け」を押してください。");
}

void paste_format(AppState& state) {
    if (!state.format_clip) return;
    // Closes an edit still open before the snapshot is taken, so that the step recorded below
    // holds the paste alone.
    end_edit(state);
    Document before = state.document;
    for (Obj* o : selected_objects(state)) {
        if (auto* t = std::get_if<TextBox>(&o->kind)) {
            apply_look(*t, *state.format_clip);
        } else if (auto* s = std::get_if<Shape>(&o->kind)) {
            s->fill = state.format_clip->fill;
            s->stroke = state.format_clip->stroke;
        }
    }
    // Objects that already have this look leave no step and no unsaved mark. Compared here because
    // `before` is moved away next.
    if (state.document.pages == before.pages) return;
    record_if_changed(state, std::move(before));
    mark_changed(state);
    state.last_text_look = state.format_clip;
    set_status(state, "書式を貼り付けました。");
}

}  // namespace hm
