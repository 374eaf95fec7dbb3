// Modal windows of the shell's own: background work under way, and the
// question before closing with unsaved changes.
#include <imgui.h>

#include <chrono>

#include "app/commands.h"
#include "app/frame.h"

namespace hm {

namespace {

// Quick work (most exports) finishes before anyone would read a message:
// the window appears only after this long, but input is held off at once.
constexpr auto BUSY_WINDOW_DELAY = std::chrono::milliseconds(250);

}  // namespace

void show_busy_window(AppState& state) {
    if (!state.task) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const bool visible = std::chrono::steady_clock::now() - state.task->started >= BUSY_WINDOW_DELAY;
    if (!visible) {
        // An invisible cover on top takes the pointer meanwhile.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(display);
        ImGui::SetNextWindowFocus();
        ImGui::Begin("##busy_cover", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoMove);
        ImGui::End();
        return;
    }
    if (!ImGui::IsPopupOpen("##busy")) ImGui::OpenPopup("##busy");
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("##busy", nullptr,
                               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        // A little motion shows the program is alive.
        const char* dots[] = {"", ".", "..", "..."};
        const int phase = static_cast<int>(ImGui::GetTime() * 3) % 4;
        ImGui::Text("%s%s", state.task->label.c_str(), dots[phase]);
        ImGui::Dummy(ImVec2(220, 0));
        ImGui::EndPopup();
    }
}

void request_close(AppState& state) {
    if (state.close == CloseRequest::None) state.close = state.changed ? CloseRequest::Asking : CloseRequest::Confirmed;
}

void show_close_prompt(AppState& state) {
    if (state.close != CloseRequest::Asking && state.close != CloseRequest::Saving) return;
    // A save started here: end once it has succeeded, stay if it did not.
    if (state.close == CloseRequest::Saving) {
        if (busy(state)) return;
        state.close = state.changed ? CloseRequest::None : CloseRequest::Confirmed;
        return;
    }
    if (busy(state)) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (!ImGui::IsPopupOpen("保存しますか？")) ImGui::OpenPopup("保存しますか？");
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("保存しますか？", nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::TextUnformatted("変更が保存されていません。閉じる前に保存しますか？");
        ImGui::Dummy(ImVec2(0, 8));
        if (ImGui::Button("保存")) {
            ImGui::CloseCurrentPopup();
            state.close = CloseRequest::Saving;
            save_command(state);
            // Cancelled in the file dialog: nothing started, keep working.
            if (!busy(state)) state.close = state.changed ? CloseRequest::None : CloseRequest::Confirmed;
        }
        ImGui::SameLine();
        if (ImGui::Button("保存しない")) {
            ImGui::CloseCurrentPopup();
            state.close = CloseRequest::Confirmed;
            recovery_discard(state.recovery);
        }
        ImGui::SameLine();
        if (ImGui::Button("キャンセル")) {
            ImGui::CloseCurrentPopup();
            state.close = CloseRequest::None;
        }
        ImGui::EndPopup();
    }
}

}  // namespace hm
