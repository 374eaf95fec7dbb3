// The ribbon: the tab row and the current tab's tools.
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <string>

#include "app/arrange.h"
#include "app/commands.h"
#include "app/commands_table.h"
#include "app/frame.h"
#include "app/history.h"
#include "base/paths.h"

namespace hm {

namespace {

struct TabInfo {
    RibbonTab tab;
    const char* label;
};
// The tabs appear in this order, and show_ribbon walks the same array to work out the height of
// the tool area. A tab left out here could be neither clicked nor counted in that height.
constexpr std::array<TabInfo, 4> TABS{{{RibbonTab::Home, "🏠 ホーム"},
                                       {RibbonTab::Insert, "➕ 挿入"},
                                       {RibbonTab::PageDesign, "📐 ページデザイン"},
                                       {RibbonTab::File, "📁 ファイル"}}};

// The ribbon's paper order; indexes into the model's table.
constexpr std::array<std::size_t, 8> RIBBON_PAPERS{1, 0, 2, 3, 4, 5, 6, 7};

// The third argument leaves out anything after "##" in the label, as ImGui's own button does, so
// the result is the width the button will really take.
float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

// Lays a row of tools out left to right and starts a new line where the next
// one no longer fits, so a narrow window still shows every tool. Measuring,
// it only counts the lines a tab would take (its controls report nothing).
class ToolRow {
public:
    ToolRow(const UiFonts& fonts, bool measuring) : fonts_(fonts), measuring_(measuring) {}

    bool button(const char* label) {
        if (!place(button_width(label))) return false;
        return ImGui::Button(label);
    }
    // The table's command: greyed while it cannot act, with its tooltip.
    bool command(AppState& state, Cmd id, const char* face = nullptr) {
        const std::string label = button_label(hm::command(id), face);
        if (!place(button_width(label.c_str()))) return false;
        return command_button(state, id, face);
    }
    bool selectable(const char* label, bool selected) {
        const ImVec2 size = ImGui::CalcTextSize(label);
        if (!place(size.x)) return false;
        return ImGui::Selectable(label, selected, 0, size);
    }
    // A section's label: never alone at a line's end, so it goes to the next
    // line unless its first tool, `first_width` wide, fits beside it.
    void strong(const char* label, float first_width) {
        ImGui::PushFont(fonts_.bold, 0.0f);
        if (place(ImGui::CalcTextSize(label).x, ImGui::GetStyle().ItemSpacing.x + first_width)) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(label);
        }
        ImGui::PopFont();
    }
    bool checkbox(const char* label, bool* v) {
        const ImGuiStyle& st = ImGui::GetStyle();
        if (!place(ImGui::GetFrameHeight() + st.ItemInnerSpacing.x + ImGui::CalcTextSize(label).x)) return false;
        return ImGui::Checkbox(label, v);
    }
    // A vertical separator before the next tool, left out where a line starts.
    void separator() { separator_ = true; }
    int lines() const { return lines_; }
    bool measuring() const { return measuring_; }
    ImFont* bold() const { return fonts_.bold; }

private:
    // False when only measuring. `keep` more must fit on the same line.
    bool place(float width, float keep = 0) {
        const float sep = separator_ ? ImGui::GetStyle().ItemSpacing.x + 1 : 0;
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const bool first = first_;
        first_ = false;
        const bool with_separator = separator_;
        separator_ = false;
        if (measuring_) {
            const float avail = ImGui::GetContentRegionAvail().x;
            if (first) {
                x_ = width;
            } else if (x_ + spacing + sep + width + keep > avail) {
                ++lines_;
                x_ = width;
            } else {
                x_ += spacing + sep + width;
            }
            return false;
        }
        if (!first) {
            ImGui::SameLine();
            if (ImGui::GetContentRegionAvail().x < width + sep + keep) {
                ImGui::NewLine();
                ++lines_;
            } else if (with_separator) {
                ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
                ImGui::SameLine();
            }
        }
        return true;
    }

