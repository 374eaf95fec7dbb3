// The properties panel: edits the selected object in place. Each control's
// edit session is one history step.
#include <imgui.h>
#include <imgui_internal.h>
#include <misc/cpp/imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "app/arrange.h"
#include "app/font_list.h"
#include "app/colour_palette.h"
#include "app/commands_table.h"
#include "app/frame.h"
#include "app/history.h"
#include "app/properties.h"
#include "app/text_look.h"
#include "display/qr.h"
#include "model/enum_names.h"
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

void read_number_field_input() {
    // Typed with the input method on, the number comes in full width.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId == 0 || g.ActiveId != g.TempInputId) return;
    for (ImWchar& c : ImGui::GetIO().InputQueueCharacters) c = static_cast<ImWchar>(number_field_char(c));
}

bool qr_level_choice(QrLevel& level) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("誤り訂正:");
    bool changed = false;
    for (std::size_t k = 0; k < QR_LEVEL_COUNT; ++k) {
        const QrLevel each = static_cast<QrLevel>(k);
        const std::string label(enum_name(each));
        ImGui::SameLine();
        if (ImGui::Selectable(label.c_str(), level == each, 0, ImGui::CalcTextSize(label.c_str())) && level != each) {
            level = each;
            changed = true;
        }
    }
    return changed;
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
            case ShapeKind::Star: return "星";
            case ShapeKind::Triangle: return "三角形";
            case ShapeKind::Polygon: return "多角形";
            case ShapeKind::Arrow: return "矢印";
            case ShapeKind::Bubble: return "吹き出し";
        }
    }
    if (std::holds_alternative<Line>(o.kind)) return "線";
    if (std::holds_alternative<Qr>(o.kind)) return "QRコード";
    if (std::holds_alternative<Group>(o.kind)) return "グループ";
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

}  // namespace

// A swatch that opens the colour choice (colour_palette.h); the whole time
// it is open is one edit session. The colours are straight alpha, as the
// document stores them, so (255, 0, 0, 128) comes back as it went in.
bool colour_button(AppState& state, const char* id, Rgba& c) {
    ImGui::PushID(id);
    std::array<float, 4> f = colour_to_floats(c);
    if (ImGui::ColorButton("##swatch", ImVec4(f[0], f[1], f[2], f[3]), ImGuiColorEditFlags_AlphaPreviewHalf))
        ImGui::OpenPopup("picker");
    // Beside the swatch, towards the middle of the window: never over it.
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    const bool right_half = lo.x > ImGui::GetIO().DisplaySize.x * 0.5f;
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // As high as it was in the last frame, it stays inside the window's bottom.
    char name[32];
    std::snprintf(name, sizeof name, "##Popup_%08x", ImGui::GetID("picker"));
    const ImGuiWindow* shown = ImGui::FindWindowByName(name);
    const float height = shown ? shown->Size.y : 0;
    const float y = std::max(0.0f, std::min(lo.y, ImGui::GetIO().DisplaySize.y - height));
    ImGui::SetNextWindowPos(ImVec2(right_half ? lo.x - gap : hi.x + gap, y), ImGuiCond_Always,
                            ImVec2(right_half ? 1.0f : 0.0f, 0.0f));
    bool changed = false;
    const unsigned field = ImGui::GetID("picker");
    if (auto picked = take_picked_colour(state, field)) {
        // The eyedropper's colour, one step; the field keeps its alpha.
        const Rgba now{picked->r, picked->g, picked->b, c.a};
        remember_colour(state.recent_colours, now);
        if (now != c) {
            push_undo(state);
            c = now;
            changed = true;
        }
    }
    if (ImGui::BeginPopup("picker")) {
        Rgba old = c;
        if (colour_palette(state, c, field)) changed = c != old;
        const unsigned owner = ImGui::GetID("picker");
        if (!state.edit_before || state.edit_owner != owner) {
            std::swap(c, old);
            begin_edit(state, owner);
            std::swap(c, old);
        }
        keep_edit(state);
        ImGui::EndPopup();
    } else if (state.picked_colour && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
        // The full picker's colour counts as chosen once it closed.
        remember_colour(state.recent_colours, *state.picked_colour);
        state.picked_colour.reset();
    }
    ImGui::PopID();
    if (changed) mark_changed(state);
    return changed;
}

