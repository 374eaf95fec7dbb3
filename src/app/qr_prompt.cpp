// The QR code dialog: the text or URL, the error correction, and why a code
// was not made.
#include <imgui.h>
#include <misc/cpp/imgui_stdlib.h>

#include <string>

#include "app/commands.h"
#include "app/frame.h"
#include "app/properties.h"

namespace hm {

// Edits the text and level in state.qr_prompt directly, centred on the display in each frame it is
// called. Enter in the text field and the add button take the same path: the old problem is
// cleared, then insert_qr gets both values. On success, or on cancel, a fresh QrPrompt replaces
// the old one, so nothing typed carries over; on failure the input stays. The problem is drawn
// above the button, so a new one shows from the next frame.
void show_qr_prompt(AppState& state) {
    QrPrompt& p = state.qr_prompt;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("🔳 QRコードを追加", nullptr, flags)) {
        ImGui::TextUnformatted("QRコードにする文字またはURLを入力してください:");
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(420);
        const bool entered = ImGui::InputText("##qr_text", &p.text, ImGuiInputTextFlags_EnterReturnsTrue);
        qr_level_choice(p.level);
        if (!p.problem.empty()) ImGui::TextColored(ImVec4(0.8f, 0.1f, 0.1f, 1), "%s", p.problem.c_str());
        ImGui::Dummy(ImVec2(0, 4));
        if (ImGui::Button("追加") || entered) {
            p.problem.clear();
            if (insert_qr(state, p.text, p.level, &p.problem)) p = QrPrompt{};
        }
        ImGui::SameLine();
        if (ImGui::Button("キャンセル")) p = QrPrompt{};
    }
    ImGui::End();
}

}  // namespace hm
