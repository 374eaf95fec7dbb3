// The pieces of PDF export shared by the new-file export and the write-over
// export: the export context, page content, resources, fonts, images and the
// stream rules. Internal to pdf_export.
#pragma once

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fonts/fonts.h"
#include "model/document.h"
#include "base/error.h"

namespace hm {

// ---- Tables of one export ---------------------------------------------------

// One used glyph of a face, indexed by its new glyph id.
struct UsedGlyph {
    std::uint16_t glyph = 0;  // glyph id in the face
    char32_t ch = 0;          // first character that produced it, 0 for none
};

// One embedded face. New glyph ids run 0, 1, 2, ... in first-use order and
// glyph 0 always keeps id 0.
struct FontEntry {
    std::size_t number = 0;     // n, from 1 in order of first use
    std::string resource_name;  // name_prefix + "F" + n
    QPDFObjectHandle type0;     // indirect object reserved at first use
    FacePtr face;
    std::unordered_map<std::uint16_t, std::uint16_t> glyph_map{{0, 0}};
    std::vector<UsedGlyph> used{UsedGlyph{}};
    // Characters no face has: each its own id on glyph 0, so that copying
    // the text still gives them.
    std::unordered_map<char32_t, std::uint16_t> missing_map;
    // Identity-V over the same subset, made when a column first uses the face.
    std::string vertical_name;  // name_prefix + "V" + n
    QPDFObjectHandle type0_vertical;
    // 縦中横 glyphs stand side by side yet advance down the column: each
    // placement is a glyph of its own with its own vertical metrics, in
    // 1/1000 em (advance, origin x, origin y), keyed by face glyph and metrics.
    std::map<std::tuple<std::uint16_t, int, int, int>, std::uint16_t> vertical_variants;
};

struct ImageEntry {
    std::string resource_name;  // name_prefix + "Im" + n
    QPDFObjectHandle object;    // the image XObject (indirect)
};

// (fill alpha, stroke alpha)
using AlphaPair = std::pair<std::uint8_t, std::uint8_t>;

// What one page's content refers to; only these enter its resources.
struct PageResourceUse {
    std::set<std::string> fonts;   // "HMF…"
    std::set<std::string> images;  // "HMIm…"
    std::set<AlphaPair> alphas;    // graphics states "HMGS{fill}_{stroke}"
    std::set<std::size_t> shadings;  // indices into ExportContext::shadings, "HMSh{n + 1}"
};

// ---- Limits of one export ------------------------------------------------------
//
// Far above any real document, they keep the cost of one export tied to what
// the document really holds: a few bytes can declare a million pages or a
// picture of 8192 × 8192 pixels.

// Pages written (new or drawn over).
inline constexpr std::size_t kMaxExportPages = 10000;
// Pixels of all pictures the pages show, each image key once: a base no real
// document reaches with pictures that declare far more pixels than their
// bytes could hold, plus an allowance per byte of picture data, so photos
// (a few pixels a byte) are never refused, however many.
inline constexpr std::uint64_t kPicturePixelsBase = 100000000;
inline constexpr std::uint64_t kPicturePixelsPerByte = 16;

// TooLarge beyond kMaxExportPages.
Status check_page_count(std::size_t pages);

// TooLarge when the pictures the pages show declare more pixels than the
// budget above; read from their headers, before anything is decoded.
Status check_picture_pixels(const Document& doc);

// The state of one export, from start to serialization.
struct ExportContext {
    std::shared_ptr<QPDF> pdf;  // the object store being built
    const Document* doc = nullptr;  // whose image store pictures read
    const FontRegistry* fonts_registry = nullptr;  // where text boxes find their faces
    bool keep_font_hinting = false;  // every subset keeps its TrueType instructions
    QPDFObjectHandle root;              // the root Pages node (indirect)
    std::vector<QPDFObjectHandle> kids;  // page objects in output order

    std::map<std::string, FontEntry> fonts;  // by face cache key
    std::size_t font_count = 0;              // entries created so far
    // What our resource names start with: "HM", or another prefix when the
    // base PDF of a write-over already uses names that start so (a PDF this
    // program exported), since ours would replace the page's own.
    std::string name_prefix = "HM";
    std::map<std::string, ImageEntry> images;  // by image key
    std::map<AlphaPair, QPDFObjectHandle> gstates;
    // Gradients, each once however often drawn: a shading spans a unit
    // space that the drawing's matrix puts in place.
    std::vector<QPDFObjectHandle> shadings;
    std::map<std::string, std::size_t> shading_index;  // by the gradient's kind and stops

