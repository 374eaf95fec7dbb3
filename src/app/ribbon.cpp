// The ribbon: the tab row and the current tab's tools.
#include <imgui.h>
#include <imgui_internal.h>

#include <array>

#include "app/arrange.h"
#include "app/commands.h"
#include "app/frame.h"
#include "app/history.h"

namespace hm {

namespace {

struct TabInfo {
    RibbonTab tab;
    const char* label;
};
constexpr std::array<TabInfo, 4> TABS{{{RibbonTab::Home, "🏠 ホーム"},
                                       {RibbonTab::Insert, "➕ 挿入"},
                                       {RibbonTab::PageDesign, "📐 ページデザイン"},
                                       {RibbonTab::File, "📁 ファイル"}}};

// The ribbon's paper order; indexes into the model's table.
constexpr std::array<std::size_t, 8> RIBBON_PAPERS{1, 0, 2, 3, 4, 5, 6, 7};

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
    bool selectable(const char* label, bool selected) {
        const ImVec2 size = ImGui::CalcTextSize(label);
        if (!place(size.x)) return false;
        return ImGui::Selectable(label, selected, 0, size);
    }
    void strong(const char* label) {
        ImGui::PushFont(fonts_.bold, 0.0f);
        if (place(ImGui::CalcTextSize(label).x)) {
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
    ImFont* bold() const { return fonts_.bold; }

private:
    // False when only measuring.
    bool place(float width) {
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
            } else if (x_ + spacing + sep + width > avail) {
                ++lines_;
                x_ = width;
            } else {
                x_ += spacing + sep + width;
            }
            return false;
        }
        if (!first) {
            ImGui::SameLine();
            if (ImGui::GetContentRegionAvail().x < width + sep) {
                ImGui::NewLine();
                ++lines_;
            } else if (with_separator) {
                ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
                ImGui::SameLine();
            }
        }
        return true;
    }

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
    // Right-aligned, read left to right: undo, redo, about.
    const char* undo_label = "⟲ 元に戻す";
    const char* redo_label = "⟳ やり直し";
    const char* about_label = "ℹ️ バージョン情報";
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float width = button_width(undo_label) + button_width(redo_label) + button_width(about_label) + spacing * 2;
    // A window too narrow for the whole row puts them on a line of their own.
    if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
    if (ImGui::Button(undo_label)) undo(state);
    ImGui::SameLine();
    if (ImGui::Button(redo_label)) redo(state);
    ImGui::SameLine();
    if (ImGui::Button(about_label)) state.show_about = true;
}

void home_tools(AppState& state, ToolRow& row) {
    row.strong("【挿入】");
    if (row.button("🔤 テキスト追加")) insert_text_box(state);
    if (row.button("⬜ 四角形")) insert_shape(state, ShapeKind::Rect);
    if (row.button("🔲 角丸四角形")) insert_shape(state, ShapeKind::RoundRect);
    if (row.button("⚪ 楕円")) insert_shape(state, ShapeKind::Ellipse);
    if (row.button("⭐ 星")) insert_shape(state, ShapeKind::Star);
    if (row.button("🔺 三角形")) insert_shape(state, ShapeKind::Triangle);
    if (row.button("⬢ 多角形")) insert_shape(state, ShapeKind::Polygon);
    if (row.button("➡️ 矢印")) insert_shape(state, ShapeKind::Arrow);
    if (row.button("💬 吹き出し")) insert_shape(state, ShapeKind::Bubble);
    if (row.button("🔳 QRコード")) state.qr_prompt = QrPrompt{true, {}, QrLevel::M, {}};
    if (row.button("📏 直線")) insert_line(state);
    row.separator();
    row.strong("【配置・順序】");
    const std::size_t selected = selected_objects(state).size();
    ImGui::BeginDisabled(state.selection.empty());
    if (row.button("⬆️ 最前面へ")) bring_to_front(state);
    if (row.button("🔼 前面へ")) bring_forward(state);
    if (row.button("🔽 背面へ")) send_backward(state);
    if (row.button("⬇️ 最背面へ")) send_to_back(state);
    if (row.button("🗑️ 削除")) delete_selected(state);
    ImGui::EndDisabled();
    row.separator();
    ImGui::BeginDisabled(selected == 0);
    if (row.button("📋 コピー")) copy_selection(state);
    ImGui::EndDisabled();
    if (row.button("📌 貼り付け")) paste(state);
    ImGui::BeginDisabled(selected == 0);
    if (row.button("⧉ 複製")) duplicate_selection(state);
    row.separator();
    arrange_tools(state, row, selected);
    ImGui::EndDisabled();
    row.separator();
    row.checkbox("📐 グリッドスナップ", &state.canvas.snap_to_grid);
}

void insert_tools(AppState& state, ToolRow& row) {
    if (row.button("🎉 テンプレートから選ぶ...")) state.show_template_picker = true;
    row.separator();
    if (row.button("🖼️ 画像を挿入...")) insert_picture(state);
    row.separator();
    if (row.button("📑 PDFを開いて書き足す...")) ask_before_replacing(state, open_pdf_to_write_over_command);
    if (row.button("📘 MS Publisher文書 (.pub) をインポート...")) ask_before_replacing(state, import_publisher_command);
    if (row.button("📥 Publisher を編集可能に読み込む")) ask_before_replacing(state, import_publisher_editable_command);
}

void page_design_tools(AppState& state, ToolRow& row) {
    if (!current_page(state)) return;
    row.strong("【用紙サイズ】");
    for (std::size_t i : RIBBON_PAPERS) {
        const PaperSize& paper = paper_sizes()[i];
        if (row.selectable(paper.label, paper_matches(*current_page(state), paper))) set_paper_size(state, i);
    }
    row.separator();
    row.strong("【用紙の向き】");
    const bool landscape = current_page(state)->w > current_page(state)->h;
    if (row.selectable("↕️ 縦向き", !landscape)) set_portrait(state);
    if (row.selectable("↔️ 横向き", landscape)) set_landscape(state);
}

void file_tools(AppState& state, ToolRow& row) {
    if (row.button("📄 新規作成")) ask_before_replacing(state, new_document_command);
    if (row.button("📂 開く (.hmly)...")) ask_before_replacing(state, open_package_command);
    if (row.button("💾 上書き保存")) save_command(state);
    if (row.button("💾 名前を付けて保存...")) save_as_command(state);
    row.separator();
    ImGui::PushFont(row.bold(), 0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImU32>(ImColor(200, 30, 30)));
    if (row.button("📕 PDFとして書き出し...")) export_pdf_command(state);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (row.button("🖨️ 印刷用PDFを書き出し...")) print_pdf_command(state);
}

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
        const float bottom = tools_top + static_cast<float>(rows) * ImGui::GetFrameHeightWithSpacing();
        if (ImGui::GetCursorPosY() < bottom) ImGui::SetCursorPosY(bottom);
        ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
        height = ImGui::GetWindowHeight();
    }
    ImGui::End();
    return height;
}

}  // namespace hm
