/*
 * Draws the template picker as rows of cards, first the built-in templates by group, then the
 * user's own. Each card takes its picture from the state's Thumbnails, which may have none yet;
 * the card then shows a grey box in its place. A click on a built-in card goes through
 * ask_before_replacing, while a user template goes to choose_user_template. CardFlow breaks the
 * rows, and its count starts again for each group.
 */
#include "app/template_gallery.h"

#include <algorithm>
#include <string>

#include "app/commands.h"
#include "app/frame.h"
#include "base/paths.h"
#include "templates/templates.h"

namespace hm {

namespace {

constexpr float PICTURE = 150;  // the side of a card's picture box
constexpr const char* USE = "このテンプレートを使う";

// Wide enough for the picture and for the button's whole label.
float card_width() {
    return std::max(PICTURE, ImGui::CalcTextSize(USE).x) + ImGui::GetStyle().FramePadding.x * 2;
}

// One card: the picture (a click uses it), the name, the button. True when chosen.
bool card(const UiFonts& fonts, GpuTexture* picture, const char* name, const char* note, bool readable) {
    // The button names its template too, so each can be told apart.
    const std::string use = std::string(USE) + "##" + name;
    const float w = card_width();
    bool chosen = false;
    ImGui::BeginGroup();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // An unreadable template keeps its card, but both of its buttons are disabled, so it can be
    // seen and not chosen.
    ImGui::BeginDisabled(!readable);
    chosen |= ImGui::InvisibleButton("##picture", ImVec2(w, PICTURE));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::EndDisabled();
    // The click area spans the whole card and has moved the cursor down, so the cursor goes back
    // to the top and the picture is centred over it: with w 166 it starts 8 to the right.
    ImGui::SetCursorScreenPos(ImVec2(at.x + (w - PICTURE) * 0.5f, at.y));
    draw_thumbnail(picture, ImVec2(PICTURE, PICTURE), !readable);
    if (hovered && readable)
        ImGui::GetWindowDrawList()->AddRect(at, ImVec2(at.x + w, at.y + PICTURE),
                                            ImGui::GetColorU32(ImGuiCol_ButtonHovered), 4, 0, 2);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    if (readable) {
        ImGui::PushFont(fonts.bold, 0.0f);
        ImGui::TextWrapped("%s", name);
        ImGui::PopFont();
    } else {
        ImGui::TextDisabled("%s", name);
    }
    if (!readable && note) {
        ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImU32>(ImColor(200, 30, 30)));
        ImGui::TextWrapped("%s", note);
        ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    ImGui::BeginDisabled(!readable);
    chosen |= ImGui::Button(use.c_str(), ImVec2(w, 0));
    ImGui::EndDisabled();
    ImGui::EndGroup();
    // After EndGroup the last item is the whole group, so the tooltip shows wherever the pointer
    // rests on the card. An unreadable card has its note printed in red instead.
    if (readable && note && ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) ImGui::SetTooltip("%s", note);
    return chosen && readable;
}

// Cards side by side, as many a row as the width takes.
struct CardFlow {
    // Used as a divisor in next(), so it must be at least 1.
    int per_row = 1;
    int placed = 0;
    void next() {
        // Call before each card. With per_row 3, cards 0 to 2 share a row; card 3 gives 3 % 3 == 0
        // and starts a new one, with a small gap above it. The first card of a group gets no gap,
        // since placed is then 1.
        if (placed++ % per_row != 0) ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x * 2);
        else if (placed > 1) ImGui::Dummy(ImVec2(0, 4));
    }
};

void group_heading(const UiFonts& fonts, const char* name) {
    ImGui::Dummy(ImVec2(0, 4));
    heading_label(fonts, name);
    ImGui::Separator();
}

}  // namespace

Thumbnails& thumbnails(AppState& state) {
    if (!state.thumbnails) state.thumbnails = std::make_shared<Thumbnails>();
    return *state.thumbnails;
}

void draw_thumbnail(GpuTexture* texture, ImVec2 size, bool greyed) {
    // Read before Dummy, which reserves the space and moves the cursor on.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    paint_thumbnail(texture, at, size, greyed);
}

