#include "app/text_editing.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "app/history.h"
#include "base/utf8.h"
#include "canvas/text_edit.h"
#include "fonts/fonts.h"

namespace hm {

namespace {

struct Edited {
    Obj* obj = nullptr;
    TextBox* box = nullptr;
};

Edited edited_box(AppState& state) {
    Page* page = current_page(state);
    if (!page || !editing(state.canvas.edit)) return {};
    // A text box inside a group is edited in place too.
    Obj* found = find_nested(*page, state.canvas.edit.id);
    if (!found) return {};
    Obj& obj = *found;
    auto* box = std::get_if<TextBox>(&obj.kind);
    if (!box || obj.lock == LockState::Locked) return {};
    return {&obj, box};
}

// A change to the text: the session's snapshot is taken first (a command
// run meanwhile may have closed it), then the unsaved mark. The box's
// character runs follow the change.
template <class Change>
void change_text(AppState& state, Change&& change) {
    begin_edit(state);
    Edited ed = edited_box(state);
    const std::string before = ed.box && !ed.box->runs.empty() ? ed.box->text : std::string();
    change();
    if (ed.box && !ed.box->runs.empty()) follow_text_change(*ed.box, before);
    mark_changed(state);
}

// Line feeds as the document keeps them: no carriage returns.
std::string plain_line_feeds(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            // The pair's line feed is copied on the next round, so "a\r\nb\rc" becomes "a\nb\nc".
            if (i + 1 < s.size() && s[i + 1] == '\n') continue;
            out += '\n';
            continue;
        }
        out += s[i];
    }
    return out;
}

// With repeat, a held key fires again and again, as erasing and moving want; commands such as
// paste pass false to act once per press.
bool pressed(ImGuiKey key, bool repeat = true) { return ImGui::IsKeyPressed(key, repeat); }

// The selected characters with their styles, for a paste that keeps them.
TextClip text_clip_of(const TextBox& box, std::size_t begin, std::size_t end) {
    TextClip clip;
    clip.text = box.text.substr(begin, end - begin);
    for (const StyleSpan& s : style_spans(box)) {
        const std::size_t b = std::max(s.begin, begin), e = std::min(s.end, end);
        if (b < e) clip.spans.push_back(StyleSpan{b - begin, e - begin, s.style});
    }
    return clip;
}

// Replaces the selection with `s` as one history step of its own; with
// `spans` (over `s`) the inserted characters take those styles, else the
// style before the caret.
void paste_into_edit(AppState& state, TextEdit& e, TextBox& box, const std::string& s,
                     const std::vector<StyleSpan>* spans) {
    end_edit(state);
    Document before = state.document;
    const std::size_t at = std::min(e.caret, e.anchor);
    const std::string old = box.text;
    insert_text(e, box.text, s);
    if (!box.runs.empty()) follow_text_change(box, old);
    if (spans)
        for (const StyleSpan& span : *spans)
            if (span.begin < span.end && span.end <= s.size())
                apply_style(box, at + span.begin, at + span.end, [&](CharStyle& c) { c = span.style; });
    if (!(before.pages == state.document.pages)) mark_changed(state);
    record_if_changed(state, std::move(before));
    begin_edit(state);
}

// Ctrl+A, C, X and V on the text. The system clipboard gets plain text; the
// styles stay in the program (state.text_clip) for a paste here.
void clipboard_keys(AppState& state, TextEdit& e, TextBox& box) {
    std::string& text = box.text;
    if (pressed(ImGuiKey_A, false)) select_all(e, text);
    if ((pressed(ImGuiKey_C, false) || pressed(ImGuiKey_X, false)) && has_selection(e) && state.system_clipboard.set_text) {
        TextClip clip = text_clip_of(box, std::min(e.caret, e.anchor), std::max(e.caret, e.anchor));
        state.system_clipboard.set_text(clip.text);
        if (state.system_clipboard.get_text) clip.system_text = state.system_clipboard.get_text();
        state.text_clip = std::move(clip);
    }
    if (pressed(ImGuiKey_X, false) && has_selection(e)) change_text(state, [&] { erase_back(e, text); });
    if (pressed(ImGuiKey_V, false) && state.system_clipboard.get_text) {
        const std::optional<std::string> got = state.system_clipboard.get_text();
        if (!got || got->empty() || !is_valid_utf8(*got)) return;
        if (state.text_clip && state.text_clip->system_text == got)
            paste_into_edit(state, e, box, state.text_clip->text, &state.text_clip->spans);
        else
            paste_into_edit(state, e, box, plain_line_feeds(*got), nullptr);
    }
}