namespace {


// A checkbox that gives an optional field `first` (switched on) or nothing.
template <class T>
void optional_check(AppState& state, const char* label, std::optional<T>& field, const T& first) {
    session(state, field, [&] {
        bool on = field.has_value();
        if (!ImGui::Checkbox(label, &on)) return false;
        field = first;
        if (!on) field.reset();
        return true;
    });
}

// 袋文字 and the shadow: up to two outlines, the first the outer one.
void text_effects_section(AppState& state, const UiFonts& fonts, TextBox& t) {
    ImGui::Separator();
    strong_label(fonts, "【袋文字・影】");
    const char* const names[] = {"縁取り (外側)", "縁取り (内側)"};
    const TextOutline fresh[] = {{6, Rgba{255, 255, 255, 255}}, {3, Rgba{220, 30, 30, 255}}};
    for (std::size_t k = 0; k < MAX_TEXT_OUTLINES; ++k) {
        ImGui::PushID(static_cast<int>(k));
        ImGui::BeginDisabled(k > t.outline.size());
        session(state, t.outline, [&] {
            bool on = k < t.outline.size();
            if (!ImGui::Checkbox(names[k], &on)) return false;
            if (on) t.outline.resize(k + 1, fresh[k]);
            else t.outline.resize(k);
            return true;
        });
        ImGui::EndDisabled();
        if (k < t.outline.size()) {
            drag(state, "幅:", &t.outline[k].width, 0.2f, 0.5f, MAX_OUTLINE_WIDTH, field_width("幅:", swatch_width("色:")));
            ImGui::SameLine();
            ImGui::TextUnformatted("色:");
            ImGui::SameLine();
            colour_button(state, "##outline_color", t.outline[k].color);
        }
        ImGui::PopID();
    }
    optional_check(state, "影", t.shadow, TextShadow{});
    if (t.shadow) {
        drag_pair(state, "右へ:", &t.shadow->dx, -100, 100, "下へ:", &t.shadow->dy, -100, 100);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("影の色:");
        ImGui::SameLine();
        colour_button(state, "##shadow_color", t.shadow->color);
    }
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
        if (!font_list_combo(font_registry_if_ready(), state.document, font, state.font_query, &font_previews(state)) || font == shown)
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
    text_effects_section(state, fonts, t);
}

// A row of selectable labels choosing one value of an enum field.
template <class E, std::size_t N>
void choice_row(AppState& state, const char* label, E& field, const std::array<std::pair<const char*, E>, N>& choices) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::PushID(label);
    for (const auto& [name, value] : choices) {
        ImGui::SameLine();
        session(state, field, [&, value = value, name = name] {
            if (!ImGui::Selectable(name, field == value, 0, ImGui::CalcTextSize(name)) || field == value) return false;
            field = value;
            return true;
        });
    }
    ImGui::PopID();
}

void dash_row(AppState& state, Stroke& s) {
    choice_row(state, "線の種類:", s.dash,
               std::array{std::pair{"実線", LineDash::Solid}, std::pair{"破線", LineDash::Dashed},
                          std::pair{"点線", LineDash::Dotted}});
}

// A share or a count of the shape's own, on a row of its own.
bool share_drag(AppState& state, const char* label, float* v, float lo, float hi) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(40.0f, field_width(label, 0)));
    const std::string id = std::string("##") + label;
    return session(state, *v, [&] {
        return ImGui::DragFloat(id.c_str(), v, 0.005f, lo, hi, "%.2f", lo < hi ? ImGuiSliderFlags_AlwaysClamp : 0);
    });
}

