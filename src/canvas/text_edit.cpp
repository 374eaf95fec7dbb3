/*
 * Turns a box's text plus an input method's composition into the string the layout sets, then maps
 * the finished layout back to caret stops. edit_text records each set character's byte offset in
 * the box's text; caret_map walks those records and the laid-out glyphs side by side, so both must
 * come from the same EditText. Hit testing and line moves read that map, while character moves
 * step through the UTF-8 directly. Inserting and deleting clamp the caret and anchor first, then
 * change the text, after which a map made earlier no longer fits it.
 */
#include "canvas/text_edit.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "layout/ruby.h"

namespace hm {

namespace {

constexpr char32_t BAR = U'｜';
constexpr char32_t OPEN = U'《';

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Steps back one byte, then over continuation bytes to the lead byte: in "aé" (bytes 0 and 1–2)
// offset 3 goes to 2, then 1.
std::size_t prev_char(std::string_view s, std::size_t i) {
    if (i == 0) return 0;
    --i;
    while (i > 0 && continuation(s[i])) --i;
    return i;
}

std::size_t next_char(std::string_view s, std::size_t i) {
    if (i >= s.size()) return s.size();
    const std::size_t n = utf8_sequence_length(s, i);
    // A length of 0 still advances one byte, so malformed text cannot hold the caret in place.
    return i + (n ? n : 1);
}

// The character at s[i] as the layout decodes it (a bad byte is U+FFFD).
char32_t char_at(std::string_view s, std::size_t i, std::size_t n) {
    if (n == 0) return 0xFFFD;
    const std::u32string c = decode_utf8(s.substr(i, n));
    return c.empty() ? 0xFFFD : c[0];
}

}  // namespace

EditText edit_text(std::string_view box_text, const TextEdit& edit) {
    EditText out;
    out.text.reserve(box_text.size() + edit.preedit.size() + 8);
    out.paragraphs.emplace_back();
    // One check covers both strings: notation in either one turns on escaping for both, since they
    // end up in a single string.
    const bool escape = has_ruby_notation(box_text) || has_ruby_notation(edit.preedit);
    // The layout leaves out carriage returns at a paragraph's end.
    auto end_paragraph = [&](std::size_t at) {
        auto& chars = out.paragraphs.back();
        while (!chars.empty() && chars.back().ch == U'\r') chars.pop_back();
        // The end is the line feed's own offset, past any carriage return: for "ab\r\n" the
        // records stop after b, but the end is 3.
        out.ends.push_back(at);
    };
    auto put = [&](char32_t c, std::size_t offset, std::uint8_t bytes, int composing) {
        // The added bar goes into the layout's string only. It gets no EditChar, so offsets go on
        // counting the box's own bytes.
        if (escape && (c == BAR || c == OPEN)) append_utf8(out.text, BAR);
        append_utf8(out.text, c);
        out.paragraphs.back().push_back({c, offset, bytes, composing});
    };
    // Composition characters all carry the caret's offset and zero bytes, as they take no room in
    // the box's text. Line breaks are skipped but still counted: in "a\nb" the b keeps index 2.
    auto put_composition = [&](std::size_t at) {
        const std::u32string chars = decode_utf8(edit.preedit);
        for (std::size_t k = 0; k < chars.size(); ++k)
            if (chars[k] != U'\n' && chars[k] != U'\r') put(chars[k], at, 0, static_cast<int>(k));
    };
    const bool composing = !edit.preedit.empty();
    std::size_t i = 0;
    while (i < box_text.size()) {
        // The caret must stand on a character's start, as clamp_edit leaves it, because i takes no
        // other values.
        if (composing && i == edit.caret) put_composition(i);
        const std::size_t n = utf8_sequence_length(box_text, i);
        const char32_t c = char_at(box_text, i, n);
        if (c == U'\n') {
            out.text += '\n';
            end_paragraph(i);
            out.paragraphs.emplace_back();
        } else {
            put(c, i, static_cast<std::uint8_t>(n ? n : 1), -1);
        }
        i += n ? n : 1;
    }
    // The loop stops before i reaches the text's size, so a caret at the end, or in an empty box,
    // is served here, before the last paragraph is closed.
    if (composing && edit.caret >= box_text.size()) put_composition(box_text.size());
    end_paragraph(box_text.size());
    return out;
}

TextLayout edit_layout(const TextBox& box, const R& frame, const EditText& text, FaceAccess& fonts) {
    // Works on a copy, so the composition and the escaping bars never reach the box itself.
    TextBox shown = box;
    shown.text = text.text;
    // A composition shown at the caret takes the style before it.
    if (!shown.runs.empty() && shown.text != box.text) follow_text_change(shown, box.text);
    return layout_text_box(shown, frame, fonts);
}

CaretMap edit_caret_map(const TextBox& box, const R& frame, const TextEdit& edit, FaceAccess& fonts) {
    const EditText text = edit_text(box.text, edit);
    return caret_map(edit_layout(box, frame, text, fonts), text);
}

CaretMap caret_map(const TextLayout& layout, const EditText& text) {
    CaretMap map;
    map.vertical = layout.writing_mode == WritingMode::Vertical;
    const float box_size = layout.font_size;
    const auto& paras = text.paragraphs;
    // Lines are consecutive runs of a paragraph's characters; between two
    // lines of one paragraph the layout drops spaces only: one when the next
    // line starts with a space, otherwise all of them. A paragraph whose
    // overflowing last space was dropped ends with an empty line.
    std::size_t para = 0, at = 0, lines_in_para = 0;
    std::vector<const PlacedGlyph*> glyphs;
    for (const LayoutLine& line : layout.lines) {
        glyphs.clear();
        for (const GlyphRun& run : line.runs)
            for (const PlacedGlyph& g : run.glyphs) glyphs.push_back(&g);
        if (para >= paras.size()) break;
        // A paragraph's first line drops no spaces. An empty paragraph still uses up one line,
        // which is why the move to the next paragraph waits until a line has been counted.
        if (lines_in_para > 0) {
            if (at >= paras[para].size()) {
                ++para;
                at = 0;
                lines_in_para = 0;
                if (para >= paras.size()) break;
            } else if (glyphs.empty()) {
                at = paras[para].size();
            } else if (glyphs.front()->ch == U' ') {
                // With "ab  cd" broken after b, a next line starting with a space skips one (at
                // goes from 2 to 3); one starting with c skips both (2 to 4).
                if (paras[para][at].ch == U' ') ++at;
            } else {
                while (at < paras[para].size() && paras[para][at].ch == U' ') ++at;
            }
        }
        const std::vector<EditChar>& chars = paras[para];
        CaretLine& cl = map.lines.emplace_back();
        const float origin = map.vertical ? line.baseline : line.x;
        // The line's largest size: a styled run makes its line taller (its column wider).
        float size = line.runs.empty() ? box_size : 0.0f;
        for (const GlyphRun& run : line.runs) size = std::max(size, run_size(layout, run));
        if (map.vertical) {
            cl.across_min = line.x - size * 0.5f;
            cl.across_max = line.x + size * 0.5f;
        } else {
            // The em box: ideographs reach 0.88 em up and 0.12 em down.
            cl.across_min = line.baseline - size * 0.88f;
            cl.across_max = line.baseline + size * 0.12f;
        }
        const std::size_t line_index = map.lines.size() - 1;
        CaretStop end{};
        bool any = false;
        for (std::size_t k = 0; k < glyphs.size() && at + k < chars.size(); ++k) {
            const EditChar& c = chars[at + k];
            const float a0 = origin + glyphs[k]->x, a1 = a0 + glyphs[k]->advance;
            // Composition glyphs give no caret stops of their own. A line holding nothing else
            // gets one stop at its first such glyph, which the first real character on the line
            // replaces.
            if (c.composing >= 0) {
                map.composing.push_back({line_index, a0, a1, c.composing});
                if (!any && cl.stops.empty()) cl.stops.push_back({c.offset, a0});
                continue;
            }
            if (!any) cl.stops.clear();
            any = true;
            cl.stops.push_back({c.offset, a0});
            // Overwritten by each real character, so the line's final stop is the trailing edge of
            // the last one: offset 3 with 2 bytes ends at 5.
            end = {c.offset + c.bytes, a1};
        }
        if (any) cl.stops.push_back(end);
        // An empty line still gets a stop, at its paragraph's end; the functions below call
        // front() on stops without checking.
        if (cl.stops.empty()) cl.stops.push_back({text.ends[para], origin});
        // Counts composition glyphs too, since they have records in the same paragraph.
        at += glyphs.size();
        ++lines_in_para;
    }
    return map;
}

namespace {

// The stop at or before `offset` on a line (the first when none is).
const CaretStop& stop_at(const CaretLine& line, std::size_t offset) {
    const CaretStop* best = &line.stops.front();
    for (const CaretStop& s : line.stops)
        if (s.offset <= offset) best = &s;
    return *best;
}

// The stop nearest `along` on a line, and whether it ends a soft-broken line.
CaretHit nearest_on(const CaretMap& map, std::size_t line, float along) {
    const CaretLine& l = map.lines[line];
    const CaretStop* best = &l.stops.front();
    for (const CaretStop& s : l.stops)
        if (std::fabs(s.along - along) < std::fabs(best->along - along)) best = &s;
    const bool last = best == &l.stops.back();
    // With "abcd" broken after b, offset 2 ends one line and starts the next, so the hit must say
    // which is meant. With "ab cd" the dropped space makes them 2 and 3, and no flag is needed.
    const bool shared = last && line + 1 < map.lines.size() && map.lines[line + 1].stops.front().offset == best->offset;
    return {best->offset, shared};
}

}  // namespace

CaretPlace caret_place(const CaretMap& map, std::size_t offset, bool upstream) {
    if (map.lines.empty()) return {};
    std::size_t line = 0;
    // The last line starting at or before the offset wins, so a shared offset falls on the later
    // line unless `upstream` takes it back. An offset among dropped spaces stays on the earlier
    // line, at its last stop.
    for (std::size_t i = 0; i < map.lines.size(); ++i)
        if (map.lines[i].stops.front().offset <= offset) line = i;
    if (upstream && line > 0 && map.lines[line].stops.front().offset == offset &&
        map.lines[line - 1].stops.back().offset == offset)
        --line;
    return {line, stop_at(map.lines[line], offset).along};
}

CaretHit caret_hit(const CaretMap& map, float x, float y) {
    if (map.lines.empty()) return {};
    const float across = map.vertical ? x : y, along = map.vertical ? y : x;
    std::size_t best = 0;
    float best_d = INFINITY;
    for (std::size_t i = 0; i < map.lines.size(); ++i) {
        const CaretLine& l = map.lines[i];
        const float d = across < l.across_min ? l.across_min - across : across > l.across_max ? across - l.across_max : 0;
        // A point inside a line has distance 0, and the strict comparison keeps the earlier line
        // on a tie. Points beyond the text go to the closest line.
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return nearest_on(map, best, along);
}

bool has_selection(const TextEdit& e) { return e.caret != e.anchor; }

std::string selected_text(const TextEdit& e, std::string_view text) {
    const std::size_t a = std::min({e.caret, e.anchor, text.size()});
    const std::size_t b = std::min(std::max(e.caret, e.anchor), text.size());
    return std::string(text.substr(a, b - a));
}

void select_all(TextEdit& e, std::string_view text) {
    e.anchor = 0;
    e.caret = text.size();
    e.upstream = false;
    e.goal = -1.0f;
}

void place_caret(TextEdit& e, CaretHit hit, bool extend) {
    e.caret = hit.offset;
    e.upstream = hit.upstream;
    // Forgets the old aim, so the next move across lines starts from where the caret now stands.
    e.goal = -1.0f;
    if (!extend) e.anchor = e.caret;
}

void move_caret(TextEdit& e, std::string_view text, const CaretMap& map, CaretMove move, bool extend) {
    // Taken before the caret moves, and used by the one-character moves only; the others start
    // from the caret even when there is a selection.
    const bool collapse = !extend && has_selection(e);
    float goal = -1.0f;
    bool upstream = false;
    switch (move) {
        case CaretMove::PrevChar:
            e.caret = collapse ? std::min(e.caret, e.anchor) : prev_char(text, e.caret);
            break;
        case CaretMove::NextChar:
            e.caret = collapse ? std::max(e.caret, e.anchor) : next_char(text, e.caret);
            break;
        case CaretMove::PrevLine:
        case CaretMove::NextLine: {
            if (map.lines.empty()) break;
            const CaretPlace place = caret_place(map, e.caret, e.upstream);
            // The aim outlives short lines: from 80 along, a line ending at 30 puts the caret at
            // 30, yet the next longer line is again searched near 80. Any other move resets it to
            // -1.
            goal = e.goal >= 0.0f ? e.goal : place.along;
            if (move == CaretMove::PrevLine && place.line == 0) {
                e.caret = map.lines.front().stops.front().offset;
            } else if (move == CaretMove::NextLine && place.line + 1 >= map.lines.size()) {
                e.caret = map.lines.back().stops.back().offset;
            } else {
                const CaretHit hit = nearest_on(map, move == CaretMove::PrevLine ? place.line - 1 : place.line + 1, goal);
                e.caret = hit.offset;
                upstream = hit.upstream;
            }
            break;
        }
        case CaretMove::LineStart:
        case CaretMove::LineEnd: {
            if (map.lines.empty()) break;
            const CaretLine& l = map.lines[caret_place(map, e.caret, e.upstream).line];
            e.caret = move == CaretMove::LineStart ? l.stops.front().offset : l.stops.back().offset;
            // Without this, End at a soft break would show the caret at the start of the next
            // line. Elsewhere the flag has no effect, as caret_place checks that the offset is
            // shared.
            upstream = move == CaretMove::LineEnd;
            break;
        }
        case CaretMove::TextStart: e.caret = 0; break;
        case CaretMove::TextEnd: e.caret = text.size(); break;
    }
    e.caret = std::min(e.caret, text.size());
    e.upstream = upstream;
    e.goal = goal;
    if (!extend) e.anchor = e.caret;
}

namespace {

// Needs a <= b, both inside the text; the callers clamp first and pass the ends in order.
void erase_range(TextEdit& e, std::string& text, std::size_t a, std::size_t b) {
    text.erase(a, b - a);
    e.caret = e.anchor = a;
    e.upstream = false;
    e.goal = -1.0f;
}

void erase_selection(TextEdit& e, std::string& text) {
    erase_range(e, text, std::min(e.caret, e.anchor), std::max(e.caret, e.anchor));
}

}  // namespace

// `s` must not view `text` itself, since erasing the selection shifts the bytes under it.
void insert_text(TextEdit& e, std::string& text, std::string_view s) {
    clamp_edit(e, text);
    if (has_selection(e)) erase_selection(e, text);
    text.insert(e.caret, s);
    e.caret = e.anchor = e.caret + s.size();
    e.upstream = false;
    e.goal = -1.0f;
}

void erase_back(TextEdit& e, std::string& text) {
    clamp_edit(e, text);
    if (has_selection(e)) erase_selection(e, text);
    else if (e.caret > 0) erase_range(e, text, prev_char(text, e.caret), e.caret);
}

void erase_forward(TextEdit& e, std::string& text) {
    clamp_edit(e, text);
    if (has_selection(e)) erase_selection(e, text);
    else if (e.caret < text.size()) erase_range(e, text, e.caret, next_char(text, e.caret));
}

// An offset inside a character moves back to its start: in "é" 1 becomes 0. The text's end is left
// as it is.
void clamp_edit(TextEdit& e, std::string_view text) {
    for (std::size_t* at : {&e.caret, &e.anchor}) {
        *at = std::min(*at, text.size());
        while (*at > 0 && *at < text.size() && continuation(text[*at])) --*at;
    }
}

}  // namespace hm