// The arrows, Home and End (Ctrl: the text's ends); Shift extends the
// selection. In columns ↑↓ run along the column and ←→ go to the next
// column on the left or the one before on the right.
void move_keys(TextEdit& e, const TextBox& box, const R& frame, bool ctrl, bool shift, bool faces_inline) {
    struct KeyMove {
        ImGuiKey key;
        CaretMove lines, columns;
    };
    static constexpr KeyMove kMoves[] = {
        {ImGuiKey_LeftArrow, CaretMove::PrevChar, CaretMove::NextLine},
        {ImGuiKey_RightArrow, CaretMove::NextChar, CaretMove::PrevLine},
        {ImGuiKey_UpArrow, CaretMove::PrevLine, CaretMove::PrevChar},
        {ImGuiKey_DownArrow, CaretMove::NextLine, CaretMove::NextChar},
        {ImGuiKey_Home, CaretMove::LineStart, CaretMove::LineStart},
        {ImGuiKey_End, CaretMove::LineEnd, CaretMove::LineEnd},
    };
    const FontRegistry* fonts = font_registry_if_ready();
    // Built at the first movement key pressed and shared by any others in the same frame; frames
    // without one skip the layout work.
    std::optional<CaretMap> map;
    for (const KeyMove& m : kMoves) {
        if (!pressed(m.key)) continue;
        if (!map) {
            if (fonts) {
                FaceAccess access{*fonts, !faces_inline};
                map = edit_caret_map(box, frame, e, access);
            } else {
                map = CaretMap{};
            }
        }
        CaretMove move = map->vertical || box.writing_mode == WritingMode::Vertical ? m.columns : m.lines;
        // Ctrl alters only Home and End; with an arrow it moves as the plain arrow does.
        if (ctrl && m.key == ImGuiKey_Home) move = CaretMove::TextStart;
        if (ctrl && m.key == ImGuiKey_End) move = CaretMove::TextEnd;
        move_caret(e, box.text, *map, move, shift);
    }
}

// Ctrl+B bold on or off, Ctrl+] and Ctrl+[ a point larger or smaller
// (Shift: to the next size of the list), on the selection or the whole box.
void style_keys(AppState& state) {
    if (pressed(ImGuiKey_B, false)) {
        const std::vector<CharStyle> now = edited_styles(state);
        const bool all_bold = std::all_of(now.begin(), now.end(), [](const CharStyle& s) {
            return s.weight == FontWeight::Bold;
        });
        style_edited_text(state, [&](CharStyle& s) { s.weight = all_bold ? FontWeight::Regular : FontWeight::Bold; });
    }
    const bool shift = ImGui::GetIO().KeyShift;
    for (const bool up : {true, false}) {
        if (!pressed(up ? ImGuiKey_RightBracket : ImGuiKey_LeftBracket)) continue;
        style_edited_text(state, [&](CharStyle& s) {
            const float next = shift ? next_text_size(s.size, up) : s.size + (up ? 1.0f : -1.0f);
            s.size = std::clamp(next, 1.0f, MAX_RUN_SIZE);
        });
    }
}

}  // namespace

void style_edited_text(AppState& state, const std::function<void(CharStyle&)>& change) {
    Edited ed = edited_box(state);
    if (!ed.box) return;
    const TextEdit& e = state.canvas.edit;
    // The typing so far is a step of its own, the styling another.
    end_edit(state);
    Document before = state.document;
    apply_style(*ed.box, std::min(e.caret, e.anchor), std::max(e.caret, e.anchor), change);
    if (!(before.pages == state.document.pages)) mark_changed(state);
    record_if_changed(state, std::move(before));
    begin_edit(state);
}

std::vector<CharStyle> edited_styles(const AppState& state) {
    const Page* page = current_page(state);
    if (!page || !editing(state.canvas.edit)) return {};
    const Obj* found = find_nested(*page, state.canvas.edit.id);
    if (!found) return {};
    const auto* box = std::get_if<TextBox>(&found->kind);
    if (!box) return {};
    const TextEdit& e = state.canvas.edit;
    const std::size_t b = std::min(e.caret, e.anchor), end = std::max(e.caret, e.anchor);
    // Nothing selected: the panel shows and sets the whole box.
    if (b == end) return {box_style(*box)};
    return styles_in(*box, b, end);
}

