// The status bar: the message at the left; page, page size and zoom at the right.
#include <imgui.h>

#include <cmath>
#include <string>

#include "app/commands.h"
#include "app/frame.h"

namespace hm {

namespace {

std::string whole(float v) { return std::to_string(std::lround(v)); }

float text_width(const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; }

}  // namespace

float show_status_bar(AppState& state, float top) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = ImGui::GetFrameHeight() + style.WindowPadding.y * 2;
    const float y = std::max(top, display.y - height);
    ImGui::SetNextWindowPos(ImVec2(0, y));
    ImGui::SetNextWindowSize(ImVec2(display.x, height));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("##status_bar", nullptr, flags)) {
        const Page* page = current_page(state);
        const std::string pages =
            "ページ: " + std::to_string(state.current_page + 1) + " / " + std::to_string(state.document.pages.size());
        const std::string size = page ? "ページサイズ: " + whole(page->w) + " × " + whole(page->h) + " pt" : "";
        const std::string zoom = "ズーム: " + whole(state.canvas.zoom * 100) + "%";
        const float sp = style.ItemSpacing.x;
        const float sep = sp + 1;  // a vertical separator and its spacing
        float right = text_width(pages) + sp + sep + (ImGui::CalcTextSize("100%").x + style.FramePadding.x * 2) + sp +
                      text_width(zoom);
        if (page) right += text_width(size) + sp;

        ImGui::AlignTextToFramePadding();
        // The message may be long: it is clipped where the right part begins.
        const float right_start = ImGui::GetWindowContentRegionMax().x - right;
        ImGui::PushClipRect(ImGui::GetCursorScreenPos(),
                            ImVec2(ImGui::GetWindowPos().x + right_start - sp, ImGui::GetWindowPos().y + height), true);
        ImGui::TextUnformatted(state.status.c_str());
        ImGui::PopClipRect();
        ImGui::SameLine();
        ImGui::SetCursorPosX(right_start);
        ImGui::TextUnformatted(pages.c_str());
        if (page) {
            ImGui::SameLine();
            ImGui::TextUnformatted(size.c_str());
        }
        row_separator();
        if (ImGui::Button("100%")) reset_zoom(state);
        ImGui::SameLine();
        ImGui::TextUnformatted(zoom.c_str());
    }
    ImGui::End();
    return y;
}

}  // namespace hm
