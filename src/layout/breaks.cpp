#include "layout/breaks.h"

#include <unicode/ubrk.h>

#include <algorithm>

namespace hm::layout_detail {

namespace {

// The thread's line break iterator, opened on first use and kept: opening
// one loads its rules, which costs far more than laying out a box. ICU keeps
// a pointer to the text, so the UTF-16 copy lives beside it.
struct ThreadIterator {
    UBreakIterator* it = nullptr;
    bool tried = false;
    std::vector<UChar> text;
    ThreadIterator() = default;
    ThreadIterator(const ThreadIterator&) = delete;
    ThreadIterator& operator=(const ThreadIterator&) = delete;
    ~ThreadIterator() {
        if (it) ubrk_close(it);
    }
};

ThreadIterator& thread_iterator() {
    thread_local ThreadIterator t;
    if (!t.tried) {
        t.tried = true;
        UErrorCode err = U_ZERO_ERROR;
        t.it = ubrk_open(UBRK_LINE, "ja@lb=strict", nullptr, 0, &err);
        if (U_FAILURE(err)) {
            if (t.it) ubrk_close(t.it);
            t.it = nullptr;  // no break rules in the data: our simpler rules below stand in
        }
    }
    return t;
}

bool digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９'); }

bool ascii_word(char32_t c) { return c > 0x20 && c < 0x7F; }

// Signs that stand before an amount: never left at a line's end before its digits.
bool prefix_sign(char32_t c) {
    return c == U'¥' || c == U'$' || c == U'£' || c == U'€' || c == U'#' || c == U'￥' || c == U'＄' ||
           c == U'￡' || c == U'＃';
}

// Marks that join a range ("10:00〜18:00", "3–5").
bool range_mark(char32_t c) { return c == U'〜' || c == U'～' || c == U'–' || c == U'-' || c == U'‐'; }

// Marks set doubled as one (…… ‥‥ ——).
bool doubled_mark(char32_t c) { return c == U'…' || c == U'‥' || c == U'—' || c == U'―'; }

// Kana and kanji that Unicode's rules class as ideographs: between two of
// them a line may always break, so the iterator need not be asked. Small
// kana, ー and the iteration marks may not start a line (our own rule, asked
// first) but may end one; the combining sound marks are left out.
bool plain_ideograph(char32_t c) {
    return (c >= 0x3041 && c <= 0x3096) || (c >= 0x309D && c <= 0x309F) || (c >= 0x30A1 && c <= 0x30FA) ||
           (c >= 0x30FC && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF);
}

bool url_char(char32_t c) { return c > 0x20 && c < 0x7F && c != U'"' && c != U'<' && c != U'>'; }

}  // namespace

void LineBreaks::find_urls() {
    urls_found_ = true;
    // A scheme before "://", up to the next space or non-ASCII character.
    for (std::size_t at = text_.find(U"://"); at != std::u32string_view::npos; at = text_.find(U"://", at + 3)) {
        std::size_t b = at;
        while (b > 0 && ascii_word(text_[b - 1]) && ((text_[b - 1] | 0x20) >= U'a' && (text_[b - 1] | 0x20) <= U'z'))
            --b;
        if (b == at) continue;
        std::size_t e = at + 3;
        while (e < text_.size() && url_char(text_[e])) ++e;
        urls_.emplace_back(b, e);
        at = e > at + 3 ? e - 3 : at;
    }
}

// The iterator sees a window of the paragraph around the breaks asked for:
// the rules look a few characters each way, and a window keeps a long
// paragraph from being copied whole for a break or two per line.
// Lines are filled forwards, so the window reaches far ahead.
constexpr std::size_t kWindowBefore = 48, kWindowAfter = 2000, kMargin = 24;

void LineBreaks::prepare(std::size_t k) {
    ThreadIterator& t = thread_iterator();
    icu_ = false;
    if (!t.it) return;
    window_begin_ = k > kWindowBefore ? k - kWindowBefore : 0;
    window_end_ = std::min(text_.size(), k + kWindowAfter);
    t.text.clear();
    utf16_at_.clear();
    for (std::size_t i = window_begin_; i < window_end_; ++i) {
        char32_t c = text_[i];
        utf16_at_.push_back(static_cast<std::int32_t>(t.text.size()));
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c > 0xFFFF) {
            t.text.push_back(static_cast<UChar>(0xD7C0 + (c >> 10)));
            t.text.push_back(static_cast<UChar>(0xDC00 | (c & 0x3FF)));
        } else {
            t.text.push_back(static_cast<UChar>(c));
        }
    }
    UErrorCode err = U_ZERO_ERROR;
    ubrk_setText(t.it, t.text.data(), static_cast<std::int32_t>(t.text.size()), &err);
    icu_ = U_SUCCESS(err);
}

bool LineBreaks::boundary(std::size_t k) {
    // A new window unless k is well inside this one (or near the paragraph's own ends).
    const bool inside = prepared_ && k >= window_begin_ && k < window_end_ &&
                        (k - window_begin_ >= kMargin || window_begin_ == 0) &&
                        (window_end_ - k >= kMargin || window_end_ == text_.size());
    if (!inside) {
        prepared_ = true;
        prepare(k);
    }
    if (icu_) {
        ThreadIterator& t = thread_iterator();
        return ubrk_isBoundary(t.it, utf16_at_[k - window_begin_]) != 0;
    }
    // Without ICU's rules: after spaces, never inside a run of ASCII.
    const char32_t a = text_[k - 1], b = text_[k];
    if (b == U' ') return false;
    if (a == U' ') return true;
    return !(ascii_word(a) && ascii_word(b));
}

bool LineBreaks::allowed(std::size_t k) {
    if (k == 0 || k >= text_.size()) return false;
    const char32_t a = text_[k - 1], b = text_[k];
    // Where Unicode's rules always allow a break, between kana and kanji and
    // after a closing mark, the iterator is not asked. Quotes (” ’ “ ‘) keep
    // to their neighbours there and are left to it.
    if (plain_ideograph(b) && !line_start_forbidden(b) &&
        (plain_ideograph(a) || (line_start_forbidden(a) && a != U'”' && a != U'’')))
        return true;
    if (plain_ideograph(a) && line_end_forbidden(b) && b != U'“' && b != U'‘') return true;
    // Never inside a Latin word or a number, nor before a leader (Unicode's rules).
    if (ascii_alnum(a) && ascii_alnum(b)) return false;
    if (b == U'…' || b == U'‥') return false;
    // Between Japanese and a Latin letter or digit (not an amount and its unit).
    if (plain_ideograph(a) && ascii_alnum(b)) return true;
    if (ascii_alnum(a) && plain_ideograph(b) && !line_start_forbidden(b) && !(digit(a) && b == U'円')) return true;
    if (url_char(a) && url_char(b)) {
        // Inside a URL: only after a slash (never inside "://") or before ? and #.
        if (!urls_found_) find_urls();
        for (const auto& [ub, ue] : urls_)
            if (k > ub && k < ue) return (a == U'/' && b != U'/') || b == U'?' || b == U'#';
    }
    if (line_start_forbidden(b) || line_end_forbidden(a)) return false;
    if (prefix_sign(a) && digit(b)) return false;
    if (a == b && doubled_mark(a)) return false;
    if (digit(a) && b == U'円') return false;
    if (range_mark(a) && k >= 2 && digit(text_[k - 2]) && digit(b)) return false;
    return boundary(k);
}

}  // namespace hm::layout_detail
