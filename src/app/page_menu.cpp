/*
 * A right click is handled in two stages that meet in AppState: request_page_menu settles the
 * selection, records the object that was hit and raises a flag, and show_page_menu turns that flag
 * into an ImGui popup and draws it. The choice between object and page entries is made again on
 * each frame from the recorded object and the live selection. Entries take their shortcut and
 * enabled state from the command table and act through run_command.
 */
#include "app/page_menu.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/commands_table.h"
#include "canvas/geometry.h"

namespace hm {

namespace {

constexpr const char* MENU_ID = "##page_menu";

void entry(AppState& state, Cmd id, const char* face = nullptr) {
    const Command& c = command(id);
    const std::string keys = shortcut_text(c);
    // Its own id: the ribbon has buttons of the same face.
    if (ImGui::MenuItem((button_label(c, face) + "##menu").c_str(), keys.empty() ? nullptr : keys.c_str(), false,
                        command_enabled(state, id)))
        run_command(state, id);
}

// std::all_of is true for an empty range, so the empty test keeps "no selection" from counting as
// locked.
bool all_locked(AppState& state) {
    const std::vector<Obj*> objs = selected_objects(state);
    return !objs.empty() &&
           std::all_of(objs.begin(), objs.end(), [](const Obj* o) { return o->lock == LockState::Locked; });
}

bool text_box_selected(AppState& state) {
    for (const Obj* o : selected_objects(state))
        if (std::holds_alternative<TextBox>(o->kind)) return true;
    return false;
}

void object_entries(AppState& state) {
    for (Cmd id : {Cmd::Cut, Cmd::Copy, Cmd::Paste, Cmd::Duplicate, Cmd::Delete}) entry(state, id);
    ImGui::Separator();
    for (Cmd id : {Cmd::BringToFront, Cmd::BringForward, Cmd::SendBackward, Cmd::SendToBack}) entry(state, id);
    ImGui::Separator();
    // Group and Ungroup vanish when they do not apply, while the other entries stay visible but
    // disabled.
    if (command_enabled(state, Cmd::Group)) entry(state, Cmd::Group);
    if (command_enabled(state, Cmd::Ungroup)) entry(state, Cmd::Ungroup);
    // One unlocked object in a mixed selection is enough for the "ロック" face; both faces run the
    // same command.
    if (all_locked(state)) entry(state, Cmd::ToggleLock, "ロックを解除");
    else entry(state, Cmd::ToggleLock, "ロック");
    if (text_box_selected(state)) {
        entry(state, Cmd::CopyFormat);
        entry(state, Cmd::PasteFormat);
    }
    ImGui::Separator();
    entry(state, Cmd::Properties);
}

void page_entries(AppState& state) {
    entry(state, Cmd::Paste);
    entry(state, Cmd::SelectAll);
    ImGui::Separator();
    entry(state, Cmd::PageSettings);
}

}  // namespace

void request_page_menu(AppState& state, Vec2 origin, Vec2 pointer) {
    const Page* page = current_page(state);
    if (!page) return;
    // hit_test needs the canvas's view: with origin (100, 50) and an area of 800 x 600 the centre
    // is (500, 350).
    PageMapping m;
    m.centre = Vec2{origin.x + state.canvas.area_size.x * 0.5f, origin.y + state.canvas.area_size.y * 0.5f};
    m.pan = state.canvas.pan;
    m.page_size = Vec2{page->w, page->h};
    m.zoom = state.canvas.zoom;
    // Reset first, so a click on the empty page does not leave the object of an earlier click
    // behind.
    state.page_menu_object.reset();
    if (const auto at = hit_test(*page, m, pointer)) {
        const std::uint64_t id = page->objs[*at].id;
        // A click on one of several selected keeps them all for the menu.
        if (!is_selected(state.selection, id)) state.selection = {id};
        state.page_menu_object = id;
    } else {
        state.selection.clear();
    }
    // OpenPopup and BeginPopup must see the same ImGui ID stack, so only a flag is set here and
    // show_page_menu makes both calls.
    state.page_menu_requested = true;
}

void show_page_menu(AppState& state) {
    if (state.page_menu_requested) {
        ImGui::OpenPopup(MENU_ID);
        state.page_menu_requested = false;
    }
    // EndPopup may be called only after BeginPopup returned true, hence the early return.
    if (!ImGui::BeginPopup(MENU_ID)) return;
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) ImGui::CloseCurrentPopup();
    // The object may be gone (an undo from a key while the menu is open).
    if (state.page_menu_object && !selected_objects(state).empty()) object_entries(state);
    else page_entries(state);
    ImGui::EndPopup();
}

}  // namespace hm
