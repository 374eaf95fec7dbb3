/*
 * Turns bytes into a grid of modules with libqrencode and lays the dark ones out as rectangles of
 * one filled path. qr_item() encodes afresh on each call, takes the module size from qr_module()
 * and centres the symbol in the object's rectangle. Failures travel as a Result from encode_qr(),
 * but qr_item() drops the message, so a caller wanting to show it must call encode_qr() itself.
 */
#include "display/qr.h"

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>

namespace hm {

std::size_t qr_capacity(QrLevel level) {
    switch (level) {
        case QrLevel::L: return 2953;
        case QrLevel::M: return 2331;
        case QrLevel::Q: return 1663;
        case QrLevel::H: return 1273;
    }
    return 0;
}

Result<QrSymbol> encode_qr(std::string_view data, QrLevel level) {
    if (data.empty()) return make_error(ErrorKind::Unsupported, "QRコードにする文字やURLを入力してください");
    const std::size_t cap = qr_capacity(level);
    if (data.size() > cap)
        return make_error(ErrorKind::TooLarge, "QRコードに入りきりません: " + std::to_string(data.size()) +
                                                  " バイト (誤り訂正 " + std::string(1, "LMQH"[static_cast<int>(level)]) +
                                                  " の上限は " + std::to_string(cap) + " バイト)");
    // Indexed by the value of `level`, like the letters in the message above, so both depend on
    // QrLevel counting L, M, Q, H from 0.
    static constexpr QRecLevel levels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    // Cleared first so that an ERANGE seen below can only come from this call. Version 0 lets the
    // library pick the smallest symbol that fits.
    errno = 0;
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(data.size()), reinterpret_cast<const unsigned char*>(data.data()), 0,
                          levels[static_cast<int>(level)]),
        QRcode_free);
    if (!code) {
        if (errno == ERANGE)
            return make_error(ErrorKind::TooLarge, "QRコードに入りきりません: " + std::to_string(data.size()) + " バイト");
        return make_error(ErrorKind::ToolFailed, "QRコードを作れませんでした", "libqrencode failed");
    }
    QrSymbol s;
    s.size = code->width;
    s.dark.resize(static_cast<std::size_t>(s.size) * s.size);
    // Only the lowest bit tells dark from light; the others carry the library's notes on the
    // module's role.
    for (std::size_t i = 0; i < s.dark.size(); ++i) s.dark[i] = code->data[i] & 1;
    return s;
}

PathItem qr_item(const Qr& q, const R& r, float page_h) {
    PathItem item;
    item.fill = q.color;
    item.rect = r;
    item.figure = Figure::Path;
    auto symbol = encode_qr(q.data, q.level);
    if (!symbol) return item;
    const QrSymbol& s = *symbol;
    const float m = qr_module(s, r);
    const float side = m * static_cast<float>(s.size + 2 * QR_QUIET_MODULES);
    // Square and centred, the modules starting inside the quiet zone.
    const float left = std::min(r.x, r.x + r.w) + (std::fabs(r.w) - side) / 2 + QR_QUIET_MODULES * m;
    const float top = std::min(r.y, r.y + r.h) + (std::fabs(r.h) - side) / 2 + QR_QUIET_MODULES * m;
    for (int row = 0; row < s.size; ++row) {
        const std::uint8_t* line = &s.dark[static_cast<std::size_t>(row) * s.size];
        for (int col = 0; col < s.size;) {
            if (!line[col]) {
                ++col;
                continue;
            }
            int end = col;
            while (end < s.size && line[end]) ++end;
            // Rows count from the top but a path rectangle starts at its lower-left corner, hence
            // row + 1. A run of 7 dark modules becomes one rectangle 7 * m wide.
            item.path.rect(left + col * m, page_h - (top + (row + 1) * m), (end - col) * m, m);
            col = end;
        }
    }
    return item;
}

}  // namespace hm
