// QR codes as vector modules: the symbol from libqrencode, drawn as one path
// of squares (runs of a row merged) centred in the object's rectangle.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "display/display.h"
#include "model/document.h"

namespace hm {

// The four modules of light margin a reader needs around the symbol.
inline constexpr int QR_QUIET_MODULES = 4;

struct QrSymbol {
    int size = 0;                     // modules per side, without the quiet zone
    std::vector<std::uint8_t> dark;   // size × size, row by row from the top; 1 is dark
};

// The most bytes a symbol of this level holds (version 40, byte mode).
std::size_t qr_capacity(QrLevel level);

// The symbol for `data` as bytes; an error with a message for the user when
// there is nothing to encode or more than the level holds.
Result<QrSymbol> encode_qr(std::string_view data, QrLevel level);

// The module size in points of a code in `r`: the square's side over the
// symbol and its quiet zone.
inline float qr_module(const QrSymbol& s, const R& r) {
    const float side = std::min(std::fabs(r.w), std::fabs(r.h));
    return side / static_cast<float>(s.size + 2 * QR_QUIET_MODULES);
}

// The drawn item: the dark modules filled in the code's colour (an empty
// path when the data cannot be encoded).
PathItem qr_item(const Qr& q, const R& r, float page_h);

}  // namespace hm
