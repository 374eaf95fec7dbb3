// PDF/X-1a:2001 for print shops that take CMYK only: the print export
// (bleed, trim marks, boxes), converted as a file: every colour and picture
// into the output profile's CMYK, neutrals in text and lines as black ink
// alone, PDF 1.3 with a cross-reference table, translucent areas flattened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/error.h"
#include "color/color.h"
#include "fonts/fonts.h"
#include "model/document.h"
#include "pdf_export/print.h"

namespace hm {

// Translucent areas become CMYK pictures at this resolution.
inline constexpr float kFlattenDpi = 350.0f;

// A fill may keep the profile's rich black (all four inks) only when it is
// larger than this on both sides (10 mm); everything smaller, and all text
// and strokes, gets neutrals as black ink alone.
inline constexpr float kRichBlackMinSide = 28.3464567f;

struct X1aOptions {
    PrintOptions print;
    // "黒はK100で出力": neutrals (R = G = B) as black ink alone, except in
    // fills larger than kRichBlackMinSide both ways. Off: every colour
    // through the profile.
    bool black_as_k = true;
    // The output intent's profile; the compiled-in FOGRA39 one when absent.
    std::optional<CmykProfile> profile;
};

// Where an object is translucent (or a picture has translucent pixels, or a
// page's background is), its box is flattened: the RGB print file rendered
// there at kFlattenDpi, converted to CMYK, placed over the vector page
// without that object; text elsewhere stays text.
// Unsupported for a write-over document ("書き込み先のPDFはCMYKに変換できません。
// PDF/X-4で書き出してください") and, when the renderer cannot be had, for a page
// with anything translucent ("透明な部分があるためPDF/X-1aで書き出せません:
// ページ {p} (id {id})"); otherwise fails like build_print_pdf_bytes.
Result<ByteVec> build_x1a_pdf_bytes(const Document& doc, const FontRegistry& fonts, const X1aOptions& options = {});

// Builds, then writes in one piece.
Status export_x1a_pdf(const Document& doc, const std::filesystem::path& path, const FontRegistry& fonts,
                      const X1aOptions& options = {});

// The CMYK an sRGB colour (0 … 1) becomes: with `k_only_neutrals` (text,
// lines, strokes and small fills while black_as_k is on) R = G = B as black
// ink alone, else through the vector transform.
Cmyk x1a_colour(const CmykTransforms& t, float r, float g, float b, bool k_only_neutrals);

// Whether X-1a cannot carry the object: a colour with alpha, picture
// opacity, or a picture with pixels less than opaque (decoded once per key
// into `alphas`).
bool x1a_translucent(const Document& doc, const Obj& obj, std::map<std::string, bool>& alphas);

// The first object of the document X-1a cannot carry (translucent colour,
// picture opacity or alpha channel, translucent page background), as
// (page index, object id; 0 for the background); nullopt when none.
std::optional<std::pair<std::size_t, std::uint64_t>> first_translucent(const Document& doc);

}  // namespace hm
