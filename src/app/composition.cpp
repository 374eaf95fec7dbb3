/*
 * Keeps the text an input method is still composing and draws it inside the text field it will go
 * into. Events come in through input_method_editing and input_method_committed, which replace or
 * clear the shared composition. Ending a composition from this side asks for a reset and remembers
 * the text for a while, so that a late commit of it can be told from new typing. For drawing,
 * note_text_field has to run right after the active field in the same frame; without a fresh note
 * draw_composition falls back to a box at the caret. The cursor and segment length count
 * characters, while ByteRange counts bytes.
 */
#include "app/composition.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace hm {

namespace {

// Byte offset of character `n` (clamped to the end).
std::size_t char_offset(const std::string& s, int n) {
    // Steps over UTF-8 continuation bytes (10xxxxxx), so a character is a code point: in "aあ",
    // character 2 is at byte 4.
    std::size_t i = 0;
    for (int k = 0; k < n && i < s.size(); ++k) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

}  // namespace

// Empty text clears everything, so a cursor or segment never outlives its text. Negative values
// become 0; values past the end are kept and clamped later by char_offset.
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

namespace {

// Long enough for the input method's answer to a reset over D-Bus, short
// enough that nothing typed later is taken for it.
constexpr auto ECHO_WINDOW = std::chrono::milliseconds(1000);

}  // namespace

std::string commit_composition(InputMethod& ime, InputMethod::Clock::time_point now) {
    // Copied first, because cancel_composition moves the text away. The caller gets it to type, or
    // an empty string when nothing was being composed.
    std::string text = ime.composition.text;
    cancel_composition(ime, now);
    return text;
}

void commit_on_focus_lost(InputMethod& ime, InputMethod::Clock::time_point now) {
    // Appended, so text already waiting to be typed is kept.
    ime.to_type += commit_composition(ime, now);
}

void cancel_composition(InputMethod& ime, InputMethod::Clock::time_point now) {
    // With nothing composed there is nothing to reset, and an echo still awaited stays awaited.
    if (ime.composition.text.empty()) return;
    ime.echo = std::move(ime.composition.text);
    composition_clear(ime.composition);
    ime.reset_wanted = true;
    ime.echo_until = now + ECHO_WINDOW;
}

void input_method_editing(InputMethod& ime, std::string text, int start, int length) {
    // New text means that the next commit belongs to it, even if it equals the old one. An empty
    // update leaves the wait running.
    if (!text.empty()) ime.echo_until.reset();
    composition_edit(ime.composition, std::move(text), start, length);
}

bool input_method_committed(InputMethod& ime, std::string_view text, InputMethod::Clock::time_point now) {
    composition_clear(ime.composition);
    // An echo must be awaited, in time and the same text: after a cancel at 0 ms, a match at 1000
    // ms still counts and one at 1001 ms does not.
    const bool echo = ime.echo_until && now <= *ime.echo_until && text == ime.echo;
    // One commit ends the wait whatever it held, so the same text coming a second time counts as
    // typed.
    ime.echo_until.reset();
    ime.echo.clear();
    return echo;
}

// For "あいう" with cursor 1 and length 1 this gives bytes 3 to 6. A cursor past the end gives an
// empty range there.
ByteRange composition_segment(const Composition& c) {
    const std::size_t b = char_offset(c.text, c.cursor);
    return {b, b + char_offset(c.text.substr(b), c.segment_length)};
}

namespace {

// At the input method's caret, over whatever is there: for a field that was
// not noted.
void draw_at_ime_caret(const Composition& c) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const ImVec2 pos = g.PlatformImeData.InputPos;
    const float h = g.PlatformImeData.InputLineHeight > 0 ? g.PlatformImeData.InputLineHeight : ImGui::GetFontSize();
    const char* s = c.text.c_str();
    const ImVec2 size = ImGui::CalcTextSize(s);
    const float x = pos.x + 2, base = pos.y + h - 1;
    // Four pixels wider than the text, which starts two pixels in.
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

std::size_t line_start(std::string_view s, std::size_t at) {
    // Looks from the byte before `at`, so a newline at `at` itself still ends the current line: in
    // "ab\ncd", 2 gives 0 and 3 gives 3. Position 0 is split off because `at - 1` would wrap
    // round.
    const std::size_t nl = at == 0 ? std::string_view::npos : s.rfind('\n', at - 1);
    return nl == std::string_view::npos ? 0 : nl + 1;
}

}  // namespace

void note_text_field(TextField& field) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiID id = g.LastItemData.ID;
    // A field that is not active leaves the note alone, so one TextField can serve many fields.
    if (id == 0 || g.ActiveId != id) return;
    const ImGuiInputTextState* st = ImGui::GetInputTextState(id);
    if (!st) return;
    const ImRect r = g.LastItemData.Rect;
    field = TextField{id,      g.CurrentWindow->ID, g.FrameCount, r.Min.x, r.Min.y, r.Max.x, r.Max.y,
                      (st->Flags & ImGuiInputTextFlags_Multiline) != 0};
}