void paint_thumbnail(GpuTexture* texture, ImVec2 at, ImVec2 size, bool greyed) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (!texture) {
        draw->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), IM_COL32(225, 225, 228, 255), 2);
        const char* mark = greyed ? "⚠" : "…";
        const ImVec2 t = ImGui::CalcTextSize(mark);
        draw->AddText(ImVec2(at.x + (size.x - t.x) * 0.5f, at.y + (size.y - t.y) * 0.5f),
                      ImGui::GetColorU32(ImGuiCol_TextDisabled), mark);
        return;
    }
    const FitBox box = fit_in_box(static_cast<float>(texture->width()), static_cast<float>(texture->height()), size.x, size.y);
    const ImVec2 a(at.x + box.x, at.y + box.y), b(at.x + box.x + box.w, at.y + box.y + box.h);
    // The shadow, 2 pixels right and down, is painted first so that the picture covers all but its
    // edge.
    draw->AddRectFilled(ImVec2(a.x + 2, a.y + 2), ImVec2(b.x + 2, b.y + 2), IM_COL32(0, 0, 0, 40));
    draw->AddImage(texture->ref(), a, b, ImVec2(0, 0), ImVec2(1, 1), greyed ? IM_COL32(255, 255, 255, 110) : IM_COL32_WHITE);
    draw->AddRect(a, b, IM_COL32(150, 150, 155, 255));
}

void template_gallery(AppState& state, const UiFonts& fonts, float width, float height) {
    if (!state.user_templates.listed) list_user_templates(state);
    Thumbnails& pictures = thumbnails(state);
    ImGui::BeginChild("##templates", ImVec2(width, height));
    CardFlow flow;
    // n cards need n widths but n - 1 gaps, so one gap is added to the available width before
    // dividing. With 500 available, cards of 158 and gaps of 16, 516 / 174 gives 2; a third card
    // would need 506. A region narrower than one card still gets one per row.
    flow.per_row = std::max(1, static_cast<int>((ImGui::GetContentRegionAvail().x + ImGui::GetStyle().ItemSpacing.x * 2) /
                                                (card_width() + ImGui::GetStyle().ItemSpacing.x * 2)));
    const auto& catalogue = template_catalogue();
    static const Page fixed;  // a built-in template never changes: drawn once
    for (const char* group : TEMPLATE_GROUPS) {
        group_heading(fonts, group);
        flow.placed = 0;
        for (int i = 0; i < TEMPLATE_COUNT; ++i) {
            const TemplateInfo& t = catalogue[static_cast<std::size_t>(i)];
            if (std::string_view(t.group) != group) continue;
            flow.next();
            ImGui::PushID(i);
            GpuTexture* picture = pictures.get("template:" + std::to_string(i), fixed, {}, [i] { return make_template(i); });
            // The index is captured by value because the step may run in a later frame, after the
            // user has answered the save prompt.
            if (card(fonts, picture, t.name, t.description, true))
                ask_before_replacing(state, [i](AppState& s) { choose_template(s, i); });
            ImGui::PopID();
        }
    }
    group_heading(fonts, "マイテンプレート");
    const UserTemplates& mine = state.user_templates;
    if (!mine.problem.empty()) ImGui::TextWrapped("%s", mine.problem.c_str());
    else if (mine.list.empty()) ImGui::TextDisabled("「テンプレートとして保存」で今の文書をここに加えられます。");
    flow.placed = 0;
    for (std::size_t i = 0; i < mine.list.size(); ++i) {
        const UserTemplate& t = mine.list[i];
        flow.next();
        // Offset by 1000 to keep these IDs apart from the built-in cards', which count from 0 in
        // the same child window; the card's own "##picture" ID is the same on every card.
        ImGui::PushID(static_cast<int>(i) + 1000);
        GpuTexture* picture = nullptr;
        if (t.doc) {
            const Document& doc = *t.doc;
            // Reads the first page, so a template that has a document must have at least one page.
            picture = pictures.get("user:" + path_text(t.path), doc.pages[0], page_buffers(doc, 0),
                                   [&doc] { return one_page_document(doc, 0); });
        }
        const std::string problem = t.problem.empty() && t.doc ? std::string() : t.problem;
        // A template without a document counts as unreadable: its card is greyed and cannot be
        // chosen.
        const bool chosen = card(fonts, picture, t.name.c_str(), problem.empty() ? nullptr : problem.c_str(), t.doc.has_value());
        ImGui::PopID();
        if (chosen) {
            choose_user_template(state, i);
            break;  // the list may change under us
        }
    }
    ImGui::EndChild();
}

}  // namespace hm