bool count_drag(AppState& state, const char* label, int* v, int lo, int hi) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(40.0f, field_width(label, 0)));
    const std::string id = std::string("##") + label;
    return session(state, *v, [&] { return ImGui::DragInt(id.c_str(), v, 0.1f, lo, hi, "%d", ImGuiSliderFlags_AlwaysClamp); });
}

// The parameters of the kinds beyond the rectangle and the ellipse.
void shape_parameters_section(AppState& state, Shape& s) {
    constexpr const ShapeLimits& lim = SHAPE_LIMITS;
    switch (s.kind) {
        case ShapeKind::Rect:
        case ShapeKind::RoundRect:
        case ShapeKind::Ellipse: return;
        case ShapeKind::Star:
            count_drag(state, "頂点の数:", &s.points, lim.min_points, lim.max_points);
            share_drag(state, "内側の比:", &s.inner, lim.min_inner, lim.max_inner);
            return;
        case ShapeKind::Triangle: share_drag(state, "頂点の位置:", &s.apex, lim.min_apex, lim.max_apex); return;
        case ShapeKind::Polygon: count_drag(state, "辺の数:", &s.sides, lim.min_sides, lim.max_sides); return;
        case ShapeKind::Arrow:
            share_drag(state, "矢じりの長さ:", &s.head, lim.min_head, lim.max_head);
            share_drag(state, "軸の太さ:", &s.shaft, lim.min_shaft, lim.max_shaft);
            return;
        case ShapeKind::Bubble: {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted("本体:");
            const std::pair<const char*, BubbleBody> bodies[] = {{"角丸四角形", BubbleBody::RoundRect},
                                                                  {"楕円", BubbleBody::Ellipse}};
            for (const auto& [label, body] : bodies) {
                ImGui::SameLine();
                session(state, s.body, [&] {
                    if (!ImGui::Selectable(label, s.body == body, 0, ImGui::CalcTextSize(label)) || s.body == body)
                        return false;
                    s.body = body;
                    return true;
                });
            }
            share_drag(state, "しっぽ X:", &s.tail[0], -lim.max_tail, lim.max_tail);
            share_drag(state, "しっぽ Y:", &s.tail[1], -lim.max_tail, lim.max_tail);
            return;
        }
    }
}

void qr_section(AppState& state, const UiFonts& fonts, Qr& q) {
    strong_label(fonts, "【QRコード】");
    ImGui::TextUnformatted("文字またはURL:");
    ImGui::SetNextItemWidth(-FLT_MIN);
    session(state, q.data, [&] { return ImGui::InputText("##qr_data", &q.data); });
    session(state, q.level, [&] { return qr_level_choice(q.level); });
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("色:");
    ImGui::SameLine();
    colour_button(state, "##qr_color", q.color);
    // Edited past what the level holds, the code draws nothing: say why.
    if (auto symbol = encode_qr(q.data, q.level); !symbol)
        ImGui::TextColored(ImVec4(0.8f, 0.1f, 0.1f, 1), "%s", symbol.error().text.c_str());
}

// A labelled drag field with its own format (a factor, not points).
bool drag_number(AppState& state, const char* label, float* v, float speed, float lo, float hi, const char* format) {
    const float width = field_width(label, 0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(40.0f, width));
    const std::string id = std::string("##") + label;
    if (ImGui::TempInputIsActive(ImGui::GetID(id.c_str())))
        for (ImWchar& c : ImGui::GetIO().InputQueueCharacters) c = static_cast<ImWchar>(number_field_char(c));
    return session(state, *v, [&] {
        float shown = *v;
        if (!ImGui::DragFloat(id.c_str(), &shown, speed, lo, hi, format, ImGuiSliderFlags_AlwaysClamp)) return false;
        *v = shown;
        return true;
    });
}

