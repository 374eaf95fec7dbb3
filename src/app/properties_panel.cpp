// The properties panel: edits the selected object in place. Each control's
// edit session is one history step.
#include <imgui.h>
#include <imgui_internal.h>
#include <misc/cpp/imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "app/arrange.h"
#include "app/font_list.h"
#include "app/frame.h"
#include "app/history.h"
#include "app/properties.h"
#include "fonts/fonts.h"
#include "layout/layout.h"

namespace hm {

std::array<float, 4> colour_to_floats(Rgba c) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

Rgba colour_from_floats(const std::array<float, 4>& f) {
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return Rgba{byte(f[0]), byte(f[1]), byte(f[2]), byte(f[3])};
}

char32_t number_field_char(char32_t c) {
    if (c >= U'０' && c <= U'９') return U'0' + (c - U'０');
    switch (c) {
        case U'＋': return U'+';
        case U'－':
        case U'−':  // minus sign
        case U'ー': return U'-';
        case U'．':
        case U'，':
        case U'。':
        case U'、': return U'.';
        default: return c;
    }
}

int opacity_percent(float opacity) { return std::max(0, static_cast<int>(std::lround(opacity * 100))); }

std::string font_preview(const FontRegistry* registry, const std::string& font) {
    if (!registry) return font;
    return family_label(*registry, font);
}

namespace {

// Wider than the first sketch's 260: a missing font's name and the size
// field beside "太字 (Bold)" fit whole with the scrollbar showing.
constexpr float PROPERTIES_WIDTH = 300;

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

// One control bound to `field`: its edit session (from activation to
// deactivation, or the one frame of a click that changes it) is one history
// step. A control may change its field in the frame it activates, so the
// step's snapshot is taken with the old value put back for a moment.
template <class T, class Control>
bool session(AppState& state, T& field, Control&& control) {
    T old = field;
    const bool changed = control();
    note_text_field(state.text_field);
    if (changed || ImGui::IsItemActive()) {
        const unsigned id = ImGui::GetItemID();
        if (!state.edit_before || state.edit_owner != id) {
            std::swap(field, old);
            begin_edit(state, id);
            std::swap(field, old);
        }
        keep_edit(state);
    }
    if (changed) mark_changed(state);
    return changed;
}

// A labelled drag field in points, `width` wide; true when the user changed
// it, by dragging or by typing (after a click that does not drag). lo == hi means
// unlimited. Typed values are brought into the range; a value only shown is
// never rewritten.
bool drag(AppState& state, const char* label, float* v, float speed, float lo, float hi, float width) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(40.0f, width));
    const std::string id = std::string("##") + label;
    // Typed with the input method on, the number comes in full width.
    if (ImGui::TempInputIsActive(ImGui::GetID(id.c_str())))
        for (ImWchar& c : ImGui::GetIO().InputQueueCharacters) c = static_cast<ImWchar>(number_field_char(c));
    return session(state, *v, [&] {
        // What is shown never reads "-0.0": a value that rounds to zero shows as 0.
        float shown = std::fabs(*v) < 0.05f ? 0.0f : *v;
        const ImGuiSliderFlags flags = lo < hi ? ImGuiSliderFlags_AlwaysClamp : ImGuiSliderFlags_None;
        if (!ImGui::DragFloat(id.c_str(), &shown, speed, lo, hi, "%.1f pt", flags)) return false;
        *v = shown + 0.0f;
        return true;
    });
}

// Two labelled fields sharing one row.
bool drag_pair(AppState& state, const char* la, float* a, float lo_a, float hi_a, const char* lb, float* b, float lo_b,
               float hi_b) {
    const float field = (ImGui::GetContentRegionAvail().x - label_width(la) - label_width(lb) -
                         ImGui::GetStyle().ItemSpacing.x) / 2;
    bool changed = drag(state, la, a, 1, lo_a, hi_a, field);
    ImGui::SameLine();
    changed |= drag(state, lb, b, 1, lo_b, hi_b, field);
    return changed;
}

// A field that takes the row but for `after` at its right.
float field_width(const char* label, float after) {
    return ImGui::GetContentRegionAvail().x - label_width(label) - after;
}

float swatch_width(const char* label) {
    return label_width(label) + ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x;
}

