// The check before a print export: what commonly goes wrong at a print shop,
// as warnings. Pure: reads the document and the fonts, changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fonts/fonts.h"
#include "model/document.h"

namespace hm {

// Pictures below this effective resolution at their placed size are named.
inline constexpr float kMinPrintDpi = 150.0f;
// Text closer than this to the trim is named (3 mm).
inline constexpr float kSafeMargin = 8.50394f;

enum class FindingKind {
    LowResolution,    // "画像の解像度が低すぎます: {n} dpi"
    TextNearTrim,     // "文字が仕上がり線に近すぎます"
    ShortOfEdge,      // "背景が仕上がり線の手前で切れています"
    OffPage,          // "オブジェクトがページの外にあります"
    FontNotEmbeddable,  // "埋め込みが許可されていないフォントが使われています: {family}"
    MissingGlyphs,    // "フォントにない文字があります: 「{chars}」"
    MissingFamily,    // "インストールされていないフォント: {family}（{stand-in} で代用）", once per family
    // PDF/X-1a only (preflight_x1a.h).
    InkLimit,         // "総インキ量が350%を超えています: {n}%"
    ThinRichText,     // "細い文字が多色になっています"
    Translucent,      // "透明な部分は画像になります (350 dpi)"
    QrTooSmall,       // "QRコードが小さすぎます: {n} mm"
    QrNoQuietZone,    // "QRコードの周りの余白に色があります": a coloured background under the quiet zone
};

struct PreflightFinding {
    std::size_t page = 0;        // index, from 0
    std::uint64_t object_id = 0;
    FindingKind kind = FindingKind::LowResolution;
    std::string message;
};

// Every finding, page by page, objects in stacking order, at most one of
// each kind per object.
std::vector<PreflightFinding> preflight_print(const Document& doc, const FontRegistry& fonts);

// "警告: 1ページ目 (id 3): 画像の解像度が低すぎます: 72 dpi": one line as the
// command line prints it (without the line feed).
std::string format_finding(const PreflightFinding& f);

}  // namespace hm
