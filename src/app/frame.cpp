#include "app/frame.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/commands.h"
#include "app/history.h"
#include "app/text_editing.h"
#include "canvas/canvas.h"
#include "canvas/textures.h"

namespace hm {

void strong_label(const UiFonts& fonts, const char* text) {
    ImGui::PushFont(fonts.bold, 0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
}

void heading_label(const UiFonts& fonts, const char* text) {
    ImGui::PushFont(fonts.bold, fonts.heading_size);
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
}

void row_separator() {
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
}

bool begin_side_panel(const char* id, bool right, float default_width, float top, float bottom) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float height = std::max(0.0f, bottom - top);
    ImGui::SetNextWindowSizeConstraints(ImVec2(96, height), ImVec2(std::max(96.0f, display.x * 0.5f), height));
    ImGui::SetNextWindowSize(ImVec2(default_width, height), ImGuiCond_FirstUseEver);
    ImGuiWindow* existing = ImGui::FindWindowByName(id);
    const float width = existing ? existing->Size.x : default_width;
    ImGui::SetNextWindowPos(ImVec2(right ? display.x - width : 0, top));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    return ImGui::Begin(id, nullptr, flags);
}

void handle_shortcuts(AppState& state) {
    if (busy(state) || state.prompt.stage != PromptStage::None) return;
    ImGuiIO& io = ImGui::GetIO();
    // Undo, redo and save act even while a text field has the keyboard.
    if (io.KeyCtrl) {
        bool history_moved = false;
        if (ImGui::IsKeyPressed(ImGuiKey_Z)) {
            if (io.KeyShift) redo(state);
            else undo(state);
            history_moved = true;
        }
        if (ImGui::IsKeyPressed(ImGuiKey_Y)) {
            redo(state);
            history_moved = true;
        }
        // A field being edited keeps its own copy of the text: let it go, so
        // it shows the restored document instead of writing its copy back.
        if (history_moved) ImGui::ClearActiveID();
        if (ImGui::IsKeyPressed(ImGuiKey_S)) save_command(state);
        if (ImGui::IsKeyPressed(ImGuiKey_0) || ImGui::IsKeyPressed(ImGuiKey_Keypad0)) fit_page(state);
    }
    // Delete and Backspace edit text while a field has the keyboard (as it
    // had in the frame before); otherwise they delete the selected objects.
    // The same for the clipboard keys, select all, Escape and the arrows,
    // and while a text box is edited on the canvas.
    if (io.WantTextInput || editing(state.canvas.edit)) return;
    // Enter edits the one selected text box in place, the caret at its end.
    if (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false)) {
        if (Obj* o = selected_object(state); o && std::holds_alternative<TextBox>(o->kind) && !io.KeyCtrl) {
            start_text_edit(state, o->id, std::get<TextBox>(o->kind).text.size());
            return;
        }
    }
    if (ImGui::IsKeyPressed(ImGuiKey_Delete) || ImGui::IsKeyPressed(ImGuiKey_Backspace)) delete_selected(state);
    if (io.KeyCtrl) {
        if (ImGui::IsKeyPressed(ImGuiKey_C, false)) copy_selection(state);
        if (ImGui::IsKeyPressed(ImGuiKey_X, false)) cut_selection(state);
        if (ImGui::IsKeyPressed(ImGuiKey_V, false)) paste(state);
        if (ImGui::IsKeyPressed(ImGuiKey_D, false)) duplicate_selection(state);
        if (ImGui::IsKeyPressed(ImGuiKey_A, false)) select_all(state);
    }
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) clear_selection(state);
    // Arrows nudge 1 pt, with Shift 10 pt; while one is held the run is one step.
    const float step = io.KeyShift ? 10.0f : 1.0f;
    float dx = 0, dy = 0;
    if (ImGui::IsKeyPressed(ImGuiKey_LeftArrow)) dx -= step;
    if (ImGui::IsKeyPressed(ImGuiKey_RightArrow)) dx += step;
    if (ImGui::IsKeyPressed(ImGuiKey_UpArrow)) dy -= step;
    if (ImGui::IsKeyPressed(ImGuiKey_DownArrow)) dy += step;
    if (dx != 0 || dy != 0) nudge_selection(state, dx, dy);
    for (ImGuiKey k : {ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow, ImGuiKey_DownArrow})
        if (ImGui::IsKeyDown(k)) keep_edit(state);
}

namespace {

// The registry the canvas lays text out with, null until the scan is done.
const FontRegistry* canvas_fonts(AppState& state) {
    const FontRegistry* fonts = font_registry_if_ready();
    if (!fonts && !state.font_scan_started) {
        start_font_registry_scan();
        state.font_scan_started = true;
    }
    return fonts;
}

void show_central_area(AppState& state, float top, float bottom, float left, float right) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(left, top));
    ImGui::SetNextWindowSize(ImVec2(std::max(0.0f, display.x - left - right), std::max(0.0f, bottom - top)));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    if (ImGui::Begin("##canvas_area", nullptr, flags)) {
        const std::uint64_t edited_before = state.canvas.edit.id;
        if (show_canvas(state.document, state.current_page, state.selection, state.canvas, canvas_fonts(state)))
            mark_changed(state);
        // A page drawn without its too large images says so once.
        if (state.canvas.textures) {
            if (const std::size_t skipped = take_skipped_images(*state.canvas.textures))
                set_status(state, skipped_images_warning(skipped));
        }
        // Text editing that the canvas ended (a press outside) is recorded
        // before that press begins a gesture of its own.
        follow_text_edit(state, edited_before);
        // A press on the page is one gesture up to its release; the press
        // itself never moves anything, so the snapshot is still the old page.
        if (state.canvas.pressing) begin_edit(state);
    }
    ImGui::End();
}

}  // namespace

void update_frame(AppState& state, const UiFonts& fonts) {
    poll_task(state);
    // Before the shortcuts: the Enter that starts editing is not typed into it.
    handle_text_edit_keys(state);
    handle_shortcuts(state);
    const float top = show_ribbon(state, fonts);
    const float bottom = show_status_bar(state, top);
    const float left = show_pages_panel(state, fonts, top, bottom);
    const float right = show_properties_panel(state, fonts, top, bottom);
    show_central_area(state, top, bottom, left, right);
    if (state.show_about) show_about(state, fonts);
    if (state.show_template_picker) show_template_picker(state, fonts);
    if (state.qr_prompt.open) show_qr_prompt(state);
    if (state.print_check) show_print_check(state);
    if (!state.recovery_offers.empty()) show_recovery_window(state);
    if (!state.message.empty()) show_message_window(state);
    show_busy_window(state);
    show_save_prompt(state);
    end_idle_edit(state);
}

}  // namespace hm
