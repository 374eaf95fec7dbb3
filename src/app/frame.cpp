#include "app/frame.h"
#include "app/picture_frames.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/commands.h"
#include "app/commands_table.h"
#include "app/page_menu.h"
#include "app/properties.h"
#include "app/history.h"
#include "app/key_taps.h"
#include "app/text_editing.h"
#include "canvas/canvas.h"
#include "canvas/geometry.h"
#include "canvas/textures.h"

namespace hm {

void strong_label(const UiFonts& fonts, const char* text) {
    ImGui::PushFont(fonts.bold, 0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
}

void heading_label(const UiFonts& fonts, const char* text) {
    // Smaller where the panel is too narrow for it, never cut at its edge
    // ("144 個のオブジェクトを選択中").
    float size = fonts.heading_size;
    ImGui::PushFont(fonts.bold, size);
    const float width = ImGui::CalcTextSize(text).x;
    const float room = ImGui::GetContentRegionAvail().x;
    if (width > room && room > 0) {
        ImGui::PopFont();
        // Glyph widths follow the size but for rounding: a little under.
        size = std::max(fonts.size * 0.75f, std::floor(size * room / width * 0.97f));
        ImGui::PushFont(fonts.bold, size);
    }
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
    default_width *= ImGui::GetStyle().FontScaleDpi;  // widths are given at 96 DPI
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

void commit_compositions_before_presses(ImGuiContext* ctx, AppState& state) {
    commit_compositions_before_presses(
        ctx, [&state] { return commit_composition(state.ime, std::chrono::steady_clock::now()); });
}

void handle_field_escape(AppState& state) {
    if (busy(state) || !ImGui::IsKeyPressed(ImGuiKey_Escape, false)) return;
    if (!state.ime.composition.text.empty()) {
        cancel_composition(state.ime, std::chrono::steady_clock::now());
        // Nothing else takes this Escape: the field or the text box stays as it is.
        ImGui::SetKeyOwner(ImGuiKey_Escape, ImHashStr("hm_composition_escape"), ImGuiInputFlags_LockThisFrame);
        return;
    }
    const ImGuiID active = ImGui::GetActiveID();
    // What was typed is in the document already, as the field's text changed.
    if (active != 0 && ImGui::GetInputTextState(active)) {
        ImGui::ClearActiveID();
        ImGui::SetKeyOwner(ImGuiKey_Escape, ImHashStr("hm_field_escape"), ImGuiInputFlags_LockThisFrame);
    }
}

void handle_shortcuts(AppState& state) {
    if (busy(state) || state.prompt.stage != PromptStage::None) return;
    // A modal window is answered first.
    if (state.question || !state.recovery_offers.empty()) return;
    ImGuiIO& io = ImGui::GetIO();
    // Delete and Backspace edit text while a field has the keyboard (as it
    // had in the frame before); otherwise they delete the selected objects.
    // The same for the clipboard keys, select all, Escape and the arrows,
    // and while a text box is edited on the canvas. Undo, redo, save and
    // the view's keys act even then (the table says which).
    const bool text_has_keyboard = io.WantTextInput || editing(state.canvas.edit);
    handle_command_keys(state, text_has_keyboard);
    if (text_has_keyboard) return;
    // Enter edits the one selected text box in place, the caret at its end.
    if (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false)) {
        if (Obj* o = selected_object(state); o && std::holds_alternative<TextBox>(o->kind) && !io.KeyCtrl) {
            start_text_edit(state, o->id, std::get<TextBox>(o->kind).text.size());
            return;
        }
    }
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) step_out(state);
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

// "余白とガイド", from the corner between the rulers: the document's margin
// in mm (a drag or a typed value is one step), locking the guides, and
// removing this page's guides.
void show_ruler_menu(AppState& state) {
    if (state.canvas.ruler_menu) ImGui::OpenPopup("##ruler_menu");
    if (!ImGui::BeginPopup("##ruler_menu")) return;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("余白");
    ImGui::SameLine();
    float mm = state.document.margin / MM_PT;
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 7);
    const bool changed = ImGui::DragFloat("##margin_mm", &mm, 0.5f, 0.0f, MARGIN_MM_MAX, "%.1f mm",
                                          ImGuiSliderFlags_AlwaysClamp);
    if (changed || ImGui::IsItemActive()) {
        const ImGuiID id = ImGui::GetItemID();
        if (!state.edit_before || state.edit_owner != id) begin_edit(state, id);
        keep_edit(state);
    }
    if (changed && std::isfinite(mm)) {
        state.document.margin = std::clamp(mm, 0.0f, MARGIN_MM_MAX) * MM_PT;
        mark_changed(state);
    }
    ImGui::Checkbox("ガイドをロック", &state.canvas.guides_locked);
    Page* page = current_page(state);
    ImGui::BeginDisabled(!page || page->guides.empty());
    if (ImGui::Button("このページのガイドをすべて削除") && page) {
        push_undo(state);
        page->guides.clear();
        mark_changed(state);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    ImGui::EndPopup();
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
        // The page area's corner, inside the rulers (as the last frame laid it out).
        const Vec2 origin = state.canvas.area_origin;
        const ImGuiIO& io = ImGui::GetIO();
        const Vec2 pointer{io.MousePos.x, io.MousePos.y};
        if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !io.KeyCtrl && !io.KeyShift &&
            !editing(state.canvas.edit))
            state.frame_pressed = frame_at(state, origin, pointer);
        // While the merge panel shows a record, the canvas draws its copy.
        Document* record = merge_canvas_document(state);
        const bool moved = show_canvas(record ? *record : state.document, state.current_page, state.selection,
                                       state.canvas, canvas_fonts(state));
        if (record) after_merge_canvas(state, moved);
        if (moved) mark_changed(state);
        // A click on a picture frame (a press that did not drag) asks for its picture.
        if (state.frame_pressed && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            const std::uint64_t id = *state.frame_pressed;
            state.frame_pressed.reset();
            if (io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < 16 && frame_at(state, origin, pointer) == id)
                fill_frame_command(state, id);
        }
        if (!state.eyedropper.active && !state.canvas.pressing && ImGui::IsWindowHovered() &&
            frame_at(state, origin, pointer))
            ImGui::SetTooltip("クリックして画像を選ぶ (画像ファイルのドロップでも入ります)");
        for (auto& [path, at] : std::exchange(state.dropped_files, {})) drop_picture_file(state, origin, at, path);
        show_eyedropper(state, origin);
        // A page drawn without its too large images says so once.
        if (state.canvas.textures) {
            if (const std::size_t skipped = take_skipped_images(*state.canvas.textures))
                set_status(state, skipped_images_warning(skipped));
        }
        show_ruler_menu(state);
        // Text editing that the canvas ended (a press outside) is recorded
        // before that press begins a gesture of its own.
        follow_text_edit(state, edited_before);
        // A press on the page is one gesture up to its release; the press
        // itself never moves anything, so the snapshot is still the old page.
        if (state.canvas.pressing) begin_edit(state);
        // A right click on the canvas opens the page's menu; over an open
        // menu too, which then moves there.
        // Not on the rulers or scrollbars around it.
        const ImVec2 p = ImGui::GetIO().MousePos;
        const Vec2 o = state.canvas.area_origin, size = state.canvas.area_size;
        const bool on_page_area = p.x >= o.x && p.y >= o.y && p.x <= o.x + size.x && p.y <= o.y + size.y;
        if (on_page_area && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) &&
            ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !state.canvas.pressing) {
            // On a ruler guide it takes the guide away instead.
            Page* page = current_page(state);
            if (const auto g = page ? page_guide_at(*page, state.canvas, Vec2{p.x, p.y}) : std::nullopt) {
                push_undo(state);
                page->guides.erase(page->guides.begin() + static_cast<std::ptrdiff_t>(*g));
                mark_changed(state);
                set_status(state, "ガイドを削除しました");
            } else {
                request_page_menu(state, state.canvas.area_origin, Vec2{p.x, p.y});
            }
        }
    }
    ImGui::End();
}

}  // namespace

