// The menu of "🗂️ 面付け...": the sheet layout of cards and labels, its start
// cell, trim marks and the printer correction, and the calibration sheet.
// Each field's edit is one history step, as in the properties panel.
#include <imgui.h>

#include "app/commands.h"
#include "app/history.h"
#include "pdf_export/sheets.h"

namespace hm {

namespace {

// One control over a member of the document's sheet: the step's snapshot is
// taken with the old value, once per edit session.
template <class T, class Control>
void sheet_field(AppState& state, T SheetLayout::*member, Control&& control) {
    SheetLayout& s = *state.document.sheet;
    T old = s.*member;
    const bool changed = control(&(s.*member));
    if (changed || ImGui::IsItemActive()) {
        if (!state.edit_before) {
            std::swap(s.*member, old);
            begin_edit(state);
            std::swap(s.*member, old);
        }
        keep_edit(state);
    }
    if (changed) mark_changed(state);
}

}  // namespace

void show_sheet_menu(AppState& state) {
    // The ribbon lays its rows out more than once a frame; the menu is drawn once.
    int& drawn = *ImGui::GetStateStorage()->GetIntRef(ImGui::GetID("##sheet_frame"), -1);
    if (drawn == ImGui::GetFrameCount()) return;
    if (!ImGui::BeginPopup("##sheet")) return;
    drawn = ImGui::GetFrameCount();
    const auto& presets = sheet_presets();
    if (ImGui::MenuItem("面付けなし", nullptr, !state.document.sheet)) set_sheet_layout(state, std::nullopt);
    for (const SheetPreset& p : presets)
        if (ImGui::MenuItem(p.name)) set_sheet_layout(state, p.layout);
    if (state.document.sheet) {
        ImGui::Separator();
        SheetLayout& s = *state.document.sheet;
        ImGui::Text("%g×%g mm、%u×%u 面", s.cell_w, s.cell_h, s.columns, s.rows);
        ImGui::SetNextItemWidth(160);
        const int cells = static_cast<int>(sheet_cell_count(s));
        sheet_field(state, &SheetLayout::start, [&](std::uint32_t* v) {
            int n = static_cast<int>(*v);
            if (!ImGui::SliderInt("開始位置", &n, 1, std::max(1, cells), "%d", ImGuiSliderFlags_AlwaysClamp)) return false;
            *v = static_cast<std::uint32_t>(n);
            return true;
        });
        sheet_field(state, &SheetLayout::trim_marks, [](bool* v) { return ImGui::Checkbox("トンボ", v); });
        ImGui::SetNextItemWidth(160);
        sheet_field(state, &SheetLayout::offset_x, [](float* v) {
            return ImGui::DragFloat("横の位置補正 (mm)", v, 0.05f, -5, 5, "%.2f", ImGuiSliderFlags_AlwaysClamp);
        });
        ImGui::SetNextItemWidth(160);
        sheet_field(state, &SheetLayout::offset_y, [](float* v) {
            return ImGui::DragFloat("縦の位置補正 (mm)", v, 0.05f, -5, 5, "%.2f", ImGuiSliderFlags_AlwaysClamp);
        });
        ImGui::SetNextItemWidth(160);
        sheet_field(state, &SheetLayout::scale, [](float* v) {
            return ImGui::DragFloat("倍率の補正 (%)", v, 0.05f, 98, 102, "%.2f", ImGuiSliderFlags_AlwaysClamp);
        });
        if (ImGui::Button("調整用シートを書き出し...")) {
            ImGui::CloseCurrentPopup();
            export_calibration_command(state);
        }
    }
    ImGui::EndPopup();
}

}  // namespace hm