    // Held by reference, so the fonts must outlive the row.
    const UiFonts& fonts_;
    bool measuring_;
    bool first_ = true;
    bool separator_ = false;
    int lines_ = 1;
    float x_ = 0;
};

void arrange_tools(AppState& state, ToolRow& row, std::size_t selected) {
    for (const ArrangeAction& a : arrange_actions()) {
        ImGui::BeginDisabled(selected < a.least);
        if (row.button(a.label)) a.run(state);
        ImGui::EndDisabled();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip | ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", a.label);
    }
}

void tab_row(AppState& state, const UiFonts& fonts) {
    ImGui::PushFont(fonts.bold, fonts.heading_size);
    ImGui::TextColored(ImColor(0, 110, 200), "📄 Hanamori Layout");
    ImGui::PopFont();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled("v1.0.0");
    row_separator();
    for (const TabInfo& t : TABS) {
        const ImVec2 size = ImGui::CalcTextSize(t.label);
        if (ImGui::Selectable(t.label, state.ribbon_tab == t.tab, 0, size)) state.ribbon_tab = t.tab;
        ImGui::SameLine();
    }
    // Right-aligned, read left to right: save, undo, redo, about. Saving is
    // on every tab, as the history is.
    const Cmd right[] = {Cmd::Save, Cmd::Undo, Cmd::Redo, Cmd::About};
    const char* faces[] = {"保存", nullptr, nullptr, nullptr};
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float width = -spacing;
    for (std::size_t i = 0; i < std::size(right); ++i)
        width += button_width(button_label(command(right[i]), faces[i]).c_str()) + spacing;
    // A window too narrow for the whole row puts them on a line of their own.
    if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
    for (std::size_t i = 0; i < std::size(right); ++i) {
        if (i > 0) ImGui::SameLine();
        command_button(state, right[i], faces[i]);
    }
}

void home_tools(AppState& state, ToolRow& row) {
    row.strong("【挿入】", button_width(button_label(command(Cmd::InsertText)).c_str()));
    for (Cmd c : {Cmd::InsertText, Cmd::InsertRect, Cmd::InsertRoundRect, Cmd::InsertEllipse, Cmd::InsertStar,
                  Cmd::InsertTriangle, Cmd::InsertPolygon, Cmd::InsertArrow, Cmd::InsertBubble, Cmd::InsertQr,
                  Cmd::InsertLine})
        row.command(state, c);
    row.separator();
    row.strong("【配置・順序】", button_width(button_label(command(Cmd::BringToFront)).c_str()));
    for (Cmd c : {Cmd::BringToFront, Cmd::BringForward, Cmd::SendBackward, Cmd::SendToBack, Cmd::Delete})
        row.command(state, c);
    row.separator();
    for (Cmd c : {Cmd::Copy, Cmd::Paste, Cmd::Duplicate}) row.command(state, c);
    row.separator();
    const std::size_t selected = selected_objects(state).size();
    ImGui::BeginDisabled(selected == 0);
    arrange_tools(state, row, selected);
    ImGui::EndDisabled();
    row.separator();
    row.checkbox("📐 グリッドスナップ", &state.canvas.snap_to_grid);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
        ImGui::SetTooltip("%s", "移動やサイズ変更を格子に合わせる");
}

void insert_tools(AppState& state, ToolRow& row) {
    row.command(state, Cmd::Template, "テンプレートから選ぶ...");
    row.separator();
    row.command(state, Cmd::InsertPicture, "画像を挿入...");
    row.separator();
    row.command(state, Cmd::WriteOverPdf, "PDFを開いて書き足す...");
    row.command(state, Cmd::ImportPub, "MS Publisher文書 (.pub) をインポート...");
    row.command(state, Cmd::ImportPubEditable);
}

void page_design_tools(AppState& state, ToolRow& row) {
    if (!current_page(state)) return;
    row.strong("【用紙サイズ】", ImGui::CalcTextSize(paper_sizes()[RIBBON_PAPERS[0]].label).x);
    for (std::size_t i : RIBBON_PAPERS) {
        const PaperSize& paper = paper_sizes()[i];
        if (row.selectable(paper.label, paper_matches(*current_page(state), paper))) set_paper_size(state, i);
    }
    row.separator();
    row.strong("【用紙の向き】", ImGui::CalcTextSize("↕️ 縦向き").x);
    const bool landscape = current_page(state)->w > current_page(state)->h;
    if (row.selectable("↕️ 縦向き", !landscape)) set_portrait(state);
    if (row.selectable("↔️ 横向き", landscape)) set_landscape(state);
    row.separator();
    if (row.button("🗂️ 面付け...")) ImGui::OpenPopup("##sheet");
    show_sheet_menu(state);
}

// "最近使ったファイル": a list under its button; a file gone since is greyed,
// and choosing it takes it off the list.
void recent_files_tools(AppState& state, ToolRow& row) {
    row.separator();
    if (row.button("🕘 最近使ったファイル")) {
        check_recent(state.recent);
        ImGui::OpenPopup("##recent");
    }
    // Below its button, never over it.
    if (!row.measuring()) ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), ImGuiCond_Appearing);
    if (row.measuring() || !ImGui::BeginPopup("##recent")) return;
    const RecentFiles& r = state.recent;
    if (r.paths.empty()) ImGui::TextDisabled("最近使ったファイルはまだありません。");
    for (std::size_t i = 0; i < r.paths.size(); ++i) {
        const bool missing = i < r.missing.size() && r.missing[i];
        const std::string label = path_text(r.paths[i].filename()) + "  (" + path_text(r.paths[i].parent_path()) +
                                  ")##recent" + std::to_string(i);
        if (missing) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        const bool chosen = ImGui::Selectable(label.c_str());
        if (missing) {
            ImGui::PopStyleColor();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
                ImGui::SetTooltip("%s", "ファイルが見つかりません（クリックで一覧から削除）");
        }
        if (chosen) {
            open_recent(state, i);
            break;
        }
    }
    ImGui::EndPopup();
}