// A swatch that opens the colour picker; the whole time the picker is open
// is one edit session. The picker works on straight alpha floats, as the
// document stores them, so (255, 0, 0, 128) comes back as it went in.
bool colour_button(AppState& state, const char* id, Rgba& c) {
    ImGui::PushID(id);
    std::array<float, 4> f = colour_to_floats(c);
    if (ImGui::ColorButton("##swatch", ImVec4(f[0], f[1], f[2], f[3]), ImGuiColorEditFlags_AlphaPreviewHalf))
        ImGui::OpenPopup("picker");
    bool changed = false;
    if (ImGui::BeginPopup("picker")) {
        Rgba old = c;
        const ImGuiColorEditFlags flags = ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf |
                                          ImGuiColorEditFlags_Uint8 | ImGuiColorEditFlags_NoLabel;
        if (ImGui::ColorPicker4("##picker", f.data(), flags)) {
            c = colour_from_floats(f);
            changed = c != old;
        }
        const unsigned owner = ImGui::GetID("picker");
        if (!state.edit_before || state.edit_owner != owner) {
            std::swap(c, old);
            begin_edit(state, owner);
            std::swap(c, old);
        }
        keep_edit(state);
        ImGui::EndPopup();
    }
    ImGui::PopID();
    if (changed) mark_changed(state);
    return changed;
}

// Where the character style controls act: the selected characters while the
// box is edited on the page, else the whole box (begin == end), and the
// styles found there.
struct StyleTarget {
    std::size_t begin = 0, end = 0;
    std::vector<CharStyle> styles;
};

StyleTarget style_target(const AppState& state, std::uint64_t id, const TextBox& t) {
    StyleTarget s;
    const TextEdit& e = state.canvas.edit;
    if (editing(e) && e.id == id) {
        s.begin = std::min(e.caret, e.anchor);
        s.end = std::max(e.caret, e.anchor);
    }
    s.styles = s.begin < s.end ? styles_in(t, s.begin, s.end)
               : t.text.empty() ? std::vector<CharStyle>{box_style(t)}
                                : styles_in(t, 0, t.text.size());
    return s;
}

// Whether the characters differ in what `field` picks.
template <class Field>
bool mixed(const StyleTarget& s, Field&& field) {
    for (const CharStyle& c : s.styles)
        if (!(field(c) == field(s.styles.front()))) return true;
    return false;
}

