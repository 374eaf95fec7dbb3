// Ruby notation in a text box's text: "｜親文字《るび》", the ｜ left out when
// the base is a run of kanji directly before 《. "｜｜" and "｜《" stand for a
// literal ｜ and 《.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

// One base with its reading; [begin, end) indexes the plain text.
struct RubySpan {
    std::size_t begin = 0, end = 0;
    std::u32string reading;
};

struct RubyText {
    std::u32string text;  // the characters that are set, notation removed
    std::vector<RubySpan> spans;  // in text order, never overlapping
    // Per character of `text`: where it stands in the paragraph (so a
    // character keeps its style through the notation).
    std::vector<std::uint32_t> from;
};

// Whether the UTF-8 text holds ｜ or 《 at all (cheap: a text without them
// lays out exactly as plain text).
bool has_ruby_notation(std::string_view text);

// Kanji for a base without ｜ (the unified ideographs, their extensions and
// compatibility forms, and 々 〆 〇 ヶ).
bool is_ruby_kanji(char32_t c);

// Resolves the notation of one paragraph. A 《 without a closing 》 in the
// paragraph, an empty reading, or a 《 with neither ｜ nor kanji before it
// stays literal text.
RubyText parse_ruby(std::u32string_view paragraph);

}  // namespace hm
