#include "layout/ruby.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace hm {

namespace {

constexpr char32_t BAR = U'｜';
constexpr char32_t OPEN = U'《';
constexpr char32_t CLOSE = U'》';

}  // namespace

bool has_ruby_notation(std::string_view text) {
    // ｜ is EF BD 9C and 《 is E3 80 8A in UTF-8. Their last bytes are rare in
    // Japanese text, so look for those (memchr) and check what precedes them.
    for (const auto& [last, lead] : {std::pair<char, std::string_view>{'\x9C', "\xEF\xBD"}, {'\x8A', "\xE3\x80"}}) {
        const char* p = text.data();
        const char* end = text.data() + text.size();
        while (const void* hit = std::memchr(p, last, static_cast<std::size_t>(end - p))) {
            const char* at = static_cast<const char*>(hit);
            if (at - text.data() >= 2 && std::string_view(at - 2, 2) == lead) return true;
            p = at + 1;
        }
    }
    return false;
}

bool is_ruby_kanji(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3FFFF) || c == U'々' || c == U'〆' || c == U'〇' || c == U'ヶ';
}

RubyText parse_ruby(std::u32string_view p) {
    RubyText out;
    out.text.reserve(p.size());
    out.from.reserve(p.size());
    // Where the base opened by the last ｜ starts in out.text, if one is open.
    std::size_t bar = std::u32string::npos;
    // Characters of out.text that came from escapes: never part of a kanji base.
    std::size_t literal_end = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char32_t c = p[i];
        if (c == BAR && i + 1 < p.size() && (p[i + 1] == BAR || p[i + 1] == OPEN)) {
            out.text += p[i + 1];
            out.from.push_back(static_cast<std::uint32_t>(i + 1));
            ++i;
            literal_end = out.text.size();
            continue;
        }
        if (c == BAR) {
            // A ｜ opens a base only when a reading follows later on.
            const std::size_t open = p.find(OPEN, i + 1);
            const std::size_t close = open == std::u32string_view::npos ? open : p.find(CLOSE, open + 1);
            if (open > i + 1 && close != std::u32string_view::npos && close > open + 1) {
                bar = out.text.size();
                continue;
            }
            out.text += c;
            out.from.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        if (c == OPEN) {
            const std::size_t close = p.find(CLOSE, i + 1);
            std::size_t begin = out.text.size();
            if (bar != std::u32string::npos) {
                begin = bar;
            } else {
                const std::size_t floor = std::max(literal_end, out.spans.empty() ? 0 : out.spans.back().end);
                while (begin > floor && is_ruby_kanji(out.text[begin - 1])) --begin;
            }
            bar = std::u32string::npos;
            if (close != std::u32string_view::npos && close > i + 1 && begin < out.text.size()) {
                out.spans.push_back({begin, out.text.size(), std::u32string(p.substr(i + 1, close - i - 1))});
                i = close;
                continue;
            }
            out.text += c;
            out.from.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        out.text += c;
        out.from.push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

}  // namespace hm
