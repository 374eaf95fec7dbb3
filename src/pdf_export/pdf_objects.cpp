/*
 * Turns floats and UTF-8 text into the number and UTF-16BE string forms that PDF objects and
 * content streams take.
 */
#include "pdf_export/pdf_objects.h"
#include "base/utf8.h"
#include "base/bytes.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace hm {

QPDFObjectHandle pdf_real(float v) {
    if (!std::isfinite(v)) return QPDFObjectHandle::newReal("0.0");
    v = std::clamp(v, -kMaxPdfNumber, kMaxPdfNumber);
    char buf[64];
    // Fixed notation, since PDF numbers have no exponent form; 64 bytes hold even the smallest
    // float after the clamp.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, res.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    // Negative zero prints as "-0", gains ".0" above and ends here as "0.0".
    if (s == "-0.0") s = "0.0";
    return QPDFObjectHandle::newReal(s);
}

void append_utf16be_hex(std::string& out, char32_t c) {
    std::string units;
    append_utf16be(units, c);
    for (std::size_t i = 0; i + 1 < units.size(); i += 2)
        append_hex(out, static_cast<std::uint8_t>(units[i]) << 8 | static_cast<std::uint8_t>(units[i + 1]), 4, true);
}

std::string utf16be_with_bom(std::string_view utf8) {
    std::string out = "\xFE\xFF";
    for (char32_t c : decode_utf8(utf8)) append_utf16be(out, c);
    return out;
}

}  // namespace hm