// The box around the text: its fill and border, where the text sits in it,
// the room inside its edges and the spacing of its lines.
// A border's rows: its checkbox, then its width and colour while it is on.
struct StrokeLabels {
    const char* check;      // "枠線"
    const char* width;      // "太さ:"
    const char* colour_id;  // "##stroke"
    float first_width;      // the width a border starts with
    float min_width;        // the narrowest it may be dragged to
};

// True while the border is on (its rows shown).
bool stroke_rows(AppState& state, std::optional<Stroke>& stroke, const StrokeLabels& l) {
    optional_check(state, l.check, stroke, Stroke{l.first_width, Rgba{0, 0, 0, 255}});
    if (!stroke) return false;
    drag(state, l.width, &stroke->width, 0.2f, l.min_width, 30, field_width(l.width, swatch_width("色:")));
    ImGui::SameLine();
    ImGui::TextUnformatted("色:");
    ImGui::SameLine();
    colour_button(state, l.colour_id, stroke->color);
    return true;
}

// The kind of a fill (単色 or a gradient), and a gradient's angle and stops.
// The fill's own colour stays the first stop's, and every stop takes the
// alpha last chosen.
void fill_kind_rows(AppState& state, const char* id, Rgba& fill, std::optional<Gradient>& gradient) {
    ImGui::PushID(id);
    enum class Kind { Plain, Linear, Radial };
    const Kind kind = !gradient ? Kind::Plain : gradient->kind == GradientKind::Linear ? Kind::Linear : Kind::Radial;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("塗りの種類:");
    const std::pair<const char*, Kind> kinds[] = {
        {"単色", Kind::Plain}, {"線形グラデーション", Kind::Linear}, {"円形グラデーション", Kind::Radial}};
    for (const auto& [name, value] : kinds) {
        if (value != Kind::Linear) ImGui::SameLine();
        session(state, gradient, [&, value = value, name = name] {
            if (!ImGui::Selectable(name, kind == value, 0, ImGui::CalcTextSize(name)) || kind == value) return false;
            if (value == Kind::Plain) {
                gradient.reset();
                return true;
            }
            if (!gradient) {
                const Rgba end{255, 255, 255, fill.a};
                gradient = Gradient{GradientKind::Linear, 0, {{0, fill}, {1, end}}};
            }
            gradient->kind = value == Kind::Linear ? GradientKind::Linear : GradientKind::Radial;
            return true;
        });
    }
    if (gradient) {
        Gradient& g = *gradient;
        if (g.kind == GradientKind::Linear) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted("角度:");
            ImGui::SameLine();
            ImGui::SetNextItemWidth(std::max(40.0f, field_width("角度:", 0)));
            session(state, g.angle, [&] { return ImGui::DragFloat("##angle", &g.angle, 1, -360, 360, "%.0f°", ImGuiSliderFlags_AlwaysClamp); });
        }
        for (std::size_t k = 0; k < g.stops.size(); ++k) {
            ImGui::PushID(static_cast<int>(k));
            ImGui::AlignTextToFramePadding();
            ImGui::Text("色 %zu:", k + 1);
            ImGui::SameLine();
            if (colour_button(state, "##stop_colour", g.stops[k].color))
                for (GradientStop& other : g.stops) other.color.a = g.stops[k].color.a;
            ImGui::SameLine();
            ImGui::TextUnformatted("位置:");
            ImGui::SameLine();
            ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x));
            // Between its neighbours, so the stops stay in order.
            const float lo = k ? g.stops[k - 1].at : 0.0f, hi = k + 1 < g.stops.size() ? g.stops[k + 1].at : 1.0f;
            session(state, g.stops[k].at, [&] {
                float percent = g.stops[k].at * 100;
                if (!ImGui::DragFloat("##at", &percent, 0.5f, lo * 100, hi * 100, "%.0f%%", ImGuiSliderFlags_AlwaysClamp))
                    return false;
                g.stops[k].at = std::clamp(percent / 100, lo, hi);
                return true;
            });
            ImGui::PopID();
        }
        ImGui::BeginDisabled(g.stops.size() >= MAX_GRADIENT_STOPS);
        session(state, g.stops, [&] {
            if (!ImGui::Button("＋ 色を追加")) return false;
            // Halfway along the widest gap, in the colour there.
            std::size_t at = 1;
            for (std::size_t k = 1; k < g.stops.size(); ++k)
                if (g.stops[k].at - g.stops[k - 1].at > g.stops[at].at - g.stops[at - 1].at) at = k;
            const float t = (g.stops[at - 1].at + g.stops[at].at) / 2;
            g.stops.insert(g.stops.begin() + static_cast<std::ptrdiff_t>(at), GradientStop{t, gradient_colour(g, t)});
            return true;
        });
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(g.stops.size() <= MIN_GRADIENT_STOPS);
        session(state, g.stops, [&] {
            if (!ImGui::Button("− 最後の色を削除")) return false;
            g.stops.pop_back();
            return true;
        });
        ImGui::EndDisabled();
        fill = g.stops.front().color;
    }
    ImGui::PopID();
}

