// The properties panel: edits the selected object in place. Edits are not
// history steps; they travel with the document to the next recorded one.
#include <imgui.h>
#include <misc/cpp/imgui_stdlib.h>

#include <cmath>
#include <string>

#include "app/frame.h"
#include "app/properties.h"
#include "fonts/fonts.h"

namespace hm {

std::array<float, 4> colour_to_floats(Rgba c) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

Rgba colour_from_floats(const std::array<float, 4>& f) {
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return Rgba{byte(f[0]), byte(f[1]), byte(f[2]), byte(f[3])};
}

int opacity_percent(float opacity) { return std::max(0, static_cast<int>(std::lround(opacity * 100))); }

std::string font_preview(const FontRegistry* registry, const std::string& font) {
    if (!registry) return font;
    const FamilyEntry* e = registry->find_family(font);
    return e ? e->display_name : font + "（未インストール）";
}

namespace {

const char* kind_name(const Obj& o) {
    if (std::holds_alternative<TextBox>(o.kind)) return "テキスト";
    if (const auto* s = std::get_if<Shape>(&o.kind)) {
        switch (s->kind) {
            case ShapeKind::Rect: return "四角形";
            case ShapeKind::RoundRect: return "角丸四角形";
            case ShapeKind::Ellipse: return "楕円";
        }
    }
    if (std::holds_alternative<Line>(o.kind)) return "線";
    return "画像";
}

float label_width(const char* label) { return ImGui::CalcTextSize(label).x + ImGui::GetStyle().ItemSpacing.x; }

// A labelled drag field in points, `width` wide; true when the user changed
// it. Typed values are brought into the range; a value only shown is never
// rewritten.
bool drag(const char* label, float* v, float speed, float lo, float hi, float width) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(40.0f, width));
    const std::string id = std::string("##") + label;
    return ImGui::DragFloat(id.c_str(), v, speed, lo, hi, "%.1f pt", ImGuiSliderFlags_AlwaysClamp);
}

// Two labelled fields sharing one row.
bool drag_pair(const char* la, float* a, float lo_a, float hi_a, const char* lb, float* b, float lo_b, float hi_b) {
    const float field = (ImGui::GetContentRegionAvail().x - label_width(la) - label_width(lb) -
                         ImGui::GetStyle().ItemSpacing.x) / 2;
    bool changed = drag(la, a, 1, lo_a, hi_a, field);
    ImGui::SameLine();
    changed |= drag(lb, b, 1, lo_b, hi_b, field);
    return changed;
}

// A field that takes the row but for `after` at its right.
float field_width(const char* label, float after) {
    return ImGui::GetContentRegionAvail().x - label_width(label) - after;
}

float swatch_width(const char* label) {
    return label_width(label) + ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x;
}

// The toolkit's colour widgets work on straight alpha floats, as the
// document stores them, so (255, 0, 0, 128) comes back as it went in.
bool colour_button(const char* id, Rgba& c) {
    std::array<float, 4> f = colour_to_floats(c);
    const ImGuiColorEditFlags flags =
        ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_AlphaBar |
        ImGuiColorEditFlags_AlphaPreviewHalf | ImGuiColorEditFlags_Uint8;
    if (!ImGui::ColorEdit4(id, f.data(), flags)) return false;
    c = colour_from_floats(f);
    return true;
}