FieldComposition field_composition(std::string_view field_text, std::size_t cursor, const Composition& c,
                                   float line_start_x, float visible_width,
                                   const std::function<float(std::string_view)>& width) {
    FieldComposition out;
    cursor = std::min(cursor, field_text.size());
    out.text.reserve(field_text.size() + c.text.size());
    out.text.append(field_text.substr(0, cursor)).append(c.text).append(field_text.substr(cursor));
    out.begin = cursor;
    out.end = cursor + c.text.size();
    const std::string_view t = out.text;
    const std::size_t lb = line_start(t, cursor);
    const float end_x = width(t.substr(lb, out.end - lb));
    // Moves the text left just far enough to show the composition's end: a line starting at 0
    // whose composition ends at 130, in a width of 100, gives 30.
    out.shift = std::max(0.0f, line_start_x + end_x - visible_width);
    // Longer than the field: the segment being converted (or the cursor) shows.
    const ByteRange seg = composition_segment(c);
    const float seg_x = width(t.substr(lb, cursor + seg.begin - lb));
    // In that example a segment at 20 would stand at -10, so the shift drops to 20 and the segment
    // starts at the left edge.
    if (line_start_x + seg_x - out.shift < 0.0f) out.shift = std::max(0.0f, line_start_x + seg_x);
    return out;
}

