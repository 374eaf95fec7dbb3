// The pages panel: one entry per page, and adding and deleting pages. The
// buttons stay below the list whatever its length, and the list follows the
// current page when it changes.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/frame.h"
#include "app/history.h"
#include "app/properties.h"
#include "app/template_gallery.h"

namespace hm {

namespace {

constexpr const char* ADD_PAGE = "➕ ページ追加";
constexpr const char* DUPLICATE_PAGE = "⧉ ページを複製";
constexpr const char* DELETE_PAGE = "🗑️ ページ削除";
constexpr const char* PAGE_DRAG = "HM_PAGE";
constexpr float PAGE_PICTURE_H = 72;  // a page entry's picture box at most

float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

// The last item, an entry of a list at `index`, is dragged (showing `shown`)
// onto another: `move(from, index)` when it is dropped there.
template <class Move>
void list_drag_and_drop(const char* type, std::size_t index, std::string_view shown, Move&& move) {
    if (ImGui::BeginDragDropSource()) {
        ImGui::SetDragDropPayload(type, &index, sizeof index);
        ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
        ImGui::EndDragDropSource();
    }
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(type)) {
            std::size_t from = 0;
            std::memcpy(&from, p->Data, sizeof from);
            move(from, index);
        }
        ImGui::EndDragDropTarget();
    }
}

// A page entry is dragged onto another: the page moves to that place.
void page_drag_and_drop(AppState& state, std::size_t page, const std::string& label) {
    list_drag_and_drop(PAGE_DRAG, page, label, [&](std::size_t from, std::size_t to) { move_page(state, from, to); });
}

// A millimetre field of the page's size; its session is one step. The value
// shown is a copy, so the step's snapshot is the page before the edit.
bool mm_field(AppState& state, const char* label, float& mm) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    const bool changed = ImGui::DragFloat((std::string("##") + label).c_str(), &mm, 0.5f, PAGE_MM_MIN, PAGE_MM_MAX,
                                          "%.1f mm", ImGuiSliderFlags_AlwaysClamp);
    if (changed || ImGui::IsItemActive()) {
        const ImGuiID id = ImGui::GetItemID();
        if (!state.edit_before || state.edit_owner != id) begin_edit(state, id);
        keep_edit(state);
    }
    return changed;
}

// The current page's size (a paper or any size in mm) and its background.
void page_settings(AppState& state) {
    Page* page = current_page(state);
    if (!page) return;
    ImGui::TextUnformatted("ページ設定");
    const char* preview = "ユーザー設定";
    for (const PaperSize& paper : paper_sizes()) {
        const bool landscape = page->w > page->h;
        if (paper_matches(*page, paper) ||
            (landscape && std::abs(page->w - paper.h) < 1 && std::abs(page->h - paper.w) < 1))
            preview = paper.label;
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##用紙", preview)) {
        for (std::size_t i = 0; i < paper_sizes().size(); ++i) {
            if (!ImGui::Selectable(paper_sizes()[i].label, preview == paper_sizes()[i].label)) continue;
            set_page_paper(state, i);
        }
        ImGui::EndCombo();
    }
    float w = pt_to_mm(page->w), h = pt_to_mm(page->h);
    const bool w_changed = mm_field(state, "幅", w);
    const bool h_changed = mm_field(state, "高さ", h);
    if (w_changed || h_changed)
        set_page_size_mm(state, w_changed ? std::optional<float>(w) : std::nullopt,
                         h_changed ? std::optional<float>(h) : std::nullopt);
    if (std::holds_alternative<BgPdfPage>(page->bg)) {
        ImGui::TextDisabled("背景: PDF");
        return;
    }
    bool coloured = std::holds_alternative<BgColor>(page->bg);
    if (ImGui::Checkbox("背景色", &coloured))
        set_page_background(state, coloured ? std::optional<Rgba>(Rgba{255, 250, 235, 255}) : std::nullopt);
    if (auto* bg = std::get_if<BgColor>(&current_page(state)->bg)) {
        ImGui::SameLine();
        colour_button(state, "##page_bg", bg->color);
    }
}

// A page's entry: its picture above its name (the picture drawn on the
// thumbnails' worker, again only when the page changed). True when clicked.
// `picture_h` 0: the name alone (a list too short for pictures).
bool page_entry(AppState& state, std::size_t page, const std::string& label, float picture_h) {
    if (picture_h <= 0) return ImGui::Selectable(label.c_str(), page == state.current_page);
    const float text_h = ImGui::GetTextLineHeight();
    const ImVec2 box(ImGui::GetContentRegionAvail().x - 8, picture_h);
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 1.0f));
    const bool clicked = ImGui::Selectable(label.c_str(), page == state.current_page, 0,
                                           ImVec2(0, picture_h + text_h + 6));
    ImGui::PopStyleVar();
    const ImVec2 at = ImGui::GetItemRectMin();
    const Document& doc = state.document;
    GpuTexture* picture = thumbnails(state).get("page:" + std::to_string(page), doc.pages[page],
                                                page_buffers(doc, page),
                                                [&doc, page] { return one_page_document(doc, page); },
                                                // A drag or a field's session: drawn once it ends.
                                                !state.edit_before && !state.canvas.pressing);
    paint_thumbnail(picture, ImVec2(at.x + 4, at.y + 2), box);
    return clicked;
}

