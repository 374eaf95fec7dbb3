#include "app/font_list.h"

#include <imgui.h>
#include <misc/cpp/imgui_stdlib.h>

#include <vector>

#include "app/properties.h"

namespace hm {

namespace {

std::vector<std::string> families_in(const Document& doc) {
    std::vector<std::string> out;
    for (const Page& page : doc.pages)
        for (const Obj& top : page.objs)
            visit_objects(top, [&](const Obj& o) {
                if (const auto* box = std::get_if<TextBox>(&o.kind)) {
                    out.push_back(box->font);
                    for (const TextRun& r : box->runs)
                        if (r.font) out.push_back(*r.font);
                }
            });
    return out;
}

}  // namespace

bool font_list_combo(const FontRegistry* reg, const Document& doc, std::string& font, std::string& query,
                     const char* shown) {
    const std::string preview = shown ? shown : font_preview(reg, font);
    bool changed = false;
    // Its label above it: the whole row is left for long names.
    ImGui::TextUnformatted("フォント");
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (!ImGui::BeginCombo("##フォント", preview.c_str(), ImGuiComboFlags_HeightLarge)) return false;
    if (!reg) {
        ImGui::TextDisabled("フォントを読み込み中…");
        ImGui::EndCombo();
        return false;
    }
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputTextWithHint("##フォント検索", "フォント名で検索", &query);
    if (!reg->find_family(font)) ImGui::TextDisabled("%s", family_label(*reg, font).c_str());
    const std::vector<const FamilyEntry*> entries = font_list(*reg, families_in(doc), query);
    if (entries.empty()) ImGui::TextDisabled("該当するフォントがありません");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FamilyEntry& e = *entries[i];
        ImGui::PushID(static_cast<int>(i));
        const bool selected = e.family == font;
        if (ImGui::Selectable(e.display_name.c_str(), selected) && !selected) {
            font = e.family;
            changed = true;
        }
        if (selected && ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
    return changed;
}

}  // namespace hm
