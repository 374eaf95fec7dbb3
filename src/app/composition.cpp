#include "app/composition.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace hm {

namespace {

// Byte offset of character `n` (clamped to the end).
std::size_t char_offset(const std::string& s, int n) {
    std::size_t i = 0;
    for (int k = 0; k < n && i < s.size(); ++k) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

}  // namespace

void composition_edit(Composition& c, std::string text, int start, int length) {
    if (text.empty()) {
        composition_clear(c);
        return;
    }
    c.text = std::move(text);
    c.cursor = std::max(0, start);
    c.segment_length = std::max(0, length);
}

void composition_clear(Composition& c) { c = Composition{}; }

ByteRange composition_segment(const Composition& c) {
    const std::size_t b = char_offset(c.text, c.cursor);
    return {b, b + char_offset(c.text.substr(b), c.segment_length)};
}

void draw_composition(const Composition& c) {
    if (c.text.empty()) return;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!g.PlatformImeData.WantVisible) return;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const ImVec2 pos = g.PlatformImeData.InputPos;
    const float h = g.PlatformImeData.InputLineHeight > 0 ? g.PlatformImeData.InputLineHeight : ImGui::GetFontSize();
    const char* s = c.text.c_str();
    const ImVec2 size = ImGui::CalcTextSize(s);
    const float x = pos.x + 2, base = pos.y + h - 1;
    dl->AddRectFilled(pos, ImVec2(pos.x + size.x + 4, pos.y + h), IM_COL32(255, 255, 230, 255));
    dl->AddText(ImVec2(x, pos.y + (h - size.y) * 0.5f), IM_COL32(0, 0, 0, 255), s);
    dl->AddLine(ImVec2(x, base), ImVec2(x + size.x, base), IM_COL32(0, 0, 0, 255), 1.0f);
    const ByteRange seg = composition_segment(c);
    if (seg.end > seg.begin) {
        const float x0 = x + ImGui::CalcTextSize(s, s + seg.begin).x;
        const float x1 = x + ImGui::CalcTextSize(s, s + seg.end).x;
        dl->AddLine(ImVec2(x0, base - 1), ImVec2(x1, base - 1), IM_COL32(0, 0, 0, 255), 3.0f);
    }
    // The caret inside the composition.
    const float cx = x + ImGui::CalcTextSize(s, s + char_offset(c.text, c.cursor)).x;
    dl->AddLine(ImVec2(cx, pos.y + 2), ImVec2(cx, base - 2), IM_COL32(0, 0, 0, 255), 1.0f);
}

}  // namespace hm