void file_tools(AppState& state, ToolRow& row) {
    row.command(state, Cmd::New);
    // Where people look for templates first (they are under 挿入 too).
    row.command(state, Cmd::Template, "テンプレートから新規作成...");
    row.command(state, Cmd::Open, "開く (.hmly)...");
    row.command(state, Cmd::Save);
    row.command(state, Cmd::SaveAs, "名前を付けて保存...");
    row.command(state, Cmd::SaveAsTemplate);
    row.separator();
    ImGui::PushFont(row.bold(), 0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImU32>(ImColor(200, 30, 30)));
    row.command(state, Cmd::ExportPdf, "PDFとして書き出し...");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    row.command(state, Cmd::PrintPdf, "印刷用PDFを書き出し...");
    if (row.button("画像として書き出し...")) ImGui::OpenPopup("##picture_export");
    show_picture_export_menu(state);
    if (row.button("差し込み印刷...")) open_merge_panel(state);
    row.command(state, Cmd::Print, "印刷...");
    recent_files_tools(state, row);
}

// Measuring and drawing both come through here. Every tab's function therefore runs each frame,
// and any change to the state in one must depend on a control's result.
void tools_of(RibbonTab tab, AppState& state, ToolRow& row) {
    switch (tab) {
        case RibbonTab::Home: home_tools(state, row); break;
        case RibbonTab::Insert: insert_tools(state, row); break;
        case RibbonTab::PageDesign: page_design_tools(state, row); break;
        case RibbonTab::File: file_tools(state, row); break;
    }
}

}  // namespace

float show_ribbon(AppState& state, const UiFonts& fonts) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(display.x, 0));  // height fits the content
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    float height = 0;
    if (ImGui::Begin("##ribbon", nullptr, flags)) {
        ImGui::Dummy(ImVec2(0, 4));
        tab_row(state, fonts);
        ImGui::Separator();
        const float tools_top = ImGui::GetCursorPosY();
        // The tool area is as high as the tab that needs most lines at this
        // width, so the canvas below never jumps when the tab changes.
        int rows = 1;
        for (const TabInfo& t : TABS) {
            ToolRow measure(fonts, true);
            tools_of(t.tab, state, measure);
            rows = std::max(rows, measure.lines());
        }
        ToolRow row(fonts, false);
        tools_of(state.ribbon_tab, state, row);
        // With three rows of 27 pixels the area ends 81 below its top, so a tab with a single line
        // is padded by 54.
        const float bottom = tools_top + static_cast<float>(rows) * ImGui::GetFrameHeightWithSpacing();
        if (ImGui::GetCursorPosY() < bottom) ImGui::SetCursorPosY(bottom);
        // An item has to follow the moved cursor for the window to grow to it. The spacing already
        // added after the last item is taken off the 4 pixels of margin.
        ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
        height = ImGui::GetWindowHeight();
    }
    ImGui::End();
    return height;
}

}  // namespace hm
