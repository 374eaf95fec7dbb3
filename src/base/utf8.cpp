/*
 * Checks, decodes and encodes UTF-8, and converts to and from big-endian UTF-16.
 * utf8_sequence_length holds the rules for well-formed input; the validator and the decoder both
 * step through text by its result. encode_utf8 and utf16be_to_utf8 write through append_utf8,
 * which expects a scalar value and does not check it.
 */
#include "base/utf8.h"

namespace hm {

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // i must be below s.size(), since the lead byte is read before any length check.
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    // C0 and C1 could only start overlong two-byte forms, so leads begin at C2.
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) { n = 3; lo = 0xA0; }  // no overlongs
    else if (c == 0xED) { n = 3; hi = 0x9F; }  // no surrogates
    else if (c >= 0xE1 && c <= 0xEF) n = 3;
    else if (c == 0xF0) { n = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) { n = 4; hi = 0x8F; }  // nothing above U+10FFFF
    else return 0;
    // Must come before the reads below, which would otherwise run past the end of a truncated
    // sequence.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    return n;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_sequence_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::u32string decode_utf8(std::string_view s) {
    // Payload bits of the lead byte, indexed by sequence length; entry 0 is never used because n
    // == 0 is handled first.
    static constexpr unsigned char LEAD_MASK[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_sequence_length(s, i);
        if (n == 0) {
            out.push_back(U'\uFFFD');
            // Skips one byte, not the length the lead announced, so E3 41 gives U+FFFD and then
            // 'A'.
            ++i;
            continue;
        }
        char32_t cp = static_cast<unsigned char>(s[i]) & LEAD_MASK[n];
        // Each continuation byte adds six bits: E3 81 82 goes 0x3, 0xC1, 0x3042.
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::u32string_view utf8_prefix(std::u32string_view s, std::size_t max_bytes) {
    std::size_t bytes = 0, n = 0;
    while (n < s.size() && bytes + utf8_length(s[n]) <= max_bytes) bytes += utf8_length(s[n++]);
    return s.substr(0, n);
}

void append_utf16be(std::string& out, char32_t c) {
    auto unit = [&](unsigned u) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    };
    if (c >= 0x10000) {
        // The 20 bits left are split in two halves: U+1F600 gives 0xF600, then D83D and DE00.
        const unsigned v = static_cast<unsigned>(c) - 0x10000;
        unit(0xD800 + (v >> 10));
        unit(0xDC00 + (v & 0x3FF));
    } else {
        unit(static_cast<unsigned>(c));
    }
}

std::string utf16be_to_utf8(const std::uint8_t* p, std::size_t len) {
    std::string out;
    const std::size_t n = len / 2;
    auto unit = [&](std::size_t i) { return static_cast<char32_t>(p[2 * i] << 8 | p[2 * i + 1]); };
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < n) {
                const char32_t v = unit(i + 1);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                    // The low surrogate is already used up, so the loop must not read it again.
                    ++i;
                    continue;
                }
            }
            // Only the high surrogate is replaced; the unit after it is read on its own in the
            // next round.
            append_utf8(out, 0xFFFD);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

std::string encode_utf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) append_utf8(out, c);
    return out;
}

}  // namespace hm
