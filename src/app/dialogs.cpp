// The dialog windows: the template picker, the about window, the print
// check, and the modal ones: the recovery offer and the questions.
#include <imgui.h>

#include "app/commands.h"
#include "app/frame.h"
#include "app/template_gallery.h"
#include "base/paths.h"
#include "platform/process_identity.h"
#include "templates/templates.h"

namespace hm {

namespace {

// Centred on the main window, which also keeps it from being moved; no
// close button in the title bar: only its own button closes it.
bool begin_dialog(const char* title) {
    // The 0.5 pivot puts the window's middle, not its corner, on the given point: a 1280 by 800
    // display gives (640, 400). The condition is ImGuiCond_Always, so the window stays centred
    // when the display is resized or its own content grows.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings;
    // Callers must call ImGui::End() whatever this returns; the result only says whether the
    // content needs drawing.
    return ImGui::Begin(title, nullptr, flags);
}

// A modal window over everything else, centred: nothing behind it takes
// input until it is answered.
bool begin_modal(const char* title) {
    // Opening is asked for only while the popup is closed, so calling this every frame neither
    // reopens it nor resets its state. A popup closed with CloseCurrentPopup opens again if its
    // function gets this far in a later frame.
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Unlike begin_dialog, a false result means ImGui::EndPopup() must not be called, which is why
    // the callers return at once.
    return ImGui::BeginPopupModal(title, nullptr,
                                  ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings);
}

// Centres one line by moving the cursor before drawing. In a window 400 wide, a text 100 wide
// starts at 150; one 500 wide would start at -50, so the current cursor position is kept instead
// and the text begins at the normal left edge.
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
        // The gallery scrolls when it is taller than the window allows, so
        // the buttons below it stay in view.
        const ImVec2 view = ImGui::GetMainViewport()->Size;
        // A viewport 1280 by 800 gives 760 by 580 (1200 is cut to the upper limit), one 400 by 400
        // gives 360 by 240. The lower limits keep the gallery usable in a small window, even where
        // it no longer fits.
        const float width = std::clamp(view.x - 80, 360.0f, 760.0f);
        const float height = std::max(240.0f, view.y - 220);
        template_gallery(state, fonts, width, height);
        ImGui::Dummy(ImVec2(0, 8));
        // Only the flag changes here; the window is still finished in this frame, so Begin and End
        // stay paired.
        if (ImGui::Button("キャンセル")) state.show_template_picker = false;
        ImGui::SameLine();
        if (ImGui::Button("テンプレートとして保存")) save_as_template(state);
    }
    // Outside the condition, because ImGui wants End for a Begin that returned false as well.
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
        // A button is as wide as its label plus the frame padding on both sides, so a label of 42
        // with a padding of 4 takes 50. The width has to be known before the button is drawn in
        // order to centre it.
        const float bw = ImGui::CalcTextSize("閉じる").x + ImGui::GetStyle().FramePadding.x * 2;
        ImGui::SetCursorPosX((ImGui::GetWindowWidth() - bw) * 0.5f);
        if (ImGui::Button("閉じる")) state.show_about = false;
    }
    ImGui::End();
}

// Needs a value in state.print_check, both on entry and after choose_print_format returns, since
// the findings are read through it without a test.
void show_print_check(AppState& state) {
    if (begin_dialog("印刷前チェック")) {
        // A radio button reports every click, also one on the choice already in force, so
        // choose_print_format can be called with the current format.
        if (ImGui::RadioButton("PDF/X-4 (標準)", !state.print_x1a)) choose_print_format(state, false);
        ImGui::SameLine();
        if (ImGui::RadioButton("PDF/X-1a (CMYK)", state.print_x1a)) choose_print_format(state, true);
        ImGui::Dummy(ImVec2(0, 4));
        // Bound after the radio buttons, so a format chosen in this frame is applied before the
        // findings are read.
        const std::vector<PreflightFinding>& findings = *state.print_check;
        if (findings.empty()) {
            ImGui::TextUnformatted("印刷で問題になりそうな点は見つかりませんでした。");
        } else {
            ImGui::TextUnformatted("印刷所に入稿する前に、次の点を確認してください：");
            ImGui::Dummy(ImVec2(0, 4));
            // The list shows up to 12 lines and scrolls beyond that: 3 findings make it 3 lines
            // high, 40 make it 12.
            const float rows = static_cast<float>(std::min<std::size_t>(findings.size(), 12));
            if (ImGui::BeginChild("##findings", ImVec2(560, rows * ImGui::GetTextLineHeightWithSpacing() + 12),
                                  ImGuiChildFlags_Borders)) {
                for (const PreflightFinding& f : findings) ImGui::TextUnformatted(format_finding(f).c_str());
            }
            ImGui::EndChild();
        }
        ImGui::Dummy(ImVec2(0, 8));
        if (ImGui::Button("このまま書き出す")) print_check_accepted(state);
        ImGui::SameLine();
        if (ImGui::Button("キャンセル")) state.print_check.reset();
    }
    ImGui::End();
}

