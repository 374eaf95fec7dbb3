// The further checks before a PDF/X-1a export: ink totals and thin text in
// several inks, with colours converted exactly as the export converts them.
#pragma once

#include <vector>

#include "color/color.h"
#include "model/document.h"
#include "pdf_export/preflight.h"

namespace hm {

// Shops refuse more ink than this in one spot (per cent).
inline constexpr int kMaxTotalInk = 350;
// Text below this size (pt) should print in one ink.
inline constexpr float kThinTextSize = 7.0f;

// Every finding, page by page, objects in stacking order (the page
// background as object 0): "総インキ量が350%を超えています: {n}%" with the
// largest total of the object, "細い文字が多色になっています", and
// "透明な部分は画像になります (350 dpi)" for each area the export flattens.
// `black_as_k` as in X1aOptions.
std::vector<PreflightFinding> preflight_x1a(const Document& doc, const CmykTransforms& t, bool black_as_k = true);

}  // namespace hm
