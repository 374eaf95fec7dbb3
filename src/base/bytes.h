// Byte buffers, big-endian reads and writes, hex digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace hm {

using ByteVec = std::vector<std::uint8_t>;
// Immutable shared bytes: copies of a document share them, and nobody writes
// into one, so a copy still behaves as an independent value.
using SharedBytes = std::shared_ptr<const ByteVec>;

SharedBytes share_bytes(ByteVec bytes);

using ByteSpan = std::span<const std::uint8_t>;

// ---- Big-endian reads; the caller has checked that the bytes are there ----

inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::int16_t be16s(const std::uint8_t* p) { return static_cast<std::int16_t>(be16(p)); }
inline std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
inline std::uint16_t be16(ByteSpan b, std::size_t at) { return be16(b.data() + at); }
inline std::int16_t be16s(ByteSpan b, std::size_t at) { return be16s(b.data() + at); }
inline std::uint32_t be32(ByteSpan b, std::size_t at) { return be32(b.data() + at); }

// ---- Big-endian writes -----------------------------------------------------

inline void put_be16(ByteVec& v, std::size_t at, std::uint16_t x) {
    v[at] = static_cast<std::uint8_t>(x >> 8);
    v[at + 1] = static_cast<std::uint8_t>(x);
}
inline void put_be32(ByteVec& v, std::size_t at, std::uint32_t x) {
    put_be16(v, at, static_cast<std::uint16_t>(x >> 16));
    put_be16(v, at + 2, static_cast<std::uint16_t>(x));
}
inline void push_be16(ByteVec& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x >> 8));
    v.push_back(static_cast<std::uint8_t>(x));
}
inline void push_be32(ByteVec& v, std::uint32_t x) {
    push_be16(v, static_cast<std::uint16_t>(x >> 16));
    push_be16(v, static_cast<std::uint16_t>(x));
}

// ---- Hex ---------------------------------------------------------------------

inline constexpr char HEX_LOWER[] = "0123456789abcdef";
inline constexpr char HEX_UPPER[] = "0123456789ABCDEF";

// The value of one hex digit (either case), or -1.
inline int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `digits` hex digits of v, most significant first.
inline void append_hex(std::string& out, std::uint32_t v, int digits, bool upper = false) {
    const char* set = upper ? HEX_UPPER : HEX_LOWER;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += set[(v >> shift) & 0xF];
}

}  // namespace hm