bool font_combo(std::string& font) {
    // Built off the UI thread at start-up; until then only the current name shows.
    const FontRegistry* reg = font_registry_if_ready();
    const std::string preview = font_preview(reg, font);
    bool changed = false;
    if (ImGui::BeginCombo("フォント", preview.c_str())) {
        if (!reg) {
            ImGui::TextDisabled("フォントを読み込み中…");
        } else {
            for (std::size_t i = 0; i < reg->families().size(); ++i) {
                const FamilyEntry& e = reg->families()[i];
                ImGui::PushID(static_cast<int>(i));
                const bool selected = e.family == font;
                if (ImGui::Selectable(e.display_name.c_str(), selected) && !selected) {
                    font = e.family;
                    changed = true;
                }
                if (selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

bool text_box_section(const UiFonts& fonts, TextBox& t) {
    bool changed = false;
    strong_label(fonts, "【テキスト内容】");
    const float h = ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2;
    // The document's undo serves; the field's own would fight it for Ctrl+Z.
    changed |= ImGui::InputTextMultiline("##text", &t.text, ImVec2(ImGui::GetContentRegionAvail().x, h),
                                         ImGuiInputTextFlags_NoUndoRedo);
    ImGui::Separator();
    strong_label(fonts, "【フォント設定】");
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - label_width("フォント"));
    changed |= font_combo(t.font);
    const float bold_w = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                         ImGui::CalcTextSize("太字 (Bold)").x + ImGui::GetStyle().ItemSpacing.x;
    changed |= drag("サイズ:", &t.size, 0.5f, 6, 144, field_width("サイズ:", bold_w));
    ImGui::SameLine();
    bool bold = t.weight == FontWeight::Bold;
    if (ImGui::Checkbox("太字 (Bold)", &bold)) {
        t.weight = bold ? FontWeight::Bold : FontWeight::Regular;
        changed = true;
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("横揃え:");
    const std::pair<const char*, HAlign> aligns[] = {{"左", HAlign::Left}, {"中", HAlign::Center}, {"右", HAlign::Right}};
    for (const auto& [label, align] : aligns) {
        ImGui::SameLine();
        if (ImGui::Selectable(label, t.halign == align, 0, ImGui::CalcTextSize(label)) && t.halign != align) {
            t.halign = align;
            changed = true;
        }
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("文字色:");
    ImGui::SameLine();
    changed |= colour_button("##color", t.color);
    return changed;
}

bool shape_section(const UiFonts& fonts, Shape& s) {
    bool changed = false;
    strong_label(fonts, "【図形スタイル】");
    bool fill = s.fill.has_value();
    if (ImGui::Checkbox("塗りつぶし", &fill)) {
        // On or off, the colour starts again from the default blue.
        s.fill = Rgba{0, 120, 215, 255};
        if (!fill) s.fill.reset();
        changed = true;
    }
    if (s.fill) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("色:");
        ImGui::SameLine();
        changed |= colour_button("##fill", *s.fill);
    }
    bool stroke = s.stroke.has_value();
    if (ImGui::Checkbox("枠線", &stroke)) {
        s.stroke = Stroke{1.5f, Rgba{0, 0, 0, 255}};
        if (!stroke) s.stroke.reset();
        changed = true;
    }
    if (s.stroke) {
        changed |= drag("太さ:", &s.stroke->width, 0.2f, 0.5f, 30, field_width("太さ:", swatch_width("色:")));
        ImGui::SameLine();
        ImGui::TextUnformatted("色:");
        ImGui::SameLine();
        changed |= colour_button("##stroke", s.stroke->color);
    }
    if (s.kind == ShapeKind::RoundRect) changed |= drag("角丸半径:", &s.radius, 0.5f, 0, 100, field_width("角丸半径:", 0));
    return changed;
}

bool line_section(const UiFonts& fonts, Line& l) {
    strong_label(fonts, "【線の設定】");
    bool changed = drag("線の太さ:", &l.stroke.width, 0.2f, 0.5f, 30, field_width("線の太さ:", 0));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("線の色:");
    ImGui::SameLine();
    changed |= colour_button("##line_color", l.stroke.color);
    return changed;
}

bool picture_section(const UiFonts& fonts, Picture& p) {
    strong_label(fonts, "【画像設定】");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("不透明度:");
    ImGui::SameLine();
    int percent = opacity_percent(p.opacity);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (!ImGui::SliderInt("##opacity", &percent, 0, 100, "%d%%")) return false;
    p.opacity = static_cast<float>(percent) / 100.0f;
    return true;
}

bool object_panel(const UiFonts& fonts, Obj& o) {
    const std::string heading = std::string(kind_name(o)) + " の設定";
    heading_label(fonts, heading.c_str());
    ImGui::Separator();
    strong_label(fonts, "【位置とサイズ】");
    bool changed = false;
    changed |= drag_pair("X:", &o.rect.x, 0, 0, "Y:", &o.rect.y, 0, 0);
    changed |= drag_pair("幅:", &o.rect.w, 5, 2000, "高さ:", &o.rect.h, 5, 2000);
    ImGui::Separator();
    if (auto* t = std::get_if<TextBox>(&o.kind)) changed |= text_box_section(fonts, *t);
    else if (auto* s = std::get_if<Shape>(&o.kind)) changed |= shape_section(fonts, *s);
    else if (auto* l = std::get_if<Line>(&o.kind)) changed |= line_section(fonts, *l);
    else if (auto* p = std::get_if<Picture>(&o.kind)) changed |= picture_section(fonts, *p);
    return changed;
}

}  // namespace

float show_properties_panel(AppState& state, const UiFonts& fonts, float top, float bottom) {
    float width = 260;
    if (begin_side_panel("##properties", true, 260, top, bottom)) {
        if (ImGui::BeginChild("##properties_scroll")) {
            if (!state.selection) {
                heading_label(fonts, "プロパティ");
                ImGui::TextWrapped("オブジェクトを選択すると、ここで位置・フォント・色などを編集できます。");
            } else if (Obj* o = selected_object(state)) {
                // Widget ids per object: a field being edited never carries
                // over to another object.
                ImGui::PushID(std::to_string(o->id).c_str());
                if (object_panel(fonts, *o)) mark_changed(state);
                ImGui::PopID();
            }
        }
        ImGui::EndChild();
        width = ImGui::GetWindowWidth();
    }
    ImGui::End();
    return width;
}

}  // namespace hm