void text_box_look_section(AppState& state, const UiFonts& fonts, TextBox& t) {
    ImGui::Separator();
    strong_label(fonts, "【ボックスの書式】");
    optional_check(state, "塗りつぶし##box", t.fill, Rgba{255, 255, 255, 255});
    if (t.fill) {
        if (!t.gradient) {
            ImGui::SameLine();
            colour_button(state, "##box_fill", *t.fill);
        }
        fill_kind_rows(state, "box_fill_kind", *t.fill, t.gradient);
    } else {
        t.gradient.reset();
    }
    stroke_rows(state, t.stroke, {"枠線##box", "枠の太さ:", "##box_stroke", 1.0f, 0.25f});
    // In columns the block of columns sits right, centred or left.
    const bool vertical = t.writing_mode == WritingMode::Vertical;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(vertical ? "列の位置:" : "縦揃え:");
    const std::pair<const char*, VAlign> places[] = {
        {"上##valign", VAlign::Top}, {"中##valign", VAlign::Middle}, {"下##valign", VAlign::Bottom}};
    const std::pair<const char*, VAlign> column_places[] = {
        {"右##valign", VAlign::Top}, {"中##valign", VAlign::Middle}, {"左##valign", VAlign::Bottom}};
    for (const auto& [label, place] : vertical ? column_places : places) {
        ImGui::SameLine();
        session(state, t.valign, [&] {
            if (!ImGui::Selectable(label, t.valign == place, 0, ImGui::CalcTextSize(label, nullptr, true)) ||
                t.valign == place)
                return false;
            t.valign = place;
            return true;
        });
    }
    drag(state, "余白:", &t.padding, 0.2f, 0, 100, field_width("余白:", 0));
    drag_number(state, "行間:", &t.line_gap, 0.01f, 0.5f, 5.0f, "%.2f 倍");
}

void shape_section(AppState& state, const UiFonts& fonts, Shape& s) {
    strong_label(fonts, "【図形スタイル】");
    // On or off, the colour starts again from the default blue.
    optional_check(state, "塗りつぶし", s.fill, Rgba{0, 120, 215, 255});
    if (s.fill) {
        if (!s.gradient) {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted("色:");
            ImGui::SameLine();
            colour_button(state, "##fill", *s.fill);
        }
        fill_kind_rows(state, "fill_kind", *s.fill, s.gradient);
    } else {
        s.gradient.reset();
    }
    if (stroke_rows(state, s.stroke, {"枠線", "太さ:", "##stroke", 1.5f, 0.5f})) dash_row(state, *s.stroke);
    if (s.kind == ShapeKind::RoundRect || (s.kind == ShapeKind::Bubble && s.body == BubbleBody::RoundRect))
        drag(state, "角丸半径:", &s.radius, 0.5f, 0, 100, field_width("角丸半径:", 0));
    shape_parameters_section(state, s);
    optional_check(state, "影##shape_shadow", s.shadow, TextShadow{4, 4, Rgba{0, 0, 0, 96}});
    if (s.shadow) {
        drag_pair(state, "右へ:", &s.shadow->dx, -100, 100, "下へ:", &s.shadow->dy, -100, 100);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("影の色:");
        ImGui::SameLine();
        colour_button(state, "##shape_shadow_color", s.shadow->color);
    }
}

