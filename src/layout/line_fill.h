// Line filling shared by horizontal lines and vertical columns: where a
// paragraph of measured characters breaks, how far 、。 hang, and how
// punctuation closes up. Internal to the layout module.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "layout/breaks.h"

namespace hm::layout_detail {

// Calls fn(paragraph) for each paragraph of `text`: split at line feeds,
// with carriage returns before a line feed left out. An empty text, or one
// that ends in a line feed, has an empty last paragraph.
template <class Fn>
void for_each_paragraph(std::u32string_view text, Fn&& fn) {
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < text.size() && text[end] != U'\n') ++end;
        std::size_t stop = end;
        while (stop > start && text[stop - 1] == U'\r') --stop;
        fn(text.substr(start, stop - start));
        if (end >= text.size()) break;
        start = end + 1;
    }
}

// A line is a run of consecutive items: breaking only ever drops items
// between lines (the overflowing space, trailing spaces), so [begin, end)
// into the paragraph's items describes it. `hang`: how far its last item
// stands past the line's end (a hanging 、。); `trail`: how much of its last
// item's blank after the ink closing up took off.
struct Span {
    std::size_t begin, end;
    float hang = 0;
    float trail = 0;
};

// The em an item is measured against: its own size where it carries one
// (a box of several sizes), else the box's.
template <class Item>
[[gnu::always_inline]] inline float em_of(const Item& s, float em) {
    if constexpr (requires { s.em; }) {
        return s.em > 0 ? s.em : em;
    } else {
        return em;
    }
}

// The blank a full-width punctuation mark holds on one side: half its em.
template <class Item>
[[gnu::always_inline]] inline float blank_of(const Item& s, Blank side, float em) {
    return punctuation_blank(s.ch) == side && s.advance >= em_of(s, em) * 0.9f ? s.advance * 0.5f : 0.0f;
}

// How much of the blanks between a and b (a before b on one line) closes
// up: between two marks only one half-em blank stays, or none where a
// closing mark meets a closing one or an opening one an opening one.
// Inlined: it runs for every character, nearly always on two that are no marks.
template <class Item>
[[gnu::always_inline]] inline float closed_between(const Item& a, const Item& b, float em) {
    const Blank ka = punctuation_blank(a.ch);
    if (ka == Blank::None) return 0.0f;
    const Blank kb = punctuation_blank(b.ch);
    if (kb == Blank::None || a.advance < em_of(a, em) * 0.9f || b.advance < em_of(b, em) * 0.9f) return 0.0f;
    if (ka == Blank::After && kb == Blank::Before) return b.advance * 0.5f;  // 」「 、「 ）（
    if (ka == Blank::After && kb == Blank::After) return a.advance * 0.5f;   // 。」 」」
    if (ka == Blank::Before && kb == Blank::Before) return b.advance * 0.5f;  // 「『
    return 0.0f;
}

// Where the run of Latin letters, digits and signs (no space) that holds
// items i - 1 and i ends, within [begin, end), when that run holds a digit;
// 0 otherwise.
template <class Item>
std::size_t number_end(const std::vector<Item>& items, std::size_t begin, std::size_t end, std::size_t i) {
    auto word = [](char32_t c) {
        return (c > 0x20 && c < 0x7F) || c == U'〜' || c == U'～' || c == U'¥' || c == U'￥' || c == U'€' ||
               c == U'£';
    };
    if (i == begin || !word(items[i - 1].ch) || !word(items[i].ch)) return 0;
    std::size_t b = i, e = i;
    while (b > begin && word(items[b - 1].ch)) --b;
    while (e < end && word(items[e].ch)) ++e;
    for (std::size_t k = b; k < e; ++k)
        if (items[k].ch >= U'0' && items[k].ch <= U'9') return e;
    return 0;
}

