#include "pdf_export/pdf_objects.h"
#include "base/utf8.h"

#include <charconv>
#include <cmath>

namespace hm {

QPDFObjectHandle pdf_real(float v) {
    if (!std::isfinite(v)) return QPDFObjectHandle::newReal("0.0");
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, res.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    if (s == "-0.0") s = "0.0";
    return QPDFObjectHandle::newReal(s);
}

void append_utf16be(std::string& out, char32_t c) {
    auto unit = [&](unsigned u) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    };
    if (c >= 0x10000) {
        const unsigned v = static_cast<unsigned>(c) - 0x10000;
        unit(0xD800 + (v >> 10));
        unit(0xDC00 + (v & 0x3FF));
    } else {
        unit(static_cast<unsigned>(c));
    }
}

std::string utf16be_with_bom(std::string_view utf8) {
    std::string out = "\xFE\xFF";
    for (char32_t c : decode_utf8(utf8)) append_utf16be(out, c);
    return out;
}

}  // namespace hm
