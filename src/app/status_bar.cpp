// The status bar: the message at the left; page, page size, the view's
// controls (zoom, the CMYK preview) at the right.
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/commands_table.h"
#include "app/frame.h"
#include "canvas/geometry.h"

namespace hm {

namespace {

constexpr const char* FIT_LABEL = "ページ全体";

std::string whole(float v) { return std::to_string(std::lround(v)); }

float text_width(const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; }

// The zoom field: the zoom in whole per cent until a value is typed; Enter
// applies it, and anything else (Escape, a click away) leaves the zoom.
void zoom_field(AppState& state, float width) {
    std::string shown = whole(state.canvas.zoom * 100) + "%";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s", shown.c_str());
    ImGui::SetNextItemWidth(width);
    if (ImGui::InputText("##zoom", buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll))
        type_zoom(state, buf);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("ズーム (%%): 数を入れて Enter");
}

}  // namespace

void type_zoom(AppState& state, std::string_view text) {
    const std::optional<float> zoom = parse_zoom_percent(text);
    if (!zoom) {
        set_status(state, "ズームは 15〜600 の数で入力してください (例: 150%)");
        return;
    }
    const ZoomResult z = zoom_about_centre(state.canvas.zoom, state.canvas.pan, *zoom);
    state.canvas.zoom = z.zoom;
    state.canvas.pan = z.pan;
    state.canvas.fit = FitRequest::None;
}

std::string fit_text(const std::string& text, float max_width, const std::function<float(std::string_view)>& width) {
    if (width(text) <= max_width) return text;
    static constexpr std::string_view ELLIPSIS = "…";
    // Where each whole character ends; a longer prefix is never narrower,
    // so the longest one that fits with the ellipsis is found by halving.
    std::vector<std::size_t> ends;
    for (std::size_t i = 1; i <= text.size(); ++i)
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
    auto fits = [&](std::size_t n) { return width(text.substr(0, n) + std::string(ELLIPSIS)) <= max_width; };
    std::size_t lo = 0, hi = ends.size();  // ends[0..lo) fit; ends[hi..) do not
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (fits(ends[mid])) lo = mid + 1;
        else hi = mid;
    }
    return text.substr(0, lo == 0 ? 0 : ends[lo - 1]) + std::string(ELLIPSIS);
}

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
        const char* zoom = "ズーム:";
        const float zoom_w = ImGui::CalcTextSize("0000%").x + style.FramePadding.x * 2;
        const float sp = style.ItemSpacing.x;
        const float sep = sp + 1;  // a vertical separator and its spacing
        auto button_w = [&](const char* l) { return ImGui::CalcTextSize(l).x + style.FramePadding.x * 2 + sp; };
        const char* preview = command(Cmd::CmykPreview).label;
        const float check_w = sp + ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + text_width(preview);
        float right = text_width(pages) + sp + sep + button_w("100%") + button_w(FIT_LABEL) + text_width(zoom) + sp +
                      zoom_w + sep + check_w;
        if (page) right += text_width(size) + sp;

        ImGui::AlignTextToFramePadding();
        // A long message ends in "…" where the right part begins; the whole
        // text shows when the pointer rests on it.
        const float right_start = ImGui::GetWindowContentRegionMax().x - right;
        const float room = right_start - sp - ImGui::GetCursorPosX();
        const std::string shown = fit_text(state.status, room, [](std::string_view s) {
            return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
        });
        ImGui::TextUnformatted(shown.c_str());
        if (shown != state.status && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", state.status.c_str());
        // End-to-end tests read outcomes here: an item "status" labelled
        // with the whole text.
        const ImRect shown_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        const ImGuiID status_id = ImGui::GetID("status");
        const std::string probe_label = state.status + "##status";
        [[maybe_unused]] ImGuiContext& g = *ImGui::GetCurrentContext();  // the hooks name it
        IMGUI_TEST_ENGINE_ITEM_ADD(status_id, shown_rect, nullptr);
        IMGUI_TEST_ENGINE_ITEM_INFO(status_id, probe_label.c_str(), 0);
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
        if (ImGui::Button(FIT_LABEL)) fit_page(state);
        ImGui::SameLine();
        ImGui::TextUnformatted(zoom);
        ImGui::SameLine();
        zoom_field(state, zoom_w);
        row_separator();
        // Shows the state; a click runs the table's command.
        bool on = state.canvas.cmyk_preview != nullptr;
        if (ImGui::Checkbox(preview, &on)) run_command(state, Cmd::CmykPreview);
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
            ImGui::SetTooltip("%s", "印刷したときの色 (CMYK) で表示する");
    }
    ImGui::End();
    return y;
}

}  // namespace hm