    // Write-over export only.
    std::vector<QPDFObjectHandle> source_page_ids;
    std::set<QPDFObjGen> page_copy_set;
};

// A context over a new, empty 1.7 object store with the page-tree root
// reserved as the first object.
ExportContext new_export_context(const Document& doc, const FontRegistry& fonts);

// ---- Numbers, names, streams ------------------------------------------------

// Three decimals, trailing zeros and point removed, never "-0"; clamped to
// ±kMaxPdfNumber (pdf_objects.h), 0 for NaN and infinities.
std::string format_pdf_number(float v);

// "HMGS{fill}_{stroke}".
std::string gstate_name(const ExportContext& ctx, AlphaPair pair);

// Flate at best compression, or nullopt when it would not save more than
// 19 bytes.
std::optional<std::string> compress_if_smaller(std::string_view data);

// A new indirect stream with the given dictionary entries (Length is added by
// the object layer). With `compress`, the data is Flate-compressed when that
// pays (see compress_if_smaller) and Filter is set.
QPDFObjectHandle make_stream(QPDF& pdf, std::string data, QPDFObjectHandle dict, bool compress);
// The same for data already in one of the object layer's buffers, which the
// stream takes over without a copy when it stays uncompressed.
QPDFObjectHandle make_stream(QPDF& pdf, std::shared_ptr<Buffer> data, QPDFObjectHandle dict, bool compress);

// An uninitialised buffer of the object layer for large data the caller
// fills whole (picture samples).
std::shared_ptr<Buffer> large_buffer(std::size_t size);

// ---- Page content -------------------------------------------------------------

// Writes the colour and width lines for a fill and/or stroke and returns the
// paint operator ("f", "S", "B"), or "" when nothing is painted (then the
// caller writes no path either).
std::string_view paint_operator(std::string& out, const std::optional<Rgba>& fill,
                                const std::optional<Stroke>& stroke);

// Appends the page's drawing operators (background, then every object) to
// `out` and records the resources used. Fonts are registered in ctx.fonts,
// images embedded on first use, graphics states created on first use.
// Fails with "画像を読み込めませんでした" for an undecodable picture.
Status build_page_content(ExportContext& ctx, const Page& page, std::string& out,
                          PageResourceUse& use);

// Operators that fill the current clip with a gradient spanning `box`
// (model page space) on a page `page_h` high: the gradient's shading
// (axial, or radial in the box's inscribed ellipse; made on first use) under
// a matrix that puts it in place, its name entered into `use`. Nothing for
// a box of no area.
std::string gradient_paint(ExportContext& ctx, PageResourceUse& use, const Gradient& g, const R& box, float page_h);

// A page's coloured background over x, y, w, h of paper space (the page,
// or a print page's bleed box): its colour, or its gradient spanning the
// page whatever the rectangle.
void write_background(ExportContext& ctx, PageResourceUse& use, const BgColor& bg, const Page& page, float x,
                      float y, float w, float h, std::string& out);

// The graphics state of a pair (created on first use) entered into `use`.
std::string use_gstate(ExportContext& ctx, AlphaPair pair, PageResourceUse& use);

// ---- Resources ----------------------------------------------------------------

// A direct Resources dictionary holding Font, XObject and ExtGState, each only
// when non-empty, mapping the used names to their objects.
QPDFObjectHandle resource_dictionary(const ExportContext& ctx, const PageResourceUse& use);

// Merges the used names into an existing direct Resources dictionary: each of
// Font, XObject and ExtGState starts from the existing sub-dictionary (copied,
// references resolved) or an empty one, gets the names set (replacing entries
// of the same name) and is stored inline when it has at least one entry.
void merge_resource_use(const ExportContext& ctx, const PageResourceUse& use,
                        QPDFObjectHandle& resources);

// ---- Pages, document ------------------------------------------------------------

// A new page: the (compressed) content stream, then the page dictionary with
// Type, Parent, MediaBox [0 0 W H], Contents and inline Resources. Appended
// to ctx.kids and returned.
QPDFObjectHandle add_new_page(ExportContext& ctx, const Page& page, std::string content,
                              const PageResourceUse& use);

// Sets every kid's Parent to the root and fills the root with Type, Kids,
// Count.
void finish_page_tree(ExportContext& ctx);

// The information dictionary (Producer, Creator, Title as UTF-16BE with BOM)
// as a new indirect object; the caller sets it as the trailer's Info.
QPDFObjectHandle make_info_dictionary(ExportContext& ctx, const std::string& title);

// ---- Fonts ----------------------------------------------------------------------

// The font resource name of a face (its entry created on first use) entered
// into `use`.
std::string use_font(ExportContext& ctx, const FacePtr& face, PageResourceUse& use);

// The new glyph id of a face glyph; a glyph seen first gets the next id and
// keeps its first character.
std::uint16_t remap_glyph(FontEntry& entry, std::uint16_t glyph, char32_t ch);
// The id of a character no face has: glyph 0 under an id of the character's
// own, which the Unicode map names.
std::uint16_t remap_missing(FontEntry& entry, char32_t ch);

// Subsets and writes the objects of every font entry. Call once after all
// pages.
Status embed_fonts(ExportContext& ctx);

// ---- Images ---------------------------------------------------------------------

// The resource name of an image key (embedded on first use) entered into
// `use`; nullopt when the document has no bytes under the key.
Result<std::optional<std::string>> use_image(ExportContext& ctx, const std::string& key,
                                             PageResourceUse& use);

// ---- Serializing ------------------------------------------------------------------

// The header version and cross-reference form a file is written with.
struct PdfOutputForm {
    std::string version = "1.7";
    int extension_level = 0;
    bool xref_stream = true;  // a cross-reference stream (with object streams), else a table
    bool keep_encryption = true;  // false: a loaded encrypted file is written without it
    // Where the bytes go as they are made; none: they are returned in memory.
    Pipeline* out = nullptr;
};

// Writes the object store with stream data exactly as built (no recompressing
// or decoding) and a deterministic ID; only objects the trailer reaches are
// kept. A loaded encrypted file keeps its encryption and permissions (and
// then gets a fresh ID), unless the form says otherwise. With `form.out` the
// result is empty. Throws the object layer's exceptions.
ByteVec serialize_pdf(QPDF& pdf, const PdfOutputForm& form);

// Every page of the document into a new file, then finish_new_pdf.
Result<ByteVec> write_new_pdf(ExportContext& ctx, const Document& doc, Pipeline* out = nullptr);

// Completes a new file: embeds the fonts, fills the page tree, adds the
// catalog and the information dictionary, and serializes (PDF 1.7 with a
// cross-reference stream), to `out` when given (see PdfOutputForm).
Result<ByteVec> finish_new_pdf(ExportContext& ctx, const std::string& title, Pipeline* out = nullptr);

}  // namespace hm
