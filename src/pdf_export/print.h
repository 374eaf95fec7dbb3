// The print-shop export: the same pages as the plain export, with 3 mm of
// bleed, Japanese-style trim marks (トンボ) around a larger media box, the
// page boxes, and a PDF/X-4 declaration (output intent with a CMYK profile,
// sRGB as the source of our RGB colours, info and XMP metadata).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "fonts/fonts.h"
#include "model/document.h"
#include "pdf_export/strip_active.h"

class QPDF;

namespace hm {

// ---- Geometry (points) ----------------------------------------------------

// 3 mm of bleed beyond the trim on every side.
inline constexpr float kBleed = 8.50394f;
// The media box reaches this far beyond the trim: bleed, marks, a little air.
inline constexpr float kMarkMargin = 42.0f;
// Length of each trim-mark line beyond the bleed, and its width.
inline constexpr float kMarkLength = 30.0f;
inline constexpr float kMarkWidth = 0.25f;
// An edge of an object this close to (or beyond) the trim counts as touching.
inline constexpr float kEdgeTouch = 0.5f;

// One thing to draw on a print page: an object (perhaps extended into the
// bleed) and, for a picture scaled to fill its extended box, the clip (page
// coordinates, y down) that keeps it inside that box.
struct PrintItem {
    Obj obj;
    std::optional<R> clip;
};

// The page's objects with those that touch an edge extended by `bleed` on
// that side: rectangles and round rectangles grow; lines are lengthened
// along their direction; a picture is scaled, aspect kept, about its
// opposite edge and clipped to its extended box; a text box's fill and
// border become a rectangle of their own that grows, its text stays.
// Ellipses and objects wholly off the page are left as they are.
std::vector<PrintItem> bleed_items(const Page& page, float bleed = kBleed);

// The trim marks of a trim box of w × h whose lower-left corner is at
// (`margin`, `margin`) of the media box, as content-stream lines in the
// registration colour resource `reg` (a separation /All).
std::string trim_marks(float w, float h, float margin, const std::string& reg);

// ---- Export -------------------------------------------------------------

struct PrintOptions {
    // The creation time written into the info and the metadata; now when
    // absent (tests pass one so files compare).
    std::optional<std::time_t> time;
};

// The whole file in memory. Documents with a base PDF get their source
// pages placed inside the trim, unextended, our objects over them.
// Fails like build_pdf_bytes.
// What was left out of a base PDF (scripts, forms, annotations) goes into
// `notes`.
Result<ByteVec> build_print_pdf_bytes(const Document& doc, const FontRegistry& fonts,
                                      const PrintOptions& options = {}, ExportNotes* notes = nullptr);

// The same file of a document without a base PDF as objects, before they
// are written (the PDF/X-1a export converts them). Unsupported for a
// write-over document; otherwise fails like build_print_pdf_bytes.
Result<std::shared_ptr<QPDF>> build_print_objects(const Document& doc, const FontRegistry& fonts,
                                                  const PrintOptions& options = {});

// Builds, then writes in one piece.
Status export_print_pdf(const Document& doc, const std::filesystem::path& path,
                        const FontRegistry& fonts, const PrintOptions& options = {},
                        ExportNotes* notes = nullptr);

}  // namespace hm