void update_frame(AppState& state, const UiFonts& fonts) {
    const ImGuiID field_before = ImGui::GetActiveID();
    const std::uint64_t edited_before = state.canvas.edit.id;
    poll_task(state);
    read_number_field_input();
    handle_field_escape(state);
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
    else state.user_templates.listed = false;  // read again when it opens next
    if (state.show_shortcuts) show_shortcuts_window(state);
    show_page_menu(state);
    if (state.qr_prompt.open) show_qr_prompt(state);
    if (state.print_check) show_print_check(state);
    show_merge_panel(state);
    show_print_preview(state);
    if (!state.recovery_offers.empty()) show_recovery_window(state);
    if (!state.message.empty()) show_message_window(state);
    show_question(state);
    show_busy_window(state);
    show_save_prompt(state);
    end_idle_edit(state);
    // A field or text box that let go of the keyboard some other way (a
    // command, a window on top) with a composition open: the composition is
    // cancelled, so it never surfaces in another field.
    if (ImGui::GetActiveID() != field_before || state.canvas.edit.id != edited_before)
        cancel_composition(state.ime, std::chrono::steady_clock::now());
    if (!state.ime.to_type.empty()) {
        ImGui::GetIO().AddInputCharactersUTF8(state.ime.to_type.c_str());
        state.ime.to_type.clear();
    }
}

}  // namespace hm
