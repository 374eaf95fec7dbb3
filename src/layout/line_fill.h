// Line filling shared by horizontal lines and vertical columns: where a
// paragraph of measured characters breaks, by the line-start rule and Latin
// word wrapping. Internal to the layout module.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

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

// Membership in LINE_START_FORBIDDEN, decided once per code point range.
// Always inlined: it sits in the loop over every character.
[[gnu::always_inline]] inline bool line_start_forbidden(char32_t c) {
    switch (c) {
        case U'、': case U'。': case U'，': case U'．': case U',': case U'.': case U'!': case U'?':
        case U'！': case U'？': case U'）': case U')': case U']': case U'」': case U'』': case U'】':
        case U'〕': case U'〉': case U'》': case U'ー': case U'～': case U'ぁ': case U'ぃ': case U'ぅ':
        case U'ぇ': case U'ぉ': case U'っ': case U'ゃ': case U'ゅ': case U'ょ': case U'ゎ': case U'ァ':
        case U'ィ': case U'ゥ': case U'ェ': case U'ォ': case U'ッ': case U'ャ': case U'ュ': case U'ョ':
        case U'ヮ': case U'々': case U'・': case U'：': case U'；': case U':': case U';':
            return true;
        default:
            return false;
    }
}


inline bool ascii_alnum(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

// A line is a run of consecutive items: breaking only ever drops items
// between lines (the overflowing space, trailing spaces), so [begin, end)
// into the paragraph's items describes it.
struct Span {
    std::size_t begin, end;
};

// Line filling for the paragraph items[begin, end); an item has `ch` (the
// character the rules look at) and `advance` (its length along the line).
template <class Item>
void fill_lines(const std::vector<Item>& items, std::size_t begin, std::size_t end, float available,
                std::vector<Span>& lines) {
    auto width_of = [&](std::size_t b, std::size_t e) {
        float w = 0;
        for (std::size_t i = b; i < e; ++i) w += items[i].advance;
        return w;
    };
    if (begin == end) {
        lines.push_back({begin, begin});
        return;
    }
    // The current line is [cur, i) when item i comes up.
    std::size_t cur = begin;
    float width = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const Item& s = items[i];
        if (line_start_forbidden(s.ch)) {
            width += s.advance;  // hangs past the edge rather than start a line
        } else if (width + s.advance <= available) {
            width += s.advance;
        } else if (cur == i) {
            width += s.advance;  // wider than the line: stands alone
        } else if (s.ch == U' ') {
            lines.push_back({cur, i});
            cur = i + 1;
            width = 0;
        } else if (ascii_alnum(items[i - 1].ch)) {
            std::size_t word = i;
            while (word > cur && ascii_alnum(items[word - 1].ch)) --word;
            if (word > cur) {
                // Carry the unfinished word; the spaces before it go.
                std::size_t keep = word;
                while (keep > cur && items[keep - 1].ch == U' ') --keep;
                lines.push_back({cur, keep});
                cur = word;
            } else {
                lines.push_back({cur, i});
                cur = i;
            }
            width = width_of(cur, i + 1);
        } else {
            lines.push_back({cur, i});
            cur = i;
            width = s.advance;
        }
    }
    lines.push_back({cur, end});
}

}  // namespace hm::layout_detail