// The rows below the list: the buttons, a separator and the page's settings.
float footer_height(const AppState& state) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const int buttons = state.document.pages.size() >= 2 ? 3 : 2;
    const int settings = current_page(state) ? 5 : 0;  // label, paper, width, height, background
    return 2 + style.ItemSpacing.y * 4 + ImGui::GetFrameHeightWithSpacing() * (buttons + settings) -
           style.ItemSpacing.y;
}

// "ページ" and "オブジェクト", the panel's two lists; true on the objects.
bool panel_tabs(AppState& state, const UiFonts& fonts) {
    ImGui::PushFont(fonts.bold, 0.0f);
    for (const auto& [label, objects] : {std::pair{"ページ", false}, std::pair{"オブジェクト", true}}) {
        if (objects) ImGui::SameLine();
        if (ImGui::Selectable(label, state.show_object_list == objects, 0, ImGui::CalcTextSize(label)))
            state.show_object_list = objects;
    }
    ImGui::PopFont();
    ImGui::Separator();
    return state.show_object_list;
}

// An object's line in the list: its kind and, for text, its first words.
std::string object_line(const Obj& o) {
    std::string text = object_heading(o);
    text.resize(text.size() - std::string("の設定").size());
    if (const auto* t = std::get_if<TextBox>(&o.kind)) {
        std::string first = t->text.substr(0, t->text.find('\n'));
        // Whole characters only: UTF-8 continuation bytes are 10xxxxxx.
        std::size_t cut = 0, chars = 0;
        while (cut < first.size() && chars < 12) {
            ++cut;
            while (cut < first.size() && (static_cast<unsigned char>(first[cut]) & 0xC0) == 0x80) ++cut;
            ++chars;
        }
        text += ": " + first.substr(0, cut) + (cut < first.size() ? "…" : "");
    } else if (const auto* g = std::get_if<Group>(&o.kind)) {
        text += " (" + std::to_string(g->objs.size()) + " 個)";
    }
    return text;
}

// Moves the object at stacking index `from` to index `to`, one step.
void restack(AppState& state, std::size_t from, std::size_t to) {
    Page* page = current_page(state);
    if (!page || from >= page->objs.size() || to >= page->objs.size() || from == to) return;
    push_undo(state);
    Obj moved = std::move(page->objs[from]);
    page->objs.erase(page->objs.begin() + static_cast<std::ptrdiff_t>(from));
    page->objs.insert(page->objs.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    mark_changed(state);
}

// One step that changes a listed object of the current page.
void change_listed_object(AppState& state, std::uint64_t id, void (*change)(Obj&)) {
    Page* page = current_page(state);
    if (!page) return;
    const auto at = find_object(*page, id);
    if (!at) return;
    push_undo(state);
    change(page->objs[*at]);
    mark_changed(state);
}

void toggle_object_lock(AppState& state, std::uint64_t id) {
    change_listed_object(state, id, [](Obj& o) {
        o.lock = o.lock == LockState::Locked ? LockState::Free : LockState::Locked;
    });
}

// A group's children under its row, indented, the top-most first; a click
// chooses one inside the group as a double click on the canvas does.
void child_rows(AppState& state, const Obj& group, int depth) {
    const auto& kids = std::get<Group>(group.kind).objs;
    for (std::size_t row = 0; row < kids.size(); ++row) {
        const Obj& c = kids[kids.size() - 1 - row];
        ImGui::PushID(static_cast<int>(c.id));
        ImGui::Indent(ImGui::GetFontSize() * static_cast<float>(depth));
        const std::string label =
            fit_text(object_line(c), ImGui::GetContentRegionAvail().x,
                     [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; }) +
            "##child";
        const std::uint64_t id = c.id;
        const bool clicked = ImGui::Selectable(label.c_str(), is_selected(state.selection, id));
        ImGui::Unindent(ImGui::GetFontSize() * static_cast<float>(depth));
        if (!clicked && is_group(c)) child_rows(state, c, depth + 1);
        ImGui::PopID();
        if (clicked) {
            state.selection = {id};
            return;  // the selection changed under the list: the next frame shows it
        }
    }
}

// Hides the object or shows it again, one step.
void toggle_object_hidden(AppState& state, std::uint64_t id) {
    change_listed_object(state, id, [](Obj& o) { o.hidden = !o.hidden; });
}

// The current page's objects, the top-most first: a click selects (Ctrl
// adds), also one hidden under others; a drag restacks; the padlock locks;
// the eye hides (a hidden object's line is greyed).
void object_list(AppState& state) {
    Page* page = current_page(state);
    if (!page) return;
    if (page->objs.empty()) ImGui::TextDisabled("オブジェクトはありません");
    if (!ImGui::BeginChild("##objects_list")) {
        ImGui::EndChild();
        return;
    }
    constexpr const char* OBJECT_DRAG = "HM_OBJECT";
    for (std::size_t row = 0; row < page->objs.size(); ++row) {
        const std::size_t index = page->objs.size() - 1 - row;
        const Obj& o = page->objs[index];
        ImGui::PushID(static_cast<int>(o.id));
        const bool locked = o.lock == LockState::Locked;
        const std::uint64_t id = o.id;
        // The padlock and the eye close together, leaving the row its text.
        const ImGuiStyle& style = ImGui::GetStyle();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(1, style.FramePadding.y));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, style.ItemSpacing.y));
        if (ImGui::SmallButton(locked ? "🔒##lock" : "🔓##lock")) toggle_object_lock(state, id);
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
            ImGui::SetTooltip("%s", locked ? "ロックを解除" : "ロック");
        ImGui::SameLine();
        const bool hidden = o.hidden;
        if (ImGui::SmallButton(hidden ? "—##eye" : "👁##eye")) toggle_object_hidden(state, id);
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
            ImGui::SetTooltip("%s", hidden ? "表示する" : "隠す (印刷されません)");
        ImGui::SameLine();
        ImGui::PopStyleVar(2);
        // Cut to the panel's width, so a click on it lands on it.
        const std::string line = object_line(page->objs[index]);
        const std::string label =
            fit_text(line, ImGui::GetContentRegionAvail().x,
                     [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; }) +
            "##object";
        if (hidden) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        const bool picked = ImGui::Selectable(label.c_str(), is_selected(state.selection, id));
        if (hidden) ImGui::PopStyleColor();
        if (picked) {
            if (ImGui::GetIO().KeyCtrl) {
                if (is_selected(state.selection, id)) std::erase(state.selection, id);
                else state.selection.push_back(id);
            } else {
                state.selection = {id};
            }
        }
        list_drag_and_drop(OBJECT_DRAG, index, std::string_view(label).substr(0, label.find("##")),
                           [&](std::size_t from, std::size_t to) { restack(state, from, to); });
        if (is_group(page->objs[index])) child_rows(state, page->objs[index], 2);
        ImGui::PopID();
        // A restack, lock or hiding changed the list under us: the next frame shows it.
        if (current_page(state) != page || page->objs.size() <= index || page->objs[index].id != id) break;
    }
    ImGui::EndChild();
}

}  // namespace

