// libmspub's drawing calls turned into a Document: pages, text boxes,
// shapes, lines and pictures. libmspub was not written for hostile files, so
// every number it hands over is checked before it becomes a length, and what
// one file can make us build is bounded.
#pragma once

#include <librevenge/librevenge.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fonts/fonts.h"
#include "model/document.h"
#include "base/error.h"
#include "pub_import/pub_import.h"

namespace hm::pub_detail {

// What became objects and what was left out.
struct EditableCounts {
    std::size_t texts = 0;     // text boxes, table cells included
    std::size_t shapes = 0;    // shapes and lines
    std::size_t pictures = 0;
    std::size_t skipped_shapes = 0;    // free-form polygons and paths
    std::size_t skipped_pictures = 0;  // WMF, EMF and other formats we cannot draw
};

struct EditableLimits {
    std::size_t max_pages = 2000;
    std::size_t max_objects = 200000;
    std::size_t max_text_bytes = std::size_t(64) << 20;   // all text together
    std::size_t max_image_bytes = std::size_t(1) << 30;   // all stored pictures together
    std::size_t max_points = 100000;                      // in one outline
};

// ---- Geometry, in points, open to tests -------------------------------------

struct Pt {
    double x = 0, y = 0;
};

// One step of a path as librevenge spells it ("M", "L", "C", "Q", "A", "Z", ...).
struct PathOp {
    char action = 0;
    Pt to;
    double rx = 0, ry = 0, rotate = 0;
    bool sweep = false;
    bool large = false;  // an arc of more than half a turn
};

// Figure: one of the shape kinds beyond the three plain ones, in `figure`.
enum class Outline { Rect, RoundRect, Line, Ellipse, Figure, Other };

struct Classified {
    Outline kind = Outline::Other;
    R rect;                      // bounding rectangle, in the outline's own (unturned) frame
    float rotation = 0;          // degrees clockwise about the rect's centre, [0, 360)
    // Which way the outline's own top stands, degrees clockwise: for a
    // rectangle the turn of its first side, which a picture needs; the
    // plain shapes keep the least rotation that draws the same.
    float turn = 0;
    LineDir dir = LineDir::Down; // for lines
    bool reversed = false;       // for lines: drawn from the diagonal's second corner
    float radius = 0;            // for rounded rectangles
    Shape figure;                // for figures: the kind and its parameters, no fill or stroke
};

// libmspub hands every shape over as its outline, already turned: it names
// no kind. These find which of our shapes draws the same outline.

// A polygon (closed) or polyline (open) point list: two distinct points are
// a line; four corners at right angles, closed, a rectangle (turned by the
// direction of its first side); a closed list that one of our stars,
// regular polygons, triangles or block arrows draws at some turn, a figure;
// anything else is Other. Repeated and collinear points do not count as
// corners.
Classified classify_points(std::vector<Pt> pts, bool closed);

// A path: one subpath of straight segments as classify_points; a move
// followed only by two to four arcs of one radius pair around one centre, back
// to the start, is an ellipse (turned by the arcs' own turn); four quarter
// curves of one radius joined by straight sides at right angles, closed, a
// rounded rectangle; an ellipse or rectangle opened by a wedge out to a tip,
// a speech bubble (upright only); anything else is Other.
Classified classify_path(const std::vector<PathOp>& ops);

// The corners of our figure `s` fitted to `r`, unturned, in drawing order:
// the outlines src/display/shapes.cpp draws for these kinds (this module
// does not link the display list), to be kept in step with them.
std::vector<Pt> figure_corners(const Shape& s, const R& r);

// ---- The painter ------------------------------------------------------------

struct FrameText;

class EditablePainter : public librevenge::RVNGDrawingInterface {
public:
    // Family names resolve against `fonts`; the document's pages and objects
    // are numbered from 1.
    explicit EditablePainter(const FontRegistry& fonts, EditableLimits limits = {});

