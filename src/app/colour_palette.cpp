/*
 * Draws the contents of a colour popup with ImGui and writes the user's choice straight into the
 * caller's colour. One of two views is shown, rows of swatches or the full picker, and the switch
 * between them lives in ImGui's window storage. The rows come from a fixed table, a scan of the
 * document and the recent list in the state, all drawn by the same helper. A swatch click closes
 * the popup and enters the recent list; a picker change goes to picked_colour instead and the
 * popup stays.
 */
#include "app/colour_palette.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/properties.h"
#include "app/state.h"

namespace hm {

namespace {

// Ten hues, chosen to stay inside what process printing reproduces.
constexpr std::array<Rgba, SWATCH_COLUMNS> HUES{{
    {230, 0, 18, 255},    // 赤
    {235, 97, 0, 255},    // 橙
    {243, 152, 0, 255},   // 山吹
    {255, 241, 0, 255},   // 黄
    {143, 195, 31, 255},  // 黄緑
    {0, 153, 68, 255},    // 緑
    {0, 158, 150, 255},   // 青緑
    {0, 160, 233, 255},   // 水色
    {0, 104, 183, 255},   // 青
    {146, 7, 131, 255},   // 紫
}};

// t runs from 0 (gives a) to 1 (gives b). The cast cuts the fraction off, so the added 0.5 rounds
// to nearest: 0 toward 255 by 0.25 is 63.75, and 64.25 is cut to 64.
std::uint8_t mix(std::uint8_t a, std::uint8_t b, float t) {
    return static_cast<std::uint8_t>(a + (static_cast<float>(b) - a) * t + 0.5f);
}

Rgba toward(Rgba c, std::uint8_t to, float t) { return Rgba{mix(c.r, to, t), mix(c.g, to, t), mix(c.b, to, t), 255}; }

void add_unique(std::vector<Rgba>& out, Rgba c, std::size_t limit) {
    if (out.size() < limit && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
}

// One swatch as a labelled button, so it can be found and clicked by name.
bool swatch(const char* id, Rgba c, bool current) {
    const float size = ImGui::GetFrameHeight();
    // Read before the button, which moves the cursor on. The button itself is invisible and only
    // takes the click; the square is painted at this place afterwards.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(size, size));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + size, at.y + size), IM_COL32(c.r, c.g, c.b, c.a));
    const bool hovered = ImGui::IsItemHovered();
    dl->AddRect(at, ImVec2(at.x + size, at.y + size),
                current || hovered ? IM_COL32(0, 110, 200, 255) : IM_COL32(160, 160, 160, 255), 0, 0,
                current ? 2.5f : 1.0f);
    if (hovered) ImGui::SetTooltip("%s", colour_hex(c).c_str());
    return clicked;
}

bool swatch_rows(const char* prefix, const std::vector<Rgba>& colours, Rgba& c) {
    bool chosen = false;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (i % SWATCH_COLUMNS != 0) ImGui::SameLine(0, 2);
        // The prefix keeps the groups' ids apart in one window: "##std0" and "##doc0" are
        // different items.
        const std::string id = std::string("##") + prefix + std::to_string(i);
        // swatch() stands before the test of chosen, so the remaining swatches are still drawn in
        // the frame of a click.
        if (swatch(id.c_str(), colours[i], colours[i] == c) && !chosen) {
            // The swatch's colour keeps the alpha the field had.
            c = Rgba{colours[i].r, colours[i].g, colours[i].b, c.a};
            chosen = true;
        }
    }
    return chosen;
}

// "その他の色…": the full picker, its numbers labelled in Japanese.
bool full_picker(Rgba& c) {
    std::array<float, 4> f = colour_to_floats(c);
    const ImGuiColorEditFlags flags = ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf |
                                      ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoSidePreview |
                                      ImGuiColorEditFlags_NoInputs;
    bool changed = false;
    if (ImGui::ColorPicker4("##picker", f.data(), flags)) {
        c = colour_from_floats(f);
        changed = true;
    }
    int v[4] = {c.r, c.g, c.b, c.a};
    const char* labels[4] = {"赤", "緑", "青", "不透明度"};
    for (int i = 0; i < 4; ++i) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(labels[i]);
        ImGui::SameLine(ImGui::CalcTextSize("不透明度").x + ImGui::GetStyle().ItemSpacing.x * 2);
        ImGui::SetNextItemWidth(160);
        // AlwaysClamp holds typed values to 0..255 as well; without it a typed 300 would wrap to
        // 44 in the casts below.
        if (ImGui::DragInt((std::string("##") + labels[i]).c_str(), &v[i], 1, 0, 255, "%d",
                           ImGuiSliderFlags_AlwaysClamp)) {
            c = Rgba{static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]), static_cast<std::uint8_t>(v[2]),
                     static_cast<std::uint8_t>(v[3])};
            changed = true;
        }
    }
    return changed;
}

}  // namespace

