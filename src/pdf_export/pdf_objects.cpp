#include "pdf_export/pdf_objects.h"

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

std::u32string utf8_to_u32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        int len = 0;
        char32_t c = 0;
        if (b0 < 0x80) { len = 1; c = b0; }
        else if ((b0 & 0xE0) == 0xC0) { len = 2; c = b0 & 0x1F; }
        else if ((b0 & 0xF0) == 0xE0) { len = 3; c = b0 & 0x0F; }
        else if ((b0 & 0xF8) == 0xF0) { len = 4; c = b0 & 0x07; }
        bool ok = len > 0 && i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) ok = false;
            else c = (c << 6) | (b & 0x3F);
        }
        if (ok) {
            static const char32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
            if (c < MIN[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ok = false;
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += len;
    }
    return out;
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
    for (char32_t c : utf8_to_u32(utf8)) append_utf16be(out, c);
    return out;
}

}  // namespace hm
