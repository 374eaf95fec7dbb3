// The pages panel: one entry per page, and adding and deleting pages. The
// buttons stay below the list whatever its length, and the list follows the
// current page when it changes.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/commands.h"
#include "app/frame.h"

namespace hm {

namespace {

constexpr const char* ADD_PAGE = "➕ ページ追加";
constexpr const char* DELETE_PAGE = "🗑️ ページ削除";

float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

}  // namespace

float pages_panel_width() {
    // Wide enough that neither button is ever cut, with a little air.
    const float buttons = std::max(button_width(ADD_PAGE), button_width(DELETE_PAGE));
    return std::max(120.0f, buttons + ImGui::GetStyle().WindowPadding.x * 2 + 8);
}

float show_pages_panel(AppState& state, const UiFonts& fonts, float top, float bottom) {
    float width = pages_panel_width();
    if (begin_side_panel("##pages", false, width, top, bottom)) {
        heading_label(fonts, "ページ");
        ImGui::Separator();
        const ImGuiStyle& style = ImGui::GetStyle();
        const int buttons = state.document.pages.size() >= 2 ? 2 : 1;
        // Below the list: its spacing, the separator and the buttons.
        const float footer = 1 + style.ItemSpacing.y * 2 + ImGui::GetFrameHeightWithSpacing() * buttons - style.ItemSpacing.y;
        const std::size_t count = state.document.pages.size();
        // The list follows a page made current by any means (added, chosen, undone).
        const bool follow = state.current_page != state.pages_list_shown;
        state.pages_list_shown = state.current_page;
        if (ImGui::BeginChild("##pages_list", ImVec2(0, -footer))) {
            // Only the visible entries are laid out: a document may have thousands.
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(count));
            if (follow && state.current_page < count) clipper.IncludeItemByIndex(static_cast<int>(state.current_page));
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    const auto page = static_cast<std::size_t>(i);
                    ImGui::PushID(i);
                    const std::string label = "ページ " + std::to_string(page + 1);
                    if (ImGui::Selectable(label.c_str(), page == state.current_page)) choose_page(state, page);
                    if (follow && page == state.current_page) ImGui::SetScrollHereY(0.5f);
                    ImGui::PopID();
                }
            }
        }
        ImGui::EndChild();
        ImGui::Separator();
        if (ImGui::Button(ADD_PAGE, ImVec2(-FLT_MIN, 0))) add_page(state);
        if (state.document.pages.size() >= 2 && ImGui::Button(DELETE_PAGE, ImVec2(-FLT_MIN, 0))) delete_page(state);
        width = ImGui::GetWindowWidth();
    }
    ImGui::End();
    return width;
}

}  // namespace hm
