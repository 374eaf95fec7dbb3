// Where a Japanese paragraph may break: Unicode's line breaking with the
// strict Japanese tailoring (ICU), and our own rules on top of it (the
// characters that may not start or end a line, prices, ranges of times,
// URLs). Internal to the layout module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace hm::layout_detail {

// Characters that never start a line: the 47 of LINE_START_FORBIDDEN and
// the rest of JIS X 4051's set, with the half-width forms. Inlined: it sits
// in the loop over every character.
[[gnu::always_inline]] inline bool line_start_forbidden(char32_t c) {
    switch (c) {
        case U'、': case U'。': case U'，': case U'．': case U',': case U'.': case U'!': case U'?':
        case U'！': case U'？': case U'）': case U')': case U']': case U'」': case U'』': case U'】':
        case U'〕': case U'〉': case U'》': case U'ー': case U'～': case U'ぁ': case U'ぃ': case U'ぅ':
        case U'ぇ': case U'ぉ': case U'っ': case U'ゃ': case U'ゅ': case U'ょ': case U'ゎ': case U'ァ':
        case U'ィ': case U'ゥ': case U'ェ': case U'ォ': case U'ッ': case U'ャ': case U'ュ': case U'ョ':
        case U'ヮ': case U'々': case U'・': case U'：': case U'；': case U':': case U';':
        // JIS X 4051's additions.
        case U'‐': case U'〜': case U'゠': case U'–': case U'‼': case U'⁇': case U'⁈': case U'⁉':
        case U'”': case U'’': case U'〟': case U'ゝ': case U'ゞ': case U'ヽ': case U'ヾ': case U'ヵ':
        case U'ヶ': case U'］': case U'｝': case U'〙': case U'〗': case U'}': case U'ゕ': case U'ゖ':
        // Half-width forms.
        case U'｡': case U'｣': case U'､': case U'･': case U'ｰ': case U'ﾞ': case U'ﾟ':
            return true;
        default:
            return (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF67 && c <= 0xFF6F);
    }
}

// Characters that never end a line: opening brackets and quotes.
inline bool line_end_forbidden(char32_t c) {
    switch (c) {
        case U'「': case U'『': case U'（': case U'［': case U'｛': case U'〈': case U'《': case U'【':
        case U'〔': case U'〘': case U'〖': case U'“': case U'‘': case U'｢': case U'(': case U'[':
        case U'{': case U'〝':
            return true;
        default:
            return false;
    }
}

// The only characters that may stand past the line's end.
inline bool hangs(char32_t c) {
    return c == U'、' || c == U'。' || c == U'，' || c == U'．' || c == U'､' || c == U'｡';
}

inline bool ascii_alnum(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

// Full-width punctuation whose em holds half an em of blank: before the ink
// (opening brackets) or after it (closing brackets, 、。).
enum class Blank : std::uint8_t { None, Before, After };

inline Blank punctuation_blank(char32_t c) {
    // Most characters are none of them: out before the switch.
    if (!((c >= 0x2018 && c <= 0x201D) || (c >= 0x3001 && c <= 0x3017) || (c >= 0xFF08 && c <= 0xFF5D)))
        return Blank::None;
    switch (c) {
        case U'「': case U'『': case U'（': case U'［': case U'｛': case U'〈': case U'《': case U'【':
        case U'〔': case U'〘': case U'〖': case U'“': case U'‘':
            return Blank::Before;
        case U'」': case U'』': case U'）': case U'］': case U'｝': case U'〉': case U'》': case U'】':
        case U'〕': case U'〙': case U'〗': case U'”': case U'’': case U'、': case U'。': case U'，':
        case U'．':
            return Blank::After;
        default:
            return Blank::None;
    }
}

// Break opportunities in one paragraph. Text is handed to the thread's one
// ICU iterator only where a break is asked for that our own rules do not
// settle, so plain Japanese costs nothing here. The view must outlive the
// object.
class LineBreaks {
public:
    explicit LineBreaks(std::u32string_view text) : text_(text) {}
    // Whether a line may break before text[k] (0 < k < size).
    bool allowed(std::size_t k);

private:
    bool boundary(std::size_t k);  // the rules of Unicode's algorithm alone
    void prepare(std::size_t k);   // hands the iterator the window around k
    void find_urls();

    std::u32string_view text_;
    bool prepared_ = false;
    bool urls_found_ = false;
    bool icu_ = false;
    std::size_t window_begin_ = 0, window_end_ = 0;  // of the text the iterator has
    std::vector<std::int32_t> utf16_at_;  // UTF-16 offset in the window of each character
    std::vector<std::pair<std::size_t, std::size_t>> urls_;  // [begin, end) of each URL
};

}  // namespace hm::layout_detail