// Line filling for the paragraph items[begin, end); an item has `ch` (the
// character the rules look at), `advance` (its length along the line) and
// `lead`, set here: how much of its length is taken off before its ink (the
// item is drawn that much earlier; the line's last item's blank after its
// ink goes in the Span's trail). `breakable(k)`:
// whether a line may break before item k.
//
// A line takes items while they fit. 、。 that do not fit hang past the end,
// by at most an em; any other item that does not fit ends the line at the
// last break opportunity before it. Where that would leave the line shorter
// than 80 % of its length, the line takes the items up to the next
// opportunity instead and closes up its punctuation to fit, if it can.
// With no opportunity on the line at all it breaks before the item, but
// for a number, which runs on past the end.
template <class Item, class Breakable>
void fill_lines(std::vector<Item>& items, std::size_t begin, std::size_t end, float available, float em,
                Breakable&& breakable, std::vector<Span>& lines) {
    constexpr float eps = 1e-3f;
    if (begin == end) {
        lines.push_back({begin, begin});
        return;
    }
    auto close = [&](std::size_t b, std::size_t e, float hang = 0, float trail = 0) {
        while (e > b && items[e - 1].ch == U' ') --e;
        lines.push_back({b, e, hang, trail});
    };
    // What item i takes off before itself on a line that starts at `cur`.
    auto lead_of = [&](std::size_t cur, std::size_t i) {
        return i == cur ? blank_of(items[i], Blank::Before, em) : closed_between(items[i - 1], items[i], em);
    };
    // The current line is [cur, i) when item i comes up; width is its length.
    std::size_t cur = begin;
    float width = 0;
    float last_hang = 0, last_trail = 0;
    const float limit = available + eps;
    for (std::size_t i = begin; i < end; ++i) {
        Item& s = items[i];
        const float lead = lead_of(cur, i);
        const float delta = s.advance - lead;
        if (width + delta <= limit || i == cur) {
            s.lead = lead;
            width += delta;
            continue;
        }
        if (s.ch == U' ') {
            close(cur, i);
            cur = i + 1;
            width = 0;
            continue;
        }
        if (hangs(s.ch) && delta <= em_of(s, em) + eps && (i + 1 == end || breakable(i + 1))) {
            s.lead = lead;
            if (i + 1 == end) {
                last_hang = width + delta - available;
                break;
            }
            close(cur, i + 1, width + delta - available);
            cur = i + 1;
            width = 0;
            continue;
        }
        std::size_t j = i;
        while (j > cur && !breakable(j)) --j;
        if (j == cur) {
            // Nothing on the line may break. A number (a price, a time, a
            // date, a size) runs past the end rather than split; any other
            // word breaks before the item all the same.
            if (const std::size_t e = number_end(items, cur, end, i)) {
                // The whole number at once: looked at again per digit, a long
                // one would cost its length squared.
                for (; i < e; ++i) {
                    items[i].lead = lead_of(cur, i);
                    width += items[i].advance - items[i].lead;
                }
                --i;
                continue;
            }
            close(cur, i);
            cur = i;
            --i;
            width = 0;
            continue;
        }
        if (j < i) {
            float kept = 0;  // the line's length when it ends before j
            for (std::size_t m = cur; m < j; ++m) kept += items[m].advance - items[m].lead;
            if (kept < available * 0.8f) {
                // Take the items up to the next opportunity and close up.
                // Not further than a line's worth of items: past that the
                // close-up could not fit them anyway.
                std::size_t k = i + 1;
                while (k < end && k - cur <= 2 * (i - cur) + 8 && !breakable(k)) ++k;
                const bool opportunity = k == end || breakable(k);
                float w = width;
                for (std::size_t m = i; m < k; ++m) w += items[m].advance - lead_of(cur, m);
                float room = blank_of(items[k - 1], Blank::After, em);  // the line end's blank
                for (std::size_t m = cur; m < k; ++m) {
                    const float open = (m > cur ? blank_of(items[m - 1], Blank::After, em) : 0.0f) +
                                       blank_of(items[m], Blank::Before, em);
                    room += open - (m < i ? items[m].lead : lead_of(cur, m));
                }
                if (opportunity && room > 0 && w - room <= available + eps) {
                    const float f = (w - available) / room;
                    for (std::size_t m = cur; m < k; ++m) {
                        const float base = m < i ? items[m].lead : lead_of(cur, m);
                        const float open = (m > cur ? blank_of(items[m - 1], Blank::After, em) : 0.0f) +
                                           blank_of(items[m], Blank::Before, em);
                        items[m].lead = base + (open - base) * f;
                    }
                    const float trail = blank_of(items[k - 1], Blank::After, em) * f;
                    if (k == end) {
                        last_trail = trail;
                        break;
                    }
                    close(cur, k, 0, trail);
                    cur = k;
                    i = k - 1;
                    width = 0;
                    continue;
                }
            }
        }
        // Push the item before the break to the next line with the rest.
        close(cur, j);
        cur = j;
        i = j - 1;
        width = 0;
    }
    lines.push_back({cur, end, last_hang, last_trail});
}

}  // namespace hm::layout_detail
