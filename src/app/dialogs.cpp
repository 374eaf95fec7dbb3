// The two dialog windows: the template picker and the about window.
#include <imgui.h>

#include "app/commands.h"
#include "app/frame.h"
#include "templates/templates.h"

namespace hm {

namespace {

// Centred on the main window, which also keeps it from being moved; no
// close button in the title bar: only its own button closes it.
bool begin_dialog(const char* title) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings;
    return ImGui::Begin(title, nullptr, flags);
}

void centred(const char* text) {
    const float w = ImGui::CalcTextSize(text).x;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), (ImGui::GetWindowWidth() - w) * 0.5f));
    ImGui::TextUnformatted(text);
}

}  // namespace

void show_template_picker(AppState& state, const UiFonts& fonts) {
    if (begin_dialog("🎉 テンプレートから新規作成")) {
        ImGui::TextUnformatted("作成したいチラシや印刷物のテンプレートを選択してください：");
        ImGui::Dummy(ImVec2(0, 8));
        const auto& catalogue = template_catalogue();
        const float row_width = std::max(520.0f, ImGui::GetContentRegionAvail().x);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
        for (int i = 0; i < TEMPLATE_COUNT; ++i) {
            ImGui::PushID(i);
            if (ImGui::BeginChild("##template", ImVec2(row_width, 0),
                                  ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY |
                                      ImGuiChildFlags_AlwaysUseWindowPadding)) {
                ImGui::BeginGroup();
                heading_label(fonts, catalogue[static_cast<std::size_t>(i)].name);
                ImGui::TextUnformatted(catalogue[static_cast<std::size_t>(i)].description);
                ImGui::EndGroup();
                const char* use = "このテンプレートを使う";
                const float bw = ImGui::CalcTextSize(use).x + ImGui::GetStyle().FramePadding.x * 2;
                ImGui::SameLine(ImGui::GetContentRegionMax().x - bw);
                if (ImGui::Button(use)) ask_before_replacing(state, [i](AppState& s) { choose_template(s, i); });
            }
            ImGui::EndChild();
            ImGui::PopID();
            ImGui::Dummy(ImVec2(0, 4));
        }
        ImGui::PopStyleVar();
        ImGui::Dummy(ImVec2(0, 8));
        if (ImGui::Button("キャンセル")) state.show_template_picker = false;
    }
    ImGui::End();
}

void show_about(AppState& state, const UiFonts& fonts) {
    if (begin_dialog("ℹ️ Hanamori Layout について")) {
        ImGui::PushFont(fonts.bold, fonts.heading_size);
        centred("Hanamori Layout");
        ImGui::PopFont();
        centred("バージョン 1.0.0");
        centred("© 2026 Hanamori Layout 開発チーム");
        ImGui::Dummy(ImVec2(0, 8));
        centred("だれでも直感的にチラシ・POP・名刺を作れる、");
        centred("国産のDTPソフトウェアです。");
        ImGui::Dummy(ImVec2(0, 8));
        centred("・Microsoft Publisher文書 (.pub) の読み込みに対応");
        centred("・既存PDFへの文字・図形・画像書き足し対応");
        centred("・高品質PDF出力（フォントサブセット埋め込み）");
        ImGui::Dummy(ImVec2(0, 12));
        const float bw = ImGui::CalcTextSize("閉じる").x + ImGui::GetStyle().FramePadding.x * 2;
        ImGui::SetCursorPosX((ImGui::GetWindowWidth() - bw) * 0.5f);
        if (ImGui::Button("閉じる")) state.show_about = false;
    }
    ImGui::End();
}

}  // namespace hm