float pages_panel_width() {
    // Wide enough that neither button is ever cut, with a little air.
    // The two tabs side by side count as one more button (bold is a little wider).
    const float tabs = (ImGui::CalcTextSize("ページ").x + ImGui::CalcTextSize("オブジェクト").x) * 1.08f +
                       ImGui::GetStyle().ItemSpacing.x;
    const float buttons =
        std::max({button_width(ADD_PAGE), button_width(DUPLICATE_PAGE), button_width(DELETE_PAGE), tabs});
    return std::max(120.0f, buttons + ImGui::GetStyle().WindowPadding.x * 2 + 8);
}

float show_pages_panel(AppState& state, const UiFonts& fonts, float top, float bottom) {
    float width = pages_panel_width();
    if (begin_side_panel("##pages", false, width, top, bottom)) {
        if (panel_tabs(state, fonts)) {
            object_list(state);
            width = ImGui::GetWindowWidth();
            ImGui::End();
            return width;
        }
        const float footer = footer_height(state);
        const std::size_t count = state.document.pages.size();
        // The list follows a page made current by any means (added, chosen, undone).
        const bool follow = state.current_page != state.pages_list_shown;
        state.pages_list_shown = state.current_page;
        // Pictures as large as the list lets one entry show whole, up to
        // PAGE_PICTURE_H; none in a list too short for them.
        const float list_h = ImGui::GetContentRegionAvail().y - footer;
        float picture_h = std::min(PAGE_PICTURE_H, list_h - ImGui::GetTextLineHeight() - 6 -
                                                       ImGui::GetStyle().ItemSpacing.y * 2 - 8);
        if (picture_h < 32) picture_h = 0;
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
                    if (page_entry(state, page, label, picture_h)) choose_page(state, page);
                    page_drag_and_drop(state, page, label);
                    if (follow && page == state.current_page) ImGui::SetScrollHereY(0.5f);
                    ImGui::PopID();
                }
            }
        }
        ImGui::EndChild();
        ImGui::Separator();
        if (ImGui::Button(ADD_PAGE, ImVec2(-FLT_MIN, 0))) add_page(state);
        ImGui::BeginDisabled(!current_page(state));
        if (ImGui::Button(DUPLICATE_PAGE, ImVec2(-FLT_MIN, 0))) duplicate_page(state);
        ImGui::EndDisabled();
        if (state.document.pages.size() >= 2 && ImGui::Button(DELETE_PAGE, ImVec2(-FLT_MIN, 0))) delete_page(state);
        ImGui::Separator();
        page_settings(state);
        width = ImGui::GetWindowWidth();
    }
    ImGui::End();
    return width;
}

}  // namespace hm
