// UTF-8 helpers shared by every module that reads or writes text.
#pragma once

#include <cstddef>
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
std::string encode_utf8(std::u32string_view s);

}  // namespace hm