const std::array<Rgba, SWATCH_COLUMNS * SWATCH_ROWS>& standard_swatches() {
    static const std::array<Rgba, SWATCH_COLUMNS * SWATCH_ROWS> table = [] {
        std::array<Rgba, SWATCH_COLUMNS * SWATCH_ROWS> t{};
        // The first row: white to black in ten steps.
        for (int i = 0; i < SWATCH_COLUMNS; ++i) {
            // Integer division still ends exactly on black: 255, then 255 - 28 = 227, 199 and so
            // on down to 0.
            const auto g = static_cast<std::uint8_t>(255 - i * 255 / (SWATCH_COLUMNS - 1));
            t[static_cast<std::size_t>(i)] = Rgba{g, g, g, 255};
        }
        // Then each hue pale, light, pure, dark and deep.
        const std::pair<std::uint8_t, float> tones[] = {{255, 0.8f}, {255, 0.5f}, {0, 0.0f}, {0, 0.25f}, {0, 0.5f}};
        // A tone is the value to move toward and how far. The red {230, 0, 18} becomes {250, 204,
        // 208} when pale and {173, 0, 14} when dark, and 0.0 leaves it unchanged. Row 0 of this
        // loop fills entries 10 to 19, after the greys.
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < SWATCH_COLUMNS; ++col)
                t[static_cast<std::size_t>((row + 1) * SWATCH_COLUMNS + col)] =
                    toward(HUES[static_cast<std::size_t>(col)], tones[row].first, tones[row].second);
        return t;
    }();
    return table;
}

std::vector<Rgba> document_colours(const Document& doc, std::size_t limit) {
    std::vector<Rgba> out;
    for (const Page& page : doc.pages) {
        if (const auto* bg = std::get_if<BgColor>(&page.bg)) add_unique(out, bg->color, limit);
        for (const Obj& o : page.objs) {
            if (const auto* t = std::get_if<TextBox>(&o.kind)) {
                add_unique(out, t->color, limit);
                if (t->fill) add_unique(out, *t->fill, limit);
                if (t->stroke) add_unique(out, t->stroke->color, limit);
            } else if (const auto* s = std::get_if<Shape>(&o.kind)) {
                if (s->fill) add_unique(out, *s->fill, limit);
                if (s->stroke) add_unique(out, s->stroke->color, limit);
            } else if (const auto* l = std::get_if<Line>(&o.kind)) {
                add_unique(out, l->stroke.color, limit);
            }
            if (out.size() >= limit) return out;
        }
    }
    return out;
}

// c is taken by value, so it may be an element of recent itself, which the erase could otherwise
// overwrite. A colour already listed moves to the front; an eleventh pushes the oldest off the
// end.
void remember_colour(std::vector<Rgba>& recent, Rgba c) {
    std::erase(recent, c);
    recent.insert(recent.begin(), c);
    if (recent.size() > RECENT_COLOURS) recent.resize(RECENT_COLOURS);
}

std::string colour_hex(Rgba c) {
    char buf[16];
    if (c.a == 255) std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
    else std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", c.r, c.g, c.b, c.a);
    return buf;
}

bool colour_palette(AppState& state, Rgba& c, unsigned owner) {
    // ImGui keeps this flag between frames for the current window, so the view stays until one of
    // the two buttons switches it.
    bool& more = *ImGui::GetStateStorage()->GetBoolRef(ImGui::GetID("##more"), false);
    if (more) {
        const bool changed = full_picker(c);
        if (ImGui::Button("← 色見本に戻る")) more = false;
        // A drag reports a change on many frames, and each would take a place in the recent list;
        // here only the latest value is held.
        if (changed) state.picked_colour = c;
        return changed;
    }
    bool chosen = false;
    ImGui::TextUnformatted("標準の色");
    const auto& standard = standard_swatches();
    // |= does not short-circuit, so the groups below are still drawn after a click in this one.
    chosen |= swatch_rows("std", std::vector<Rgba>(standard.begin(), standard.end()), c);
    const std::vector<Rgba> used = document_colours(state.document);
    if (!used.empty()) {
        ImGui::TextUnformatted("この文書の色");
        chosen |= swatch_rows("doc", used, c);
    }
    if (!state.recent_colours.empty()) {
        ImGui::TextUnformatted("最近使った色");
        chosen |= swatch_rows("recent", state.recent_colours, c);
    }
    ImGui::Separator();
    if (ImGui::Button("その他の色…")) more = true;
    if (owner) {
        ImGui::SameLine();
        if (ImGui::Button("💧 スポイト")) {
            start_eyedropper(state, owner);
            ImGui::CloseCurrentPopup();
        }
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) ImGui::SetTooltip("ページ上の色を拾います");
    }
    if (chosen) {
        // Done only after the rows are drawn: swatch_rows walks this same vector, and an insert
        // during its loop could invalidate it.
        remember_colour(state.recent_colours, c);
        ImGui::CloseCurrentPopup();
    }
    return chosen;
}

}  // namespace hm
