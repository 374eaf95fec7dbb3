// The properties panel: edits the selected object in place. Each control's
// edit session is one history step.
#include <imgui.h>
#include <misc/cpp/imgui_stdlib.h>

#include <array>
#include <cmath>
#include <string>

#include "app/arrange.h"
#include "app/frame.h"
#include "app/history.h"
#include "app/properties.h"
#include "display/qr.h"
#include "model/enum_names.h"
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
        if (!state.edit_before) {
            std::swap(field, old);
            begin_edit(state);
            std::swap(field, old);
        }
        keep_edit(state);
    }
    if (changed) mark_changed(state);
    return changed;
}

// A labelled drag field in points, `width` wide; true when the user changed
// it, by dragging or by typing (double-click or Ctrl+click). lo == hi means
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
        if (!state.edit_before) {
            std::swap(c, old);
            begin_edit(state);
            std::swap(c, old);
        }
        keep_edit(state);
        ImGui::EndPopup();
    }
    ImGui::PopID();
    if (changed) mark_changed(state);
    return changed;
}

bool font_combo(std::string& font) {
    // Built off the UI thread at start-up; until then only the current name shows.
    const FontRegistry* reg = font_registry_if_ready();
    const std::string preview = font_preview(reg, font);
    bool changed = false;
    // Its label above it: the whole row is left for long names.
    ImGui::TextUnformatted("フォント");
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##フォント", preview.c_str())) {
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
    session(state, t.shadow, [&] {
        bool on = t.shadow.has_value();
        if (!ImGui::Checkbox("影", &on)) return false;
        t.shadow = TextShadow{};
        if (!on) t.shadow.reset();
        return true;
    });
    if (t.shadow) {
        drag_pair(state, "右へ:", &t.shadow->dx, -100, 100, "下へ:", &t.shadow->dy, -100, 100);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted("影の色:");
        ImGui::SameLine();
        colour_button(state, "##shadow_color", t.shadow->color);
    }
}

void text_box_section(AppState& state, const UiFonts& fonts, TextBox& t) {
    strong_label(fonts, "【テキスト内容】");
    const float h = ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2;
    // The document's undo serves; the field's own would fight it for Ctrl+Z.
    session(state, t.text, [&] {
        return ImGui::InputTextMultiline("##text", &t.text, ImVec2(ImGui::GetContentRegionAvail().x, h),
                                         ImGuiInputTextFlags_NoUndoRedo);
    });
    ImGui::Separator();
    strong_label(fonts, "【フォント設定】");
    session(state, t.font, [&] { return font_combo(t.font); });
    const float bold_w = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                         ImGui::CalcTextSize("太字 (Bold)").x + ImGui::GetStyle().ItemSpacing.x;
    // The checkbox goes below when beside it the largest size would not show whole.
    const float least = ImGui::CalcTextSize("144.0 pt").x + ImGui::GetStyle().FramePadding.x * 2;
    const bool beside = field_width("サイズ:", bold_w) >= least;
    drag(state, "サイズ:", &t.size, 0.5f, 6, 144, field_width("サイズ:", beside ? bold_w : 0));
    if (beside) ImGui::SameLine();
    session(state, t.weight, [&] {
        bool bold = t.weight == FontWeight::Bold;
        if (!ImGui::Checkbox("太字 (Bold)", &bold)) return false;
        t.weight = bold ? FontWeight::Bold : FontWeight::Regular;
        return true;
    });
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
    colour_button(state, "##color", t.color);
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
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("誤り訂正:");
    for (std::size_t k = 0; k < QR_LEVEL_COUNT; ++k) {
        const QrLevel level = static_cast<QrLevel>(k);
        const std::string label(enum_name(level));
        ImGui::SameLine();
        session(state, q.level, [&] {
            if (!ImGui::Selectable(label.c_str(), q.level == level, 0, ImGui::CalcTextSize(label.c_str())) ||
                q.level == level)
                return false;
            q.level = level;
            return true;
        });
    }
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("色:");
    ImGui::SameLine();
    colour_button(state, "##qr_color", q.color);
    // Edited past what the level holds, the code draws nothing: say why.
    if (auto symbol = encode_qr(q.data, q.level); !symbol)
        ImGui::TextColored(ImVec4(0.8f, 0.1f, 0.1f, 1), "%s", symbol.error().text.c_str());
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
        dash_row(state, *s.stroke);
    }
    if (s.kind == ShapeKind::RoundRect || (s.kind == ShapeKind::Bubble && s.body == BubbleBody::RoundRect))
        drag(state, "角丸半径:", &s.radius, 0.5f, 0, 100, field_width("角丸半径:", 0));
    shape_parameters_section(state, s);
    session(state, s.shadow, [&] {
        bool on = s.shadow.has_value();
        if (!ImGui::Checkbox("影##shape_shadow", &on)) return false;
        s.shadow = TextShadow{4, 4, Rgba{0, 0, 0, 96}};
        if (!on) s.shadow.reset();
        return true;
    });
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
    const std::string heading = std::string(kind_name(o)) + " の設定";
    heading_label(fonts, heading.c_str());
    ImGui::Separator();
    strong_label(fonts, "【位置とサイズ】");
    drag_pair(state, "X:", &o.rect.x, 0, 0, "Y:", &o.rect.y, 0, 0);
    drag_pair(state, "幅:", &o.rect.w, 5, 2000, "高さ:", &o.rect.h, 5, 2000);
    rotation_row(state, o);
    ImGui::Separator();
    if (auto* t = std::get_if<TextBox>(&o.kind)) text_box_section(state, fonts, *t);
    else if (auto* s = std::get_if<Shape>(&o.kind)) shape_section(state, fonts, *s);
    else if (auto* l = std::get_if<Line>(&o.kind)) line_section(state, fonts, *l);
    else if (auto* p = std::get_if<Picture>(&o.kind)) picture_section(state, fonts, *p);
    else if (auto* q = std::get_if<Qr>(&o.kind)) qr_section(state, fonts, *q);
}

}  // namespace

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