void draw_composition(const Composition& c, const TextField& field) {
    if (c.text.empty()) return;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!g.PlatformImeData.WantVisible) return;
    // The field's state is used only if it was noted in this very frame and is still active.
    ImGuiInputTextState* st = field.id != 0 && field.frame == g.FrameCount && g.ActiveId == field.id
                                  ? ImGui::GetInputTextState(field.id)
                                  : nullptr;
    if (!st) {
        draw_at_ime_caret(c);
        return;
    }
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    auto width = [&](std::string_view s) { return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x; };
    const std::string_view text(st->TextA.Data, static_cast<std::size_t>(std::max(0, st->TextLen)));
    const std::size_t cursor = std::min(static_cast<std::size_t>(std::max(0, st->GetCursorPos())), text.size());

    // Where the field's first line starts on screen: back from the caret the
    // field placed this frame (one pixel right of the input method's point).
    auto lines_up_to = [](std::string_view s, std::size_t at) {
        return static_cast<float>(std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    };
    std::size_t lb = line_start(text, cursor);
    float lines_before = lines_up_to(text, cursor);
    // With two newlines before the caret, the first line starts two line heights above it.
    ImVec2 origin(g.PlatformImeData.InputPos.x + 1.0f - width(text.substr(lb, cursor - lb)),
                  g.PlatformImeData.InputPos.y - lines_before * size);

    // A selection is what the committed text will replace (a number field
    // selects its value when it starts): shown without it.
    std::string unselected;
    std::string_view field_text = text;
    std::size_t at = cursor;
    if (st->HasSelection()) {
        const int s0 = std::clamp(st->GetSelectionStart(), 0, st->TextLen);
        const int s1 = std::clamp(st->GetSelectionEnd(), 0, st->TextLen);
        const int a = std::min(s0, s1), b = std::max(s0, s1);
        unselected.append(text.substr(0, static_cast<std::size_t>(a))).append(text.substr(static_cast<std::size_t>(b)));
        // Views `unselected`, which is declared outside this block so that it outlives the view.
        // The origin needs no new measuring: it belongs to the first line, while `lb` and
        // `lines_before` now follow the insertion point.
        field_text = unselected;
        at = static_cast<std::size_t>(a);
        lb = line_start(field_text, at);
        lines_before = lines_up_to(field_text, at);
    }

    // The text area: inside the frame's border, left of a scrollbar. A
    // multi-line field draws in a child window of its own, above its parent.
    ImGuiWindow* window = ImGui::FindWindowByID(field.window);
    if (field.multiline)
        for (ImGuiWindow* w : g.Windows)
            if ((w->Flags & ImGuiWindowFlags_ChildWindow) && w->ChildId == field.id && w->ParentWindow == window) window = w;
    ImRect clip(field.min_x + 1, field.min_y + 1, field.max_x - 1, field.max_y - 1);
    if (field.multiline && window) clip.Max.x -= window->ScrollbarSizes.x;
    const float pad = g.Style.FramePadding.x;
    // The start of the line is passed relative to the text area, so it is negative when the field
    // is scrolled sideways.
    const FieldComposition fc = field_composition(field_text, at, c, origin.x - (clip.Min.x + pad),
                                                  clip.GetWidth() - 2 * pad, width);
    origin.x -= fc.shift;

    ImDrawList* dl = window ? window->DrawList : ImGui::GetForegroundDrawList();
    dl->PushClipRect(clip.Min, clip.Max, false);
    // An opaque layer first, since the frame colour may be translucent and would let the field's
    // own text show through.
    dl->AddRectFilled(clip.Min, clip.Max, ImGui::GetColorU32(ImGuiCol_WindowBg, 1.0f) | IM_COL32_A_MASK);
    dl->AddRectFilled(clip.Min, clip.Max, ImGui::GetColorU32(ImGuiCol_FrameBg));
    const ImU32 ink = ImGui::GetColorU32(ImGuiCol_Text);
    const std::string_view shown = fc.text;
    float y = origin.y;
    // `<=` gives a last empty line after a final newline its turn. This `at` is a local one and
    // hides the insertion point above.
    for (std::size_t at = 0; at <= shown.size();) {
        std::size_t end = shown.find('\n', at);
        if (end == std::string_view::npos) end = shown.size();
        if (y + size >= clip.Min.y && y <= clip.Max.y)
            dl->AddText(font, size, ImVec2(origin.x, y), ink, shown.data() + at, shown.data() + end);
        y += size;
        at = end + 1;
    }
    // Underlines: thin under the composition, thick under its segment; the
    // caret inside it; the input method's window under the segment.
    const float top = origin.y + lines_before * size;
    const float base = top + size - 1.0f;
    // `lb` still fits the joined text, as the composition goes in at or after it.
    const float x0 = origin.x + width(shown.substr(lb, fc.begin - lb));
    const float x1 = x0 + width(c.text);
    dl->AddLine(ImVec2(x0, base), ImVec2(x1, base), ink, 1.0f);
    const ByteRange seg = composition_segment(c);
    const float s0 = x0 + width(std::string_view(c.text).substr(0, seg.begin));
    if (seg.end > seg.begin) {
        const float s1 = x0 + width(std::string_view(c.text).substr(0, seg.end));
        dl->AddLine(ImVec2(s0, base - 1), ImVec2(s1, base - 1), ink, 3.0f);
    }
    const float cx = x0 + width(std::string_view(c.text).substr(0, char_offset(c.text, c.cursor)));
    dl->AddLine(ImVec2(cx, top + 1), ImVec2(cx, base - 1), ink, 1.0f);
    dl->PopClipRect();
    // Written last, because the origin above was worked out from the old position.
    g.PlatformImeData.InputPos = ImVec2(s0, top);
    g.PlatformImeData.InputLineHeight = size;
}

}  // namespace hm