    Document& document() { return doc_; }
    const EditableCounts& counts() const { return counts_; }
    // A limit was reached; parsing was stopped there.
    bool exceeded() const { return exceeded_; }
    // Ids of the text boxes made from table cells, for checks that treat
    // them apart.
    const std::vector<std::uint64_t>& table_cells() const { return table_cells_; }

    void startDocument(const librevenge::RVNGPropertyList&) override {}
    void endDocument() override {}
    void setDocumentMetaData(const librevenge::RVNGPropertyList&) override {}
    void defineEmbeddedFont(const librevenge::RVNGPropertyList&) override {}
    void startPage(const librevenge::RVNGPropertyList& props) override;
    void endPage() override;
    void startMasterPage(const librevenge::RVNGPropertyList&) override;
    void endMasterPage() override;
    void setStyle(const librevenge::RVNGPropertyList& props) override;
    void startLayer(const librevenge::RVNGPropertyList&) override;
    void endLayer() override;
    void startEmbeddedGraphics(const librevenge::RVNGPropertyList&) override;
    void endEmbeddedGraphics() override;
    void openGroup(const librevenge::RVNGPropertyList&) override {}
    void closeGroup() override {}

    void drawRectangle(const librevenge::RVNGPropertyList& props) override;
    void drawEllipse(const librevenge::RVNGPropertyList& props) override;
    void drawPolygon(const librevenge::RVNGPropertyList& props) override;
    void drawPolyline(const librevenge::RVNGPropertyList& props) override;
    void drawPath(const librevenge::RVNGPropertyList& props) override;
    void drawGraphicObject(const librevenge::RVNGPropertyList& props) override;
    void drawConnector(const librevenge::RVNGPropertyList& props) override;

    void startTextObject(const librevenge::RVNGPropertyList& props) override;
    void endTextObject() override;
    void startTableObject(const librevenge::RVNGPropertyList& props) override;
    void openTableRow(const librevenge::RVNGPropertyList& props) override;
    void closeTableRow() override {}
    void openTableCell(const librevenge::RVNGPropertyList& props) override;
    void closeTableCell() override;
    void insertCoveredTableCell(const librevenge::RVNGPropertyList&) override {}
    void endTableObject() override;

    void insertTab() override;
    void insertSpace() override;
    void insertText(const librevenge::RVNGString& text) override;
    void insertLineBreak() override;
    void insertField(const librevenge::RVNGPropertyList& props) override;

    void openOrderedListLevel(const librevenge::RVNGPropertyList&) override {}
    void openUnorderedListLevel(const librevenge::RVNGPropertyList&) override {}
    void closeOrderedListLevel() override {}
    void closeUnorderedListLevel() override {}
    void openListElement(const librevenge::RVNGPropertyList& props) override;
    void closeListElement() override;
    void defineParagraphStyle(const librevenge::RVNGPropertyList&) override {}
    void openParagraph(const librevenge::RVNGPropertyList& props) override;
    void closeParagraph() override;
    void defineCharacterStyle(const librevenge::RVNGPropertyList&) override {}
    void openSpan(const librevenge::RVNGPropertyList& props) override;
    void closeSpan() override;
    void openLink(const librevenge::RVNGPropertyList&) override {}
    void closeLink() override {}

    // Text, with the style of the span it belongs to.
    struct Span {
        std::u32string text;
        std::string font;
        float size = 18.0f;
        Rgba color{0, 0, 0, 255};
        bool bold = false;
    };
    struct Paragraph {
        HAlign align = HAlign::Left;
        std::optional<double> line_percent;  // proportional line spacing, 1.0 = single
        std::optional<double> line_exact;    // fixed line pitch in points
        std::vector<Span> spans;
    };
    struct TextFrame {
        R rect;
        float rotation = 0;  // degrees clockwise about the rect's centre
        double pad_left = 0, pad_top = 0, pad_right = 0, pad_bottom = 0;
        VAlign valign = VAlign::Top;
        std::optional<Rgba> fill;
        std::optional<Stroke> stroke;
        std::vector<Paragraph> paragraphs;
        bool valid = false;  // the geometry was usable
    };

private:
    struct Cell {
        long col = 0, row = 0, col_span = 1, row_span = 1;
        TextFrame frame;
    };
    struct Table {
        double x = 0, y = 0, w = 0, h = 0;
        float rotation = 0;  // the whole table's, about its frame's centre
        bool valid = false;
        std::vector<double> col_widths;
        std::vector<std::optional<double>> row_heights;
        std::vector<Cell> cells;
    };