// Offers each unsaved copy for restoring or discarding, and takes at most one answer a frame.
void show_recovery_window(AppState& state) {
    // Work in the background (the start-up file, a restore) has its own
    // modal window; a question comes first too.
    if (busy(state) || state.question) return;
    if (!begin_modal("作業の復元")) return;
    ImGui::TextUnformatted("前回、保存されないまま終了した作業があります。");
    ImGui::Dummy(ImVec2(0, 6));
    bool answered = false;
    // The loop stops at the first answer: restoring or discarding may change recovery_offers,
    // after which neither the index nor the reference `c` can be relied on.
    for (std::size_t i = 0; i < state.recovery_offers.size() && !answered; ++i) {
        const RecoveryCopy& c = state.recovery_offers[i];
        // The buttons have the same labels for each copy; the index on the id stack keeps their
        // ids apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::BeginChild("##copy", ImVec2(520, 0),
                              ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY |
                                  ImGuiChildFlags_AlwaysUseWindowPadding)) {
            // The record and the error are tested separately: a copy with both shows its title,
            // file and time and then the error.
            if (c.record) {
                ImGui::TextUnformatted(c.record->title.c_str());
                const std::string file =
                    c.record->document_path ? path_text(*c.record->document_path) : std::string("未保存の文書");
                ImGui::TextUnformatted(file.c_str());
                ImGui::TextUnformatted(local_time_text(c.record->time).c_str());
            }
            // An error takes the place of the restore button, so such a copy can only be discarded
            // or left for later.
            if (c.error) {
                ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImU32>(ImColor(200, 30, 30)));
                // The text goes through "%s" so that a percent sign in it is not read as a format.
                ImGui::TextWrapped("%s", c.error->text.c_str());
                ImGui::PopStyleColor();
            } else if (ImGui::Button("復元する")) {
                restore_recovery_copy(state, i);
                answered = true;
            }
            // Tested before `c` is used again, since a restore just above may have invalidated it.
            if (!answered) {
                if (!c.error) ImGui::SameLine();
                if (ImGui::Button("破棄する")) {
                    discard_recovery_copy(state, i);
                    answered = true;
                }
            }
        }
        ImGui::EndChild();
        ImGui::PopID();
    }
    if (!state.recovery_message.empty()) ImGui::TextWrapped("%s", state.recovery_message.c_str());
    ImGui::Dummy(ImVec2(0, 6));
    if (!answered && !state.recovery_offers.empty() && ImGui::Button("後で")) postpone_recovery(state);
    // Has to come before EndPopup, while this popup is still the current one. It closes when
    // nothing is left to answer or when a restore has started work, whose own window then takes
    // over.
    if (state.recovery_offers.empty() || busy(state)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void show_question(AppState& state) {
    if (!state.question || busy(state)) return;
    // The title names the window; the id keeps one window per question text.
    const std::string title = state.question->title + "##question";
    if (!begin_modal(title.c_str())) return;
    ImGui::TextUnformatted(state.question->text.c_str());
    ImGui::Dummy(ImVec2(0, 8));
    // The click is only noted here and acted on after EndPopup. answer_question may then replace
    // or clear state.question without disturbing the loop that reads its answers, and whatever it
    // opens is not nested in this popup.
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < state.question->answers.size(); ++i) {
        if (i) ImGui::SameLine();
        if (ImGui::Button(state.question->answers[i].first.c_str())) chosen = i;
    }
    if (chosen) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    if (chosen) answer_question(state, *chosen);
}

// Not modal, so the rest of the window still takes input. OK empties the message after its text
// was drawn; whether there is a message to show is not tested here.
void show_message_window(AppState& state) {
    if (begin_dialog("お知らせ")) {
        ImGui::TextUnformatted(state.message.c_str());
        ImGui::Dummy(ImVec2(0, 6));
        if (ImGui::Button("OK", ImVec2(96, 0))) state.message.clear();
    }
    ImGui::End();
}

}  // namespace hm