// Font, size, bold, letter spacing and colour of the characters; a value
// they do not share shows "—". Each control's edit is one history step.
void character_style_controls(AppState& state, std::uint64_t id, TextBox& t) {
    const StyleTarget target = style_target(state, id, t);
    const CharStyle& first = target.styles.front();
    auto restyle = [&](const std::function<void(CharStyle&)>& change) {
        apply_style(t, target.begin, target.end, change);
        return true;
    };
    // While one of these fields has the keyboard the selection on the page stays.
    bool active = false;
    auto note_active = [&] { active = active || ImGui::IsItemActive(); };
    session(state, t, [&] {
        std::string font = mixed(target, [](const CharStyle& c) { return c.font; }) ? "—" : first.font;
        const std::string shown = font;
        if (!font_list_combo(font_registry_if_ready(), state.document, font, state.font_query) || font == shown)
            return false;
        state.last_font = font;
        return restyle([&](CharStyle& c) { c.font = font; });
    });
    note_active();
    const float bold_w = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                         ImGui::CalcTextSize("太字 (Bold)").x + ImGui::GetStyle().ItemSpacing.x;
    // The checkbox goes below when beside it the largest size would not show whole.
    const float least = ImGui::CalcTextSize("144.0 pt").x + ImGui::GetStyle().FramePadding.x * 2;
    const bool beside = field_width("サイズ:", bold_w) >= least;
    const float size_w = std::max(40.0f, field_width("サイズ:", beside ? bold_w : 0));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("サイズ:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(size_w);
    session(state, t, [&] {
        const bool several = mixed(target, [](const CharStyle& c) { return c.size; });
        float size = first.size;
        if (!ImGui::DragFloat("##サイズ:", &size, 0.5f, 6, 144, several ? "—" : "%.1f pt", ImGuiSliderFlags_AlwaysClamp))
            return false;
        return restyle([&](CharStyle& c) { c.size = size; });
    });
    note_active();
    if (beside) ImGui::SameLine();
    session(state, t, [&] {
        const bool several = mixed(target, [](const CharStyle& c) { return c.weight; });
        bool bold = first.weight == FontWeight::Bold && !several;
        ImGui::PushItemFlag(ImGuiItemFlags_MixedValue, several);
        const bool clicked = ImGui::Checkbox("太字 (Bold)", &bold);
        ImGui::PopItemFlag();
        if (!clicked) return false;
        return restyle([&](CharStyle& c) { c.weight = bold ? FontWeight::Bold : FontWeight::Regular; });
    });
    const float tracking_w = std::max(40.0f, field_width("字間:", 0));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("字間:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(tracking_w);
    session(state, t, [&] {
        const bool several = mixed(target, [](const CharStyle& c) { return c.tracking; });
        float tracking = first.tracking;
        if (!ImGui::DragFloat("##字間:", &tracking, 5.0f, MIN_TRACKING, MAX_TRACKING, several ? "—" : "%.0f / 1000 em",
                              ImGuiSliderFlags_AlwaysClamp))
            return false;
        return restyle([&](CharStyle& c) { c.tracking = tracking; });
    });
    note_active();
    if (editing(state.canvas.edit) && state.canvas.edit.id == id) state.canvas.edit.panel_styling = active;
}

// The character colour, as the other character controls.
void character_colour_control(AppState& state, std::uint64_t id, TextBox& t) {
    const StyleTarget target = style_target(state, id, t);
    Rgba c = target.styles.front().color;
    const Rgba shown = c;
    if (colour_button(state, "##color", c) && c != shown)
        apply_style(t, target.begin, target.end, [&](CharStyle& s) { s.color = c; });
    ImGui::PushID("##color");
    const bool picking = ImGui::IsPopupOpen("picker");
    ImGui::PopID();
    if (picking && editing(state.canvas.edit) && state.canvas.edit.id == id) state.canvas.edit.panel_styling = true;
    if (mixed(target, [](const CharStyle& s) { return s.color; })) {
        ImGui::SameLine();
        ImGui::TextUnformatted("—");
    }
}

void text_box_section(AppState& state, const UiFonts& fonts, std::uint64_t id, TextBox& t) {
    strong_label(fonts, "【テキスト内容】");
    const float h = ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2;
    // The document's undo serves; the field's own would fight it for Ctrl+Z.
    // The character runs follow what the field changes.
    session(state, t, [&] {
        const std::string before = t.runs.empty() ? std::string() : t.text;
        const bool changed = ImGui::InputTextMultiline("##text", &t.text, ImVec2(ImGui::GetContentRegionAvail().x, h),
                                                       ImGuiInputTextFlags_NoUndoRedo);
        if (changed && !t.runs.empty()) follow_text_change(t, before);
        return changed;
    });
    ImGui::Separator();
    strong_label(fonts, "【フォント設定】");
    character_style_controls(state, id, t);
    session(state, t.writing_mode, [&] {
        bool vertical = t.writing_mode == WritingMode::Vertical;
        if (!ImGui::Checkbox("縦書き", &vertical)) return false;
        t.writing_mode = vertical ? WritingMode::Vertical : WritingMode::Horizontal;
        return true;
    });
    // In columns the same alignment runs from the top down.
    const bool vertical = t.writing_mode == WritingMode::Vertical;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(vertical ? "縦揃え:" : "横揃え:");
    const std::pair<const char*, HAlign> aligns[] = {{"左", HAlign::Left}, {"中", HAlign::Center}, {"右", HAlign::Right}};
    const std::pair<const char*, HAlign> vertical_aligns[] = {
        {"上", HAlign::Left}, {"中", HAlign::Center}, {"下", HAlign::Right}};
    for (const auto& [label, align] : vertical ? vertical_aligns : aligns) {
        ImGui::SameLine();
        session(state, t.halign, [&] {
            if (!ImGui::Selectable(label, t.halign == align, 0, ImGui::CalcTextSize(label)) || t.halign == align)
                return false;
            t.halign = align;
            return true;
        });
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("文字色:");
    ImGui::SameLine();
    character_colour_control(state, id, t);
}

void shape_section(AppState& state, const UiFonts& fonts, Shape& s) {
    strong_label(fonts, "【図形スタイル】");
    session(state, s.fill, [&] {
        bool fill = s.fill.has_value();
        if (!ImGui::Checkbox("塗りつぶし", &fill)) return false;
        // On or off, the colour starts again from the default blue.
        s.fill = Rgba{0, 120, 215, 255};
        if (!fill) s.fill.reset();
        return true;
    });
    if (s.fill) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("色:");
        ImGui::SameLine();
        colour_button(state, "##fill", *s.fill);
    }
    session(state, s.stroke, [&] {
        bool stroke = s.stroke.has_value();
        if (!ImGui::Checkbox("枠線", &stroke)) return false;
        s.stroke = Stroke{1.5f, Rgba{0, 0, 0, 255}};
        if (!stroke) s.stroke.reset();
        return true;
    });
    if (s.stroke) {
        drag(state, "太さ:", &s.stroke->width, 0.2f, 0.5f, 30, field_width("太さ:", swatch_width("色:")));
        ImGui::SameLine();
        ImGui::TextUnformatted("色:");
        ImGui::SameLine();
        colour_button(state, "##stroke", s.stroke->color);
    }
    if (s.kind == ShapeKind::RoundRect)
        drag(state, "角丸半径:", &s.radius, 0.5f, 0, 100, field_width("角丸半径:", 0));
}

void line_section(AppState& state, const UiFonts& fonts, Line& l) {
    strong_label(fonts, "【線の設定】");
    drag(state, "線の太さ:", &l.stroke.width, 0.2f, 0.5f, 30, field_width("線の太さ:", 0));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("線の色:");
    ImGui::SameLine();
    colour_button(state, "##line_color", l.stroke.color);
}

void picture_section(AppState& state, const UiFonts& fonts, Picture& p) {
    strong_label(fonts, "【画像設定】");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("不透明度:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    session(state, p.opacity, [&] {
        int percent = opacity_percent(p.opacity);
        if (!ImGui::SliderInt("##opacity", &percent, 0, 100, "%d%%")) return false;
        p.opacity = static_cast<float>(percent) / 100.0f;
        return true;
    });
}

// 回転: degrees clockwise, typed or dragged, and a quarter turn either way.
void rotation_row(AppState& state, Obj& o) {
    const char* const turns[] = {"↻ 90°", "↺ 90°"};
    const ImGuiStyle& style = ImGui::GetStyle();
    float buttons = 0;
    for (const char* t : turns) buttons += ImGui::CalcTextSize(t).x + style.FramePadding.x * 2 + style.ItemSpacing.x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("回転:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - buttons));
    session(state, o.rotation, [&] {
        float shown = o.rotation;
        if (!ImGui::DragFloat("##回転", &shown, 1.0f, 0, 0, "%.1f°")) return false;
        o.rotation = normalized_rotation(shown);
        return true;
    });
    for (int i = 0; i < 2; ++i) {
        ImGui::SameLine();
        session(state, o.rotation, [&] {
            if (!ImGui::Button(turns[i])) return false;
            o.rotation = normalized_rotation(o.rotation + (i == 0 ? 90.0f : -90.0f));
            return true;
        });
    }
}

void object_panel(AppState& state, const UiFonts& fonts, Obj& o) {
    heading_label(fonts, object_heading(o).c_str());
    ImGui::Separator();
    strong_label(fonts, "【位置とサイズ】");
    drag_pair(state, "X:", &o.rect.x, 0, 0, "Y:", &o.rect.y, 0, 0);
    drag_pair(state, "幅:", &o.rect.w, 5, 2000, "高さ:", &o.rect.h, 5, 2000);
    rotation_row(state, o);
    // Text past the frame, as the canvas marks it (with the faces loaded already).
    if (const FontRegistry* reg = font_registry_if_ready(); reg && std::holds_alternative<TextBox>(o.kind)) {
        FaceAccess access{*reg, true};
        if (layout_text_box(std::get<TextBox>(o.kind), o.rect, access).overset)
            ImGui::TextColored(ImVec4(0.86f, 0.12f, 0.12f, 1.0f), "テキストがあふれています");
    }
    ImGui::Separator();
    if (auto* t = std::get_if<TextBox>(&o.kind)) text_box_section(state, fonts, o.id, *t);
    else if (auto* s = std::get_if<Shape>(&o.kind)) shape_section(state, fonts, *s);
    else if (auto* l = std::get_if<Line>(&o.kind)) line_section(state, fonts, *l);
    else if (auto* p = std::get_if<Picture>(&o.kind)) picture_section(state, fonts, *p);
}

}  // namespace

// The kind's name runs straight into "の設定", as Japanese is written.
std::string object_heading(const Obj& o) { return std::string(kind_name(o)) + "の設定"; }

float show_properties_panel(AppState& state, const UiFonts& fonts, float top, float bottom) {
    float width = PROPERTIES_WIDTH;
    if (begin_side_panel("##properties", true, PROPERTIES_WIDTH, top, bottom)) {
        if (ImGui::BeginChild("##properties_scroll")) {
            const std::size_t n = selected_objects(state).size();
            if (n > 1) {
                heading_label(fonts, (std::to_string(n) + " 個のオブジェクトを選択中").c_str());
                ImGui::Separator();
                strong_label(fonts, "【整列】");
                // The buttons flow in rows as wide as the panel.
                const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
                bool first = true;
                for (const ArrangeAction& a : arrange_actions()) {
                    const float w = ImGui::CalcTextSize(a.label).x + ImGui::GetStyle().FramePadding.x * 2;
                    if (!first) {
                        ImGui::SameLine();
                        if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
                    }
                    first = false;
                    ImGui::BeginDisabled(n < a.least);
                    if (ImGui::Button(a.label)) a.run(state);
                    ImGui::EndDisabled();
                }
            } else if (state.selection.empty()) {
                heading_label(fonts, "プロパティ");
                ImGui::TextWrapped("オブジェクトを選択すると、ここで位置・フォント・色などを編集できます。");
            } else if (Obj* o = selected_object(state)) {
                // Widget ids per object: a field being edited never carries
                // over to another object.
                ImGui::PushID(std::to_string(o->id).c_str());
                object_panel(state, fonts, *o);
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
