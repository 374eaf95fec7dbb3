// Modal windows of the shell's own: background work under way, and the
// question before unsaved work would be lost.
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

namespace {

void ask(AppState& state, std::string question, ApplyStep proceed, ApplyStep cancel) {
    state.prompt = SavePrompt{PromptStage::Asking, std::move(question), std::move(proceed), std::move(cancel)};
}

// The prompt is answered: it closes before the step runs, which may ask again.
void finish(AppState& state, bool go_on) {
    SavePrompt done = std::move(state.prompt);
    state.prompt = SavePrompt{};
    const ApplyStep& step = go_on ? done.proceed : done.cancel;
    if (step) step(state);
}

}  // namespace

void request_close(AppState& state) {
    if (state.close != CloseRequest::None) return;
    if (!state.changed) {
        state.close = CloseRequest::Confirmed;
        return;
    }
    state.close = CloseRequest::Asking;
    ask(
        state, "変更が保存されていません。閉じる前に保存しますか？",
        [](AppState& s) {
            // Saved or not wanted: either way no copy is kept.
            recovery_discard(s.recovery);
            s.close = CloseRequest::Confirmed;
        },
        [](AppState& s) { s.close = CloseRequest::None; });
}

void ask_before_replacing(AppState& state, ApplyStep command) {
    if (busy(state) || state.prompt.stage != PromptStage::None) return;
    if (!state.changed) {
        command(state);
        return;
    }
    ask(state, "変更が保存されていません。別の文書に切り替える前に保存しますか？", std::move(command), nullptr);
}

void show_save_prompt(AppState& state) {
    if (state.prompt.stage == PromptStage::None) return;
    // A save started here: go on once it has succeeded, stay if it did not.
    if (state.prompt.stage == PromptStage::Saving) {
        if (!busy(state)) finish(state, !state.changed);
        return;
    }
    if (busy(state)) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (!ImGui::IsPopupOpen("保存しますか？")) ImGui::OpenPopup("保存しますか？");
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("保存しますか？", nullptr,
                               ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::TextUnformatted(state.prompt.question.c_str());
        ImGui::Dummy(ImVec2(0, 8));
        // The keyboard answers too: Enter takes the button with the focus
        // (保存 at first), Escape is キャンセル, Tab and Shift+Tab move the focus.
        int& focus = state.prompt.focus;
        if (ImGui::IsKeyPressed(ImGuiKey_Tab)) focus = (focus + (ImGui::GetIO().KeyShift ? 2 : 1)) % 3;
        int answer = -1;
        if (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false))
            answer = focus;
        if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) answer = 2;
        const char* labels[] = {"保存", "保存しない", "キャンセル"};
        for (int i = 0; i < 3; ++i) {
            if (i > 0) ImGui::SameLine();
            if (ImGui::Button(labels[i])) answer = i;
            if (i == focus) {
                const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                ImGui::GetWindowDrawList()->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2),
                                                    ImGui::GetColorU32(ImGuiCol_NavCursor),
                                                    ImGui::GetStyle().FrameRounding + 2, 0, 2.0f);
            }
        }
        if (answer >= 0) ImGui::CloseCurrentPopup();
        if (answer == 0) {
            if (state.close == CloseRequest::Asking) state.close = CloseRequest::Saving;
            state.prompt.stage = PromptStage::Saving;
            save_command(state);
            // Cancelled in the file dialog: nothing started, keep working.
            if (!busy(state)) finish(state, !state.changed);
        } else if (answer == 1) {
            finish(state, true);
        } else if (answer == 2) {
            finish(state, false);
        }
        ImGui::EndPopup();
    }
}

}  // namespace hm
