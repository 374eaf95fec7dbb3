// The pages panel: one entry per page, and adding and deleting pages.
#include <imgui.h>

#include <string>

#include "app/commands.h"
#include "app/frame.h"

namespace hm {

float show_pages_panel(AppState& state, const UiFonts& fonts, float top, float bottom) {
    float width = 120;
    if (begin_side_panel("##pages", false, 120, top, bottom)) {
        heading_label(fonts, "ページ");
        ImGui::Separator();
        if (ImGui::BeginChild("##pages_list")) {
            // Only the visible entries are laid out: a document may have thousands.
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(state.document.pages.size()));
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    const auto page = static_cast<std::size_t>(i);
                    ImGui::PushID(i);
                    const std::string label = "ページ " + std::to_string(page + 1);
                    if (ImGui::Selectable(label.c_str(), page == state.current_page)) choose_page(state, page);
                    ImGui::PopID();
                }
            }
            ImGui::Separator();
            if (ImGui::Button("➕ ページ追加")) add_page(state);
            if (state.document.pages.size() >= 2 && ImGui::Button("🗑️ ページ削除")) delete_page(state);
        }
        ImGui::EndChild();
        width = ImGui::GetWindowWidth();
    }
    ImGui::End();
    return width;
}

}  // namespace hm