// Dashes and what stands at each end of a line.
void line_ends_section(AppState& state, Line& l) {
    dash_row(state, l.stroke);
    const auto ends = std::array{std::pair{"なし", LineEnd::None}, std::pair{"矢印", LineEnd::Arrow},
                                 std::pair{"丸", LineEnd::Circle}};
    choice_row(state, "始点:", l.start, ends);
    choice_row(state, "終点:", l.end, ends);
}

void line_section(AppState& state, const UiFonts& fonts, Line& l) {
    strong_label(fonts, "【線の設定】");
    drag(state, "線の太さ:", &l.stroke.width, 0.2f, 0.5f, 30, field_width("線の太さ:", 0));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("線の色:");
    ImGui::SameLine();
    colour_button(state, "##line_color", l.stroke.color);
    line_ends_section(state, l);
}

void picture_section(AppState& state, const UiFonts& fonts, Obj& o, Picture& p) {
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
    choice_row(state, "枠の形:", p.mask,
               std::array{std::pair{"四角", PictureMask::Rect}, std::pair{"角丸", PictureMask::RoundRect},
                          std::pair{"円形", PictureMask::Ellipse}});
    optional_check(state, "影##picture_shadow", p.shadow, TextShadow{4, 4, Rgba{0, 0, 0, 96}});
    if (p.shadow) {
        drag_pair(state, "右へ:", &p.shadow->dx, -100, 100, "下へ:", &p.shadow->dy, -100, 100);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("影の色:");
        ImGui::SameLine();
        colour_button(state, "##picture_shadow_color", p.shadow->color);
    }
    // Cropping is a drag on the canvas; here it is only undone.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("トリミング: Ctrl を押しながら辺のハンドルをドラッグ");
    ImGui::PopTextWrapPos();
    ImGui::BeginDisabled(!p.crop);
    // The rectangle changes with the crop: one step for both.
    session(state, o, [&] {
        if (!ImGui::Button("トリミングを解除")) return false;
        // The whole image again, where it lay under the crop.
        o.rect = whole_image_rect(o.rect, *p.crop);
        p.crop.reset();
        return true;
    });
    ImGui::EndDisabled();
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

// "書式のコピー" / "書式の貼り付け", from the command table.
// Copying from a text box only; pasting onto boxes and shapes.
void format_buttons(AppState& state, bool with_copy) {
    ImGui::Separator();
    // One a row: side by side they do not fit the panel's default width.
    if (with_copy) command_button(state, Cmd::CopyFormat);
    command_button(state, Cmd::PasteFormat);
}

// A copied format gives a shape its fill and border.
void shape_section_with_format(AppState& state, const UiFonts& fonts, Shape& s) {
    shape_section(state, fonts, s);
    if (state.format_clip) format_buttons(state, false);
}

// A box whose look the user changed here is the look new boxes take.
void text_box_panel(AppState& state, const UiFonts& fonts, std::uint64_t id, TextBox& t) {
    const TextLook before = look_of(t);
    text_box_section(state, fonts, id, t);
    text_box_look_section(state, fonts, t);
    if (look_of(t) != before) state.last_text_look = look_of(t);
    format_buttons(state, true);
}

void object_panel(AppState& state, const UiFonts& fonts, Obj& o) {
    heading_label(fonts, object_heading(o).c_str());
    ImGui::Separator();
    strong_label(fonts, "【位置とサイズ】");
    const R before = o.rect;
    drag_pair(state, "X:", &o.rect.x, 0, 0, "Y:", &o.rect.y, 0, 0);
    drag_pair(state, "幅:", &o.rect.w, 5, 2000, "高さ:", &o.rect.h, 5, 2000);
    if (is_group(o) && !(o.rect == before)) {
        // The children follow the group's new bounds.
        const R to = o.rect;
        o.rect = before;
        set_object_rect(o, to);
    }
    rotation_row(state, o);
    // Text past the frame, as the canvas marks it (with the faces loaded already).
    if (const FontRegistry* reg = font_registry_if_ready(); reg && std::holds_alternative<TextBox>(o.kind)) {
        FaceAccess access{*reg, true};
        if (layout_text_box(std::get<TextBox>(o.kind), o.rect, access).overset)
            ImGui::TextColored(ImVec4(0.86f, 0.12f, 0.12f, 1.0f), "テキストがあふれています");
    }
    ImGui::Separator();
    if (auto* t = std::get_if<TextBox>(&o.kind)) text_box_panel(state, fonts, o.id, *t);
    else if (auto* s = std::get_if<Shape>(&o.kind)) shape_section_with_format(state, fonts, *s);
    else if (auto* l = std::get_if<Line>(&o.kind)) line_section(state, fonts, *l);
    else if (auto* p = std::get_if<Picture>(&o.kind)) picture_section(state, fonts, o, *p);
    else if (auto* q = std::get_if<Qr>(&o.kind)) qr_section(state, fonts, *q);
    // A child chosen inside a group: the groups around it follow its changes.
    if (Page* page = current_page(state); page && nesting_of(*page, o.id).size() > 1) fit_groups_holding(*page, o.id);
}

// ---- Several objects at once ---------------------------------------------------

// A value the selected objects have in common, or none when they differ.
template <class T>
struct Shared {
    std::optional<T> value;
    bool any = false;  // at least one object has the field
    bool differs = false;
    void add(const T& v) {
        if (!any) value = v;
        else if (!differs && !(*value == v)) differs = true;
        any = true;
    }
};

std::optional<Gradient>* gradient_of(Obj& o) {
    if (auto* t = std::get_if<TextBox>(&o.kind)) return &t->gradient;
    if (auto* s = std::get_if<Shape>(&o.kind)) return &s->gradient;
    return nullptr;
}

std::optional<Rgba>* fill_of(Obj& o) {
    if (auto* t = std::get_if<TextBox>(&o.kind)) return &t->fill;
    if (auto* s = std::get_if<Shape>(&o.kind)) return &s->fill;
    return nullptr;
}

Stroke* stroke_of(Obj& o) {
    if (auto* t = std::get_if<TextBox>(&o.kind)) return t->stroke ? &*t->stroke : nullptr;
    if (auto* s = std::get_if<Shape>(&o.kind)) return s->stroke ? &*s->stroke : nullptr;
    if (auto* l = std::get_if<Line>(&o.kind)) return &l->stroke;
    return nullptr;
}

// A swatch for a value the objects share; "—" beside it where they differ.
// True when the user chose a colour, which `c` then holds.
bool shared_colour_row(AppState& state, const char* label, const char* id, const Shared<Rgba>& shared, Rgba& c) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    c = shared.value.value_or(Rgba{0, 0, 0, 255});
    const bool changed = colour_button(state, id, c);
    if (shared.differs) {
        ImGui::SameLine();
        ImGui::TextUnformatted("—");
    }
    return changed;
}