void styled_from_clip(TextBox& box, const std::optional<TextClip>& clip) {
    if (!clip || !clip->system_text || box.text != *clip->system_text) return;
    box.text = clip->text;
    for (const StyleSpan& span : clip->spans)
        if (span.begin < span.end && span.end <= box.text.size())
            apply_style(box, span.begin, span.end, [&](CharStyle& c) { c = span.style; });
}

float next_text_size(float size, bool up) {
    static constexpr float kSteps[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 60, 72, 96};
    if (up) {
        for (float s : kSteps)
            if (s > size + 0.001f) return s;
        return size;
    }
    for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it)
        if (*it < size - 0.001f) return *it;
    return size;
}

void start_text_edit(AppState& state, std::uint64_t id, std::size_t caret) {
    end_text_edit(state);
    Page* page = current_page(state);
    const Obj* found = page ? find_nested(*page, id) : nullptr;
    if (!found) return;
    const Obj& obj = *found;
    const auto* box = std::get_if<TextBox>(&obj.kind);
    if (!box || obj.lock == LockState::Locked) return;
    TextEdit& e = state.canvas.edit;
    e = TextEdit{};
    e.id = id;
    e.caret = e.anchor = caret;
    clamp_edit(e, box->text);
    state.selection = {id};
    begin_edit(state);
}

void end_text_edit(AppState& state) {
    if (!editing(state.canvas.edit)) return;
    state.canvas.edit = TextEdit{};
    end_edit(state);
}

// Compares the session id before the canvas ran with the one now, 0 meaning none. From 5 to 7 it
// ends one step and begins another, from 5 to 0 it only ends, from 0 to 7 it only begins, and 5 to
// 5 just keeps the step going.
void follow_text_edit(AppState& state, std::uint64_t edited_before) {
    const std::uint64_t now = state.canvas.edit.id;
    if (edited_before != 0 && now != edited_before) end_edit(state);
    if (now != 0 && now != edited_before) begin_edit(state);
    if (now != 0) keep_edit(state);
}

void handle_text_edit_keys(AppState& state) {
    if (busy(state) || state.prompt.stage != PromptStage::None) return;
    Edited ed = edited_box(state);
    if (!ed.box) return;
    TextEdit& e = state.canvas.edit;
    TextBox& box = *ed.box;
    std::string& text = box.text;
    clamp_edit(e, text);
    keep_edit(state);
    // A panel field that has the keyboard (the colour's hex field, a
    // number) takes the keys and characters, not the text on the page.
    if (const ImGuiID active = ImGui::GetActiveID(); active != 0 && ImGui::GetInputTextState(active)) return;
    // The composition is shown at the caret and never enters the text; while
    // it is open the input method has the keys.
    e.preedit = state.ime.composition.text;
    e.preedit_cursor = state.ime.composition.cursor;
    e.preedit_segment = state.ime.composition.segment_length;
    ImGuiIO& io = ImGui::GetIO();
    const bool ctrl = io.KeyCtrl, shift = io.KeyShift;

    std::string typed;
    for (ImWchar c : io.InputQueueCharacters)
        if (c >= 0x20 && c != 0x7F) append_utf8(typed, static_cast<char32_t>(c));
    if (!typed.empty()) change_text(state, [&] { insert_text(e, text, typed); });
    if (!e.preedit.empty()) return;

    if (pressed(ImGuiKey_Escape, false) ||
        (ctrl && (pressed(ImGuiKey_Enter, false) || pressed(ImGuiKey_KeypadEnter, false)))) {
        end_text_edit(state);
        // The key that ends editing does nothing more (Escape would also
        // clear the selection).
        for (ImGuiKey k : {ImGuiKey_Escape, ImGuiKey_Enter, ImGuiKey_KeypadEnter})
            ImGui::SetKeyOwner(k, ImHashStr("hm_text_edit_end"), ImGuiInputFlags_LockThisFrame);
        return;
    }
    if (ctrl) clipboard_keys(state, e, box);
    if (ctrl) style_keys(state);
    if (pressed(ImGuiKey_Backspace)) change_text(state, [&] { erase_back(e, text); });
    if (pressed(ImGuiKey_Delete)) change_text(state, [&] { erase_forward(e, text); });
    if (!ctrl && (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeypadEnter)))
        change_text(state, [&] { insert_text(e, text, "\n"); });

    move_keys(e, box, ed.obj->rect, ctrl, shift, state.canvas.load_faces_inline);
}

}  // namespace hm
