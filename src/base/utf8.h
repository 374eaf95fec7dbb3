// UTF-8 helpers shared by every module that reads or writes text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hm {

// Length of the well-formed UTF-8 sequence starting at s[i] (1 to 4), or 0
// when none starts there (bad lead byte, truncated, overlong, surrogate, or
// above U+10FFFF).
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

bool is_valid_utf8(std::string_view s);

// Scalar values; every byte that starts no well-formed sequence becomes
// U+FFFD and decoding resumes at the next byte.
std::u32string decode_utf8(std::string_view s);

void append_utf8(std::string& out, char32_t c);
// Bytes append_utf8 writes for c.
inline std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }
// The longest prefix of s whose UTF-8 form takes at most max_bytes.
std::u32string_view utf8_prefix(std::u32string_view s, std::size_t max_bytes);
std::string encode_utf8(std::u32string_view s);

// Appends a character as UTF-16BE bytes (a surrogate pair above U+FFFF).
void append_utf16be(std::string& out, char32_t c);
// UTF-16 big-endian to UTF-8; an odd last byte is ignored and unpaired
// surrogates become U+FFFD.
std::string utf16be_to_utf8(const std::uint8_t* p, std::size_t len);

}  // namespace hm