// What the selected objects share, edited for all of them: fill, border,
// text colour, font and size. Each edit (a picker left open, one field's
// session) is one step: the step's snapshot is taken before any object changes.
void shared_style_section(AppState& state, const UiFonts& fonts, const std::vector<Obj*>& objs) {
    Shared<Rgba> fill, stroke, text;
    Shared<float> width, size;
    Shared<std::string> font;
    for (Obj* o : objs) {
        if (auto* f = fill_of(*o); f && *f) fill.add(**f);
        if (Stroke* st = stroke_of(*o)) {
            stroke.add(st->color);
            width.add(st->width);
        }
        if (auto* t = std::get_if<TextBox>(&o->kind)) {
            text.add(t->color);
            size.add(t->size);
            font.add(t->font);
        }
    }
    if (!fill.any && !stroke.any && !text.any) return;
    ImGui::Separator();
    strong_label(fonts, "【まとめて変更】");
    Rgba c;
    if (fill.any && shared_colour_row(state, "塗りつぶし:", "##multi_fill", fill, c)) {
        for (Obj* o : objs)
            if (auto* f = fill_of(*o); f && *f) {
                *f = c;
                // One colour for all of them: a gradient gives way to it.
                if (auto* g = gradient_of(*o)) g->reset();
            }
    }
    if (stroke.any) {
        if (shared_colour_row(state, "枠線の色:", "##multi_stroke", stroke, c)) {
            for (Obj* o : objs)
                if (Stroke* st = stroke_of(*o)) st->color = c;
        }
        float w = width.value.value_or(1.0f);
        const float field = field_width("枠線の太さ:", 0);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("枠線の太さ:");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(field);
        const bool changed = session(state, w, [&] {
            return ImGui::DragFloat("##multi_width", &w, 0.2f, 0.25f, 30, width.differs ? "—" : "%.1f pt",
                                    ImGuiSliderFlags_AlwaysClamp);
        });
        if (changed)
            for (Obj* o : objs)
                if (Stroke* st = stroke_of(*o)) st->width = w;
    }
    if (text.any) {
        if (shared_colour_row(state, "文字色:", "##multi_text", text, c)) {
            for (Obj* o : objs)
                if (auto* t = std::get_if<TextBox>(&o->kind)) t->color = c;
        }
        std::string f = font.differs ? std::string() : font.value.value_or(std::string());
        const bool font_changed = session(state, f, [&] {
            // The closed list says "—" until a font is chosen for all.
            return font_list_combo(font_registry_if_ready(), state.document, f, state.font_query, &font_previews(state),
                                   font.differs ? "—" : nullptr);
        });
        if (font_changed)
            for (Obj* o : objs)
                if (auto* t = std::get_if<TextBox>(&o->kind)) t->font = f;
        float v = size.value.value_or(18.0f);
        const float field = field_width("サイズ:", 0);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("サイズ:");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(field);
        if (ImGui::TempInputIsActive(ImGui::GetID("##multi_size")))
            for (ImWchar& ch : ImGui::GetIO().InputQueueCharacters) ch = static_cast<ImWchar>(number_field_char(ch));
        const bool size_changed = session(state, v, [&] {
            return ImGui::DragFloat("##multi_size", &v, 0.5f, 6, 144, size.differs ? "—" : "%.1f pt",
                                    ImGuiSliderFlags_AlwaysClamp);
        });
        if (size_changed)
            for (Obj* o : objs)
                if (auto* t = std::get_if<TextBox>(&o->kind)) t->size = v;
    }
}

// 「プロパティ」 from the page's menu: the panel takes the keyboard, from its top.
bool take_focus_request(AppState& state) {
    if (!state.focus_properties) return false;
    state.focus_properties = false;
    ImGui::SetNextWindowFocus();
    return true;
}

}  // namespace

// The kind's name runs straight into "の設定", as Japanese is written.
std::string object_heading(const Obj& o) { return std::string(kind_name(o)) + "の設定"; }

float show_properties_panel(AppState& state, const UiFonts& fonts, float top, float bottom) {
    float width = PROPERTIES_WIDTH;
    const bool focus = take_focus_request(state);
    if (begin_side_panel("##properties", true, PROPERTIES_WIDTH, top, bottom)) {
        if (ImGui::BeginChild("##properties_scroll")) {
            if (focus) ImGui::SetScrollY(0);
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
                shared_style_section(state, fonts, selected_objects(state));
                if (state.format_clip) format_buttons(state, false);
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