    Page* page();
    void add(Obj obj);
    void add_outline(const Classified& c, bool closed_shape);
    bool merge_line(const Obj& line_obj, const Shape& line);
    void add_picture(const R& rect, float rotation, const librevenge::RVNGPropertyList& source);
    struct Built {
        R rect;
        float rotation = 0;
        TextBox box;
    };
    std::optional<Built> build_text(const TextFrame& frame);
    void set_frame_runs(TextBox& box, const TextFrame& frame, const FrameText& text) const;
    // The new box's id, or 0 when the frame made none.
    std::uint64_t add_text(const TextFrame& frame);
    std::uint64_t add_built(Built built);
    std::size_t frame_shapes(TextFrame& frame);
    std::optional<std::string> store_image(const librevenge::RVNGPropertyList& source);
    std::optional<Rgba> style_fill() const;
    std::optional<Stroke> style_stroke() const;
    std::optional<TextShadow> style_shadow() const;
    bool style_is_bitmap() const;
    std::vector<Paragraph>* paragraphs();
    Span& current_span();
    void append_text(std::u32string_view text);
    void over_limit();

    const FontRegistry& fonts_;
    EditableLimits limits_;
    Document doc_;
    EditableCounts counts_;
    bool exceeded_ = false;
    std::vector<std::uint64_t> table_cells_;
    std::size_t objects_ = 0;
    std::size_t text_bytes_ = 0;
    std::size_t image_bytes_ = 0;

    bool in_page_ = false;
    int ignore_depth_ = 0;  // inside master pages and embedded graphics
    std::vector<std::size_t> layers_;  // where on the page each open layer began
    librevenge::RVNGPropertyList style_;
    std::optional<TextFrame> text_;
    std::optional<Table> table_;
    std::optional<Cell> cell_;
    bool span_open_ = false;
    std::multimap<std::size_t, std::string> image_keys_;  // hash of stored bytes -> key, so repeats share one entry
};

// "#rrggbb" as an opaque colour.
std::optional<Rgba> parse_color(const std::string& text);

// The text of a frame with paragraphs joined by line feeds, controls dropped
// or turned into spaces, and the span with the most characters (the first of
// equals), as indices into frame.paragraphs.
struct FrameText {
    std::u32string text;
    std::optional<std::pair<std::size_t, std::size_t>> dominant;  // paragraph, span
    // Each span's characters: where they end in `text` (a paragraph's line
    // feed goes with the span after it), and the span (paragraph, span).
    std::vector<std::pair<std::size_t, std::pair<std::size_t, std::size_t>>> pieces;
};
FrameText frame_text(const EditablePainter::TextFrame& frame);

// "Publisherファイルを編集可能な形式で読み込みました（テキスト 26、図形 12、画像 5。読み込めなかった画像 13）"
std::string editable_message(const EditableCounts& counts);

// libmspub's reading of a compound file's bytes into the painter. Fails when
// the bytes are no compound file, libmspub does not take the version or
// gives up, or a limit of the painter was reached.
Status parse_publisher(SharedBytes bytes, EditablePainter& painter);

// import_publisher_editable on bytes already read, with the registry and the
// limits given.
Result<ImportResult> read_editable(SharedBytes bytes, const std::string& title, const FontRegistry& fonts,
                                   const EditableLimits& limits);

}  // namespace hm::pub_detail
