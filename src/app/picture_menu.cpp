// The menu of "画像として書き出し...": a resolution or an SNS size, and
// transparent paper for PNG; the choice goes to the save dialog.
#include <imgui.h>

#include "app/commands.h"
#include "raster_export/raster_export.h"

namespace hm {

void show_picture_export_menu(AppState& state) {
    // The ribbon lays its rows out more than once a frame; the menu is drawn once.
    int& drawn = *ImGui::GetStateStorage()->GetIntRef(ImGui::GetID("##picture_export_frame"), -1);
    if (drawn == ImGui::GetFrameCount()) return;
    if (!ImGui::BeginPopup("##picture_export")) return;
    drawn = ImGui::GetFrameCount();
    // Kept by ImGui with the popup, not in the document or the state.
    bool& transparent = *ImGui::GetStateStorage()->GetBoolRef(ImGui::GetID("##transparent"), false);
    std::optional<RasterOptions> chosen;
    for (int dpi : {72, 150, 300, 600}) {
        const std::string label = std::to_string(dpi) + " dpi";
        if (ImGui::MenuItem(label.c_str())) {
            chosen = RasterOptions{};
            chosen->dpi = dpi;
        }
    }
    ImGui::Separator();
    for (const RasterPreset& p : raster_presets())
        if (ImGui::MenuItem(p.name)) {
            chosen = RasterOptions{};
            chosen->fit_w = p.w;
            chosen->fit_h = p.h;
        }
    ImGui::Separator();
    ImGui::MenuItem("白い背景を透明に (PNG)", nullptr, &transparent);
    ImGui::EndPopup();
    if (chosen) {
        chosen->transparent = transparent;
        export_picture_command(state, *chosen);
    }
}

}  // namespace hm
