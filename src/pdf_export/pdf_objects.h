// Small helpers for building PDF objects and strings.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <string_view>

namespace hm {

// The largest magnitude written into a PDF: numbers beyond are clamped, so a
// whole number written without a point stays an integer readers take.
inline constexpr float kMaxPdfNumber = 2.0e9f;

// A real that always reads back as a real: shortest round trip of the float,
// with ".0" on integral values; 0.0 for NaN and infinities; clamped to
// ±kMaxPdfNumber.
QPDFObjectHandle pdf_real(float v);


// A character's UTF-16BE code units as upper-case hex digits (4 or 8), for
// hex strings: ToUnicode maps and ActualText.
void append_utf16be_hex(std::string& out, char32_t c);

// FE FF followed by the text in UTF-16BE.
std::string utf16be_with_bom(std::string_view utf8);

}  // namespace hm
