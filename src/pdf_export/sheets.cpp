/*
 * Turns a sheet layout in millimetres into PDF pages that show source pages in a grid of cells. A
 * layout comes from a preset or is parsed from text, is checked for size and range, and a plan
 * then gives the source page for each cell; imposing wraps those pages as forms and swaps the
 * document's pages for sheets. Layout coordinates run down from the paper's top-left, and the
 * drawing code flips them into PDF's upward points. Cell and plan arithmetic relies on a layout
 * that passed the check: it takes the column count as nonzero and the start cell as counted from
 * 1. The calibration sheet shares the same cell arithmetic and correction, so its print matches
 * the imposed sheets.
 */
#include "pdf_export/sheets.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <charconv>
#include <cmath>

#include "pdf_export/pdf_export.h"
#include "pdf_export/pdf_objects.h"
#include "pdf_export/writer.h"

namespace hm {

namespace {

constexpr float kPtPerMm = 72.0f / 25.4f;
// Measurements in mm are rounded to hundredths; this much slack keeps a
// 91 mm page in a 91 mm cell.
constexpr float kFitSlackPt = 0.05f;

// Layout fields stay in millimetres and page sizes in points; convert once, where a value enters
// drawing code. 25.4 mm gives 72 points.
float pt(float mm) { return mm * kPtPerMm; }

// Three decimals, trailing zeros dropped: content streams never depend on
// the locale.
void num(std::string& out, double v) {
    // Tiny values, negative ones included, become plain 0, so rounding can't write "-0".
    if (std::fabs(v) < 0.0005) v = 0;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    char* end = r.ptr;
    while (end > buf && end[-1] == '0') --end;
    // The zero loop stops at the point, so 100.000 ends as "100" and never as "1", while 12.500
    // becomes "12.5".
    if (end > buf && end[-1] == '.') --end;
    out.append(buf, end);
    out += ' ';
}

void line(std::string& out, double x0, double y0, double x1, double y1) {
    num(out, x0);
    num(out, y0);
    out += "m ";
    num(out, x1);
    num(out, y1);
    out += "l S\n";
}

// The whole text must be a number: "14mm" fails because parsing stops before the end. from_chars
// also accepts "inf" and "nan", which the finite test turns away. Negative values pass here and
// are left to sheet_problem.
bool parse_float(std::string_view s, float& v) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// A sign, trailing text or a value beyond 32 bits fails; zero passes and is left to sheet_problem.
bool parse_u32(std::string_view s, std::uint32_t& v) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Splits at the first of `sep`; false when it is missing.
bool split(std::string_view s, char sep, std::string_view& a, std::string_view& b) {
    // On failure a and b keep their old values. On success both are views into the caller's text
    // and live no longer than it does.
    auto at = s.find(sep);
    if (at == std::string_view::npos) return false;
    a = s.substr(0, at);
    b = s.substr(at + 1);
    return true;
}

// The correction as one matrix over the whole sheet: points (x, y) from the
// top-left become (s·x + dx, s·y + dy), written in PDF's upward y.
std::string correction_cm(const SheetLayout& s) {
    // With Y = H - y, the corrected height H - (k·y + dy) becomes k·Y + H·(1 - k) - dy, which
    // gives the last matrix entry. At 98 % on A4, H is about 841.89, so the page shifts up by
    // 16.838 points and the top edge stays put while the rest shrinks towards it.
    const double k = s.scale / 100.0, H = pt(s.paper_h);
    std::string out;
    num(out, k);
    out += "0 0 ";
    num(out, k);
    num(out, pt(s.offset_x));
    num(out, H * (1 - k) - pt(s.offset_y));
    out += "cm\n";
    return out;
}

QPDFObjectHandle media_box(float w, float h) {
    return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
        QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0), pdf_real(w), pdf_real(h)});
}

QPDFObjectHandle content_stream(QPDF& pdf, const std::string& text) {
    return QPDFObjectHandle::newStream(&pdf, text);
}

// The page drawn as a form: its content stream's bytes as they are (still
// compressed), its resources shared. A page with several content streams goes
// through qpdf's own copy.
QPDFObjectHandle page_form(QPDF& pdf, QPDFPageObjectHelper page) {
    QPDFObjectHandle dict = page.getObjectHandle();
    QPDFObjectHandle contents = dict.getKey("/Contents");
    // An array of streams, or no contents at all, takes this way out; the raw copy below needs
    // exactly one stream.
    if (!contents.isStream()) return page.getFormXObjectForPage(false);
    QPDFObjectHandle form = QPDFObjectHandle::newStream(&pdf);
    QPDFObjectHandle sd = contents.getDict();
    // The bytes are still encoded, so the filter and its parameters must travel with them; without
    // them a viewer would read compressed data as operators.
    form.replaceStreamData(contents.getRawStreamData(), sd.getKey("/Filter"), sd.getKey("/DecodeParms"));
    QPDFObjectHandle fd = form.getDict();
    fd.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    fd.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    fd.replaceKey("/BBox", page.getMediaBox().shallowCopy());
    QPDFObjectHandle res = dict.getKey("/Resources");
    fd.replaceKey("/Resources", res.isDictionary() ? res : QPDFObjectHandle::newDictionary());
    return form;
}

// The content that puts a form of box (llx, lly, urx, ury) in a cell: centred,
// upright when it fits, else turned a quarter.
std::string place_in_cell(const SheetLayout& s, const CellBox& c, const QPDFObjectHandle::Rectangle& box,
                          const std::string& name) {
    // Maps the box to the cell with the matrix (a b cc d e f). It doesn't test whether the turned
    // page fits: whatever isn't upright is turned, so fits_cell must have accepted the size
    // before.
    const double pw = box.urx - box.llx, ph = box.ury - box.lly, H = pt(s.paper_h);
    const double x0 = c.x, y0 = H - c.y - c.h;  // the cell's lower left, PDF y
    const bool upright = pw <= c.w + kFitSlackPt && ph <= c.h + kFitSlackPt;
    double a = 1, b = 0, cc = 0, d = 1, e, f;
    if (upright) {
        e = x0 + (c.w - pw) / 2;
        f = y0 + (c.h - ph) / 2;
    } else {
        // A quarter turn anticlockwise sends (x, y) to (-y, x), so the box covers -ph to 0 across;
        // adding ph to e brings it back into the cell. A 55 × 91 mm page in a 91 × 55 mm cell gets
        // e = x0 + ph and f = y0, with nothing left to centre.
        a = 0, b = 1, cc = -1, d = 0;
        e = x0 + (c.w - ph) / 2 + ph;
        f = y0 + (c.h - pw) / 2;
    }
    // The form's own origin may sit off the box's corner.
    e -= a * box.llx + cc * box.lly;
    // For a box whose corner is (10, 20), an upright page moves by -10 and -20; a turned one moves
    // by +20 across and -10 up.
    f -= b * box.llx + d * box.lly;
    std::string out = "q ";
    // Whatever a page paints outside its box stays out of the next cell.
    num(out, c.x);
    // The clip is set before the matrix, so it is the cell's own rectangle in sheet coordinates,
    // turned page or not. The closing Q drops both clip and matrix before the next cell.
    num(out, y0);
    num(out, c.w);
    num(out, c.h);
    out += "re W n ";
    num(out, a);
    num(out, b);
    num(out, cc);
    num(out, d);
    num(out, e);
    num(out, f);
    out += "cm /" + name + " Do Q\n";
    return out;
}

// Accepts a page either way round, with the same slack as the upright test in place_in_cell. The
// two must agree, or a page accepted here could be clipped there.
bool fits_cell(const SheetLayout& s, float w, float h) {
    const float cw = pt(s.cell_w) + kFitSlackPt, ch = pt(s.cell_h) + kFitSlackPt;
    return (w <= cw && h <= ch) || (h <= cw && w <= ch);
}

// Short marks outside the grid at every cell edge, 1 mm off the grid and up
// to 5 mm long (less where the margin is narrower).
std::string trim_marks(const SheetLayout& s) {
    // Collects each cell's left and right edge, then each top and bottom, in millimetres. Needs at
    // least one column and one row, since the last entries are read as the grid's far edges.
    std::vector<double> xs, ys;
    for (std::uint32_t c = 0; c < s.columns; ++c) {
        const double l = s.left + c * (s.cell_w + s.gap_x);
        // Without a gap, a cell's left edge is its neighbour's right edge and gets one mark: two
        // 91 mm columns from 14 give 14, 105 and 196. With a 5 mm gap they give 14, 105, 110 and
        // 201. The tolerance absorbs float rounding.
        if (xs.empty() || std::fabs(xs.back() - l) > 1e-3) xs.push_back(l);
        xs.push_back(l + s.cell_w);
    }
    for (std::uint32_t r = 0; r < s.rows; ++r) {
        const double t = s.top + r * (s.cell_h + s.gap_y);
        if (ys.empty() || std::fabs(ys.back() - t) > 1e-3) ys.push_back(t);
        ys.push_back(t + s.cell_h);
    }
    const double grid_r = xs.back(), grid_b = ys.back(), H = s.paper_h;
    // The 1 mm taken off is the clearance to the grid. A 5 mm margin leaves a 4 mm mark that ends
    // at the paper's edge; a margin of 1 mm or less gives no mark on that side.
    const double above = std::min(5.0, s.top - 1.0), below = std::min(5.0, s.paper_h - grid_b - 1.0);
    const double leftm = std::min(5.0, s.left - 1.0), rightm = std::min(5.0, s.paper_w - grid_r - 1.0);
    std::string out = "q 0.25 w 0 G\n";
    auto P = [](double mm) { return mm * 72.0 / 25.4; };
    for (double x : xs) {
        if (above > 0) line(out, P(x), P(H - s.top + 1), P(x), P(H - s.top + 1 + above));
        if (below > 0) line(out, P(x), P(H - grid_b - 1), P(x), P(H - grid_b - 1 - below));
    }
    for (double y : ys) {
        if (leftm > 0) line(out, P(s.left - 1), P(H - y), P(s.left - 1 - leftm), P(H - y));
        if (rightm > 0) line(out, P(grid_r + 1), P(H - y), P(grid_r + 1 + rightm), P(H - y));
    }
    out += "Q\n";
    return out;
}

// The page has the paper's size without the printer correction; that lives in the content alone.
// The caller still has to add the returned object to the page tree.
QPDFObjectHandle new_page(QPDF& pdf, const SheetLayout& s, QPDFObjectHandle resources, const std::string& content) {
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", media_box(pt(s.paper_w), pt(s.paper_h)));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", content_stream(pdf, content));
    return pdf.makeIndirectObject(page);
}

// Errors the body returns pass through unchanged; only exceptions are translated. bad_alloc must
// be caught first because it is a std::exception too, and would otherwise be reported as damage.
Result<ByteVec> guarded(const char* what, auto&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, what, "out of memory");
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Damaged, what, e.what());
    }
}

}  // namespace

const std::array<SheetPreset, 3>& sheet_presets() {
    // The values are positional, so they depend on the member order of SheetLayout. Each grid is
    // centred: 14 + 2 × 91 + 14 = 210 across and 11 + 5 × 55 + 11 = 297 down for the first.
    static const std::array<SheetPreset, 3> presets{{
        {"名刺 10面 A4", SheetLayout{210, 297, 91, 55, 2, 5, 14, 11, 0, 0, 1, false, 0, 0, 100}},
        // Two postcards side by side, centred on the sheet.
        {"ハガキ 2面 A4", SheetLayout{210, 297, 100, 148, 2, 1, 5, 74.5f, 0, 0, 1, false, 0, 0, 100}},
        {"ラベル (任意)", SheetLayout{210, 297, 60, 30, 3, 9, 15, 13.5f, 0, 0, 1, false, 0, 0, 100}},
    }};
    return presets;
}

Result<SheetLayout> parse_sheet_layout(std::string_view text) {
    // Preset names go first because they don't follow the grid syntax and would be refused below.
    // Past this point only the syntax is judged; whether the grid fits the paper is for
    // sheet_problem.
    for (const SheetPreset& p : sheet_presets())
        if (text == p.name) return p.layout;
    const Error wrong = make_error(ErrorKind::Unsupported,
                                   "面付けの指定が読めません: " + std::string(text) +
                                       " (例: 91x55@2x5+14+11 = 幅x高さ@列x行+左+上[+横の間隔+縦の間隔] mm、または「名刺 10面 A4」)");
    std::string_view size, rest, grid, margins, w, h, cols, rows;
    // "91x55@2x5+14+11" splits into "91x55" and "2x5+14+11", and the latter into the grid "2x5"
    // and the margins "14+11".
    if (!split(text, '@', size, rest) || !split(size, 'x', w, h)) return wrong;
    // The grid runs to the first '+'.
    if (!split(rest, '+', grid, margins) || !split(grid, 'x', cols, rows)) return wrong;
    SheetLayout s;
    if (!parse_float(w, s.cell_w) || !parse_float(h, s.cell_h) || !parse_u32(cols, s.columns) ||
        !parse_u32(rows, s.rows))
        return wrong;
    std::vector<float> m;
    for (;;) {
        std::string_view part, more;
        // The piece after the last '+' has no separator, so split fails and the remaining text is
        // taken whole. A trailing '+' leaves an empty piece, which parse_float refuses.
        const bool last = !split(margins, '+', part, more);
        if (last) part = margins;
        float v = 0;
        if (!parse_float(part, v)) return wrong;
        m.push_back(v);
        if (last) break;
        margins = more;
    }
    // Gaps come as a pair: three numbers would leave the vertical gap unsaid.
    if (m.size() != 2 && m.size() != 4) return wrong;
    s.left = m[0];
    s.top = m[1];
    if (m.size() == 4) {
        s.gap_x = m[2];
        s.gap_y = m[3];
    }
    return s;
}

// Widened before multiplying, so the product isn't cut to 32 bits.
std::size_t sheet_cell_count(const SheetLayout& s) { return std::size_t(s.columns) * s.rows; }

// Reports the first problem found, so later tests may rely on earlier ones. A page size of 0 skips
// the page test, which lets callers check a layout on its own.
std::string sheet_problem(const SheetLayout& s, float page_w, float page_h) {
    auto mm = [](double v) {
        std::string t;
        num(t, v);
        // Drops the space num puts after every number.
        t.pop_back();
        return t;
    };
    // Tests here are written as "not in range" rather than "out of range", so that a NaN fails
    // them.
    if (!(s.paper_w > 0 && s.paper_h > 0 && pt(s.paper_w) <= MAX_PAGE_SIDE && pt(s.paper_h) <= MAX_PAGE_SIDE))
        return "用紙の大きさが正しくありません";
    if (s.columns < 1 || s.rows < 1 || s.columns > 100 || s.rows > 100)
        return "面の列と行は 1 から 100 の間で指定してください";
    if (!(s.cell_w > 0 && s.cell_h > 0)) return "面の大きさが正しくありません";
    if (!(s.left >= 0 && s.top >= 0 && s.gap_x >= 0 && s.gap_y >= 0))
        return "余白と間隔は 0 以上で指定してください";
    // The subtractions are unsigned and would wrap at zero, which is why the column and row limits
    // are tested first. The 0.01 mm allowance below keeps rounding from refusing a grid that ends
    // exactly at the paper's edge.
    const double right = s.left + s.columns * s.cell_w + (s.columns - 1) * s.gap_x;
    const double bottom = s.top + s.rows * s.cell_h + (s.rows - 1) * s.gap_y;
    if (right > s.paper_w + 0.01 || bottom > s.paper_h + 0.01)
        return "面が用紙からはみ出します: 右下の端が " + mm(right) + " × " + mm(bottom) + " mm (用紙 " + mm(s.paper_w) + " × " +
               mm(s.paper_h) + " mm)";
    if (s.start < 1 || s.start > sheet_cell_count(s))
        return "開始位置は 1 から " + std::to_string(sheet_cell_count(s)) + " の間で指定してください";
    if (!(std::fabs(s.offset_x) <= 5 && std::fabs(s.offset_y) <= 5))
        return "位置の補正は -5 から 5 mm の間で指定してください";
    if (!(s.scale >= 98 && s.scale <= 102)) return "倍率の補正は 98 から 102 % の間で指定してください";
    if (page_w > 0 && page_h > 0 && !fits_cell(s, page_w, page_h))
        return "ページが面より大きいため面付けできません: ページ " + mm(page_w / kPtPerMm) + " × " +
               mm(page_h / kPtPerMm) + " mm、面 " + mm(s.cell_w) + " × " + mm(s.cell_h) + " mm";
    return {};
}

CellBox sheet_cell(const SheetLayout& s, std::size_t index) {
    // Cells run left to right, then down: with 2 columns, index 3 is column 1, row 1, which the
    // first preset puts at 105 mm across and 66 mm down. The index isn't checked against the cell
    // count.
    const std::size_t col = index % s.columns, row = index / s.columns;
    return CellBox{pt(s.left + float(col) * (s.cell_w + s.gap_x)), pt(s.top + float(row) * (s.cell_h + s.gap_y)),
                   pt(s.cell_w), pt(s.cell_h)};
}

SheetPlan plan_repeated_pages(const SheetLayout& s, std::size_t pages) {
    SheetPlan plan;
    const std::size_t cells = sheet_cell_count(s);
    for (std::size_t p = 0; p < pages; ++p) {
        std::vector<std::int64_t> sheet(cells, -1);
        // The start cell counts from 1: with start 3 on ten cells, cells 0 and 1 stay at -1 and
        // the other eight show page p.
        for (std::size_t c = s.start - 1; c < cells; ++c) sheet[c] = std::int64_t(p);
        plan.push_back(std::move(sheet));
    }
    return plan;
}

SheetPlan plan_records(const SheetLayout& s, std::size_t records, std::size_t pages_per_record) {
    SheetPlan plan;
    const std::size_t cells = sheet_cell_count(s);
    if (records == 0 || pages_per_record == 0 || cells == 0) return plan;
    const std::size_t first = s.start - 1;
    // Cells skipped before the start count as used, and the division rounds up: start 3 with 12
    // records on ten cells gives (2 + 12 + 9) / 10 = 2 groups. With two pages per record that
    // makes four sheets, ordered group by group.
    const std::size_t groups = (first + records + cells - 1) / cells;
    for (std::size_t g = 0; g < groups; ++g)
        for (std::size_t p = 0; p < pages_per_record; ++p) {
            std::vector<std::int64_t> sheet(cells, -1);
            for (std::size_t c = 0; c < cells; ++c) {
                const std::size_t pos = g * cells + c;
                // The first test also guards the unsigned subtraction, which would wrap for cells
                // before the start.
                if (pos < first || pos - first >= records) continue;
                // A record keeps its cell on each sheet of its group. In the example above, cell 0
                // of group 1 is position 10, so record 8, and its second page is source page 8 × 2
                // + 1 = 17.
                sheet[c] = std::int64_t((pos - first) * pages_per_record + p);
            }
            plan.push_back(std::move(sheet));
        }
    return plan;
}

Result<ByteVec> impose_pdf(const ByteVec& bytes, const SheetLayout& s, const SheetPlan& plan) {
    if (plan.empty()) return make_error(ErrorKind::Unsupported, "面付けするページがありません");
    return guarded("面付けに失敗しました", [&]() -> Result<ByteVec> {
        QPDF pdf;
        // qpdf reads from this buffer without copying it, so bytes must stay alive and unchanged
        // until the result is serialized.
        pdf.processMemoryFile("pages.pdf", reinterpret_cast<const char*>(bytes.data()), bytes.size());
        QPDFPageDocumentHelper pages(pdf);
        std::vector<QPDFPageObjectHelper> source = pages.getAllPages();
        std::vector<QPDFObjectHandle> forms(source.size());
        std::vector<QPDFObjectHandle::Rectangle> boxes(source.size());
        // Every source page is checked, even one the plan doesn't use. The boxes are kept because
        // placing needs them after the pages are gone.
        for (std::size_t i = 0; i < source.size(); ++i) {
            boxes[i] = source[i].getMediaBox().getArrayAsRectangle();
            const float w = float(boxes[i].urx - boxes[i].llx), h = float(boxes[i].ury - boxes[i].lly);
            if (auto why = sheet_problem(s, w, h); !why.empty()) return make_error(ErrorKind::Unsupported, why);
        }
        // Checked for the whole plan before anything is built, since page numbers index forms and
        // boxes directly. Negative entries pass as empty cells.
        for (const auto& sheet : plan)
            for (std::int64_t p : sheet)
                if (p >= std::int64_t(source.size()))
                    return make_error(ErrorKind::Internal, "面付けに失敗しました", "page out of range");
        // Forms only for pages some cell shows, made before the pages go.
        for (const auto& sheet : plan)
            for (std::int64_t p : sheet)
                if (p >= 0 && !forms[p].isInitialized()) forms[p] = page_form(pdf, source[p]);
        // With the old pages out of the tree, the sheets appended below are the only pages, in
        // plan order. The forms belong to the same QPDF, so the resources they share need no
        // copying.
        for (auto& page : source) pages.removePage(page);

        const std::string correction = correction_cm(s);
        const std::string marks = s.trim_marks ? trim_marks(s) : std::string();
        for (const auto& sheet : plan) {
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            // The correction is opened once per sheet and closed after the trim marks, so cells
            // and marks shift and scale together.
            std::string content = "q\n" + correction;
            for (std::size_t c = 0; c < sheet.size(); ++c) {
                if (sheet[c] < 0) continue;
                const std::string name = "P" + std::to_string(sheet[c] + 1);
                // A page shown in ten cells sets this same key ten times: one form in the
                // resources, drawn by ten Do operators.
                xobjects.replaceKey("/" + name, forms[sheet[c]]);
                content += place_in_cell(s, sheet_cell(s, c), boxes[sheet[c]], name);
            }
            content += marks;
            content += "Q\n";
            QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
            res.replaceKey("/XObject", xobjects);
            pages.addPage(QPDFPageObjectHelper(new_page(pdf, s, res, content)), false);
        }
        return serialize_pdf(pdf, PdfOutputForm{});
    });
}

Result<ByteVec> build_sheet_pdf_bytes(const Document& doc, const SheetLayout& s, const FontRegistry& fonts) {
    // Layout first, then each page, all before the costly PDF build. The zero size also lets a bad
    // layout be reported for a document without pages.
    if (auto why = sheet_problem(s, 0, 0); !why.empty()) return make_error(ErrorKind::Unsupported, why);
    for (const Page& p : doc.pages)
        if (auto why = sheet_problem(s, p.w, p.h); !why.empty()) return make_error(ErrorKind::Unsupported, why);
    auto pdf = build_pdf_bytes(doc, fonts);
    if (!pdf) return pdf.error();
    return impose_pdf(*pdf, s, plan_repeated_pages(s, doc.pages.size()));
}

Result<ByteVec> calibration_sheet_pdf(const SheetLayout& s) {
    if (auto why = sheet_problem(s, 0, 0); !why.empty()) return make_error(ErrorKind::Unsupported, why);
    return guarded("調整用シートを作れませんでした", [&]() -> Result<ByteVec> {
        QPDF pdf;
        pdf.emptyPDF();
        const double H = pt(s.paper_h);
        // All that follows is drawn under the correction, the bar included: at 99 % it is 99 mm
        // long in the file, and measures 100 mm on paper only if the printer enlarges to match.
        std::string c = "q\n" + correction_cm(s) + "0 G 0 g\n";
        // Outlines of the cells, thin.
        c += "0.2 w\n";
        for (std::size_t i = 0; i < sheet_cell_count(s); ++i) {
            const CellBox b = sheet_cell(s, i);
            num(c, b.x);
            num(c, H - b.y - b.h);
            num(c, b.w);
            num(c, b.h);
            c += "re S\n";
        }
        // At every corner a ruler across and one down, a tick each millimetre,
        // longer every fifth: the perforation's place is read off them.
        c += "0.15 w\n";
        for (std::size_t i = 0; i < sheet_cell_count(s); ++i) {
            const CellBox b = sheet_cell(s, i);
            const double cx[2] = {b.x, b.x + b.w}, cy[2] = {H - b.y, H - b.y - b.h};
            for (double x : cx)
                for (double y : cy) {
                    line(c, x - pt(5), y, x + pt(5), y);
                    line(c, x, y - pt(5), x, y + pt(5));
                    // Tick 0 is left out because the other ruler crosses there. The ticks at -5
                    // and 5 reach 1.2 mm to each side, the others 0.6 mm.
                    for (int k = -5; k <= 5; ++k) {
                        if (k == 0) continue;
                        const double t = pt(k % 5 == 0 ? 1.2f : 0.6f);
                        line(c, x + pt(float(k)), y - t, x + pt(float(k)), y + t);
                        line(c, x - t, y + pt(float(k)), x + t, y + pt(float(k)));
                    }
                }
        }
        // A 100 mm bar checks the scale; the heading says what was set.
        const double bar_y = H - pt(std::max(3.0f, s.top / 2));
        // Centres the bar across the paper: on A4 it runs from 55 to 155 mm.
        const double bar_x = pt(s.paper_w / 2 - 50);
        c += "0.3 w\n";
        line(c, bar_x, bar_y, bar_x + pt(100), bar_y);
        for (int k = 0; k <= 100; k += 10) line(c, bar_x + pt(float(k)), bar_y - 2, bar_x + pt(float(k)), bar_y + 2);
        // The text goes into a PDF literal string unescaped, so it must stay free of parentheses
        // and backslashes. The space num adds separates each number from its unit.
        std::string heading = "Hanamori Layout calibration: offset X ";
        num(heading, s.offset_x);
        heading += "mm Y ";
        num(heading, s.offset_y);
        heading += "mm scale ";
        num(heading, s.scale);
        heading += "% - bar 100 mm";
        // The heading goes in the bottom margin, clear of the bar.
        const float grid_bottom = s.top + s.rows * s.cell_h + (s.rows - 1) * s.gap_y;
        c += "BT /F1 6 Tf ";
        num(c, pt(5));
        // Baseline measured up from the paper's bottom edge: a grid ending at 286 mm on A4 leaves
        // 11 mm, so the text sits at 11 / 2 - 1 = 4.5 mm, and never below 2 mm.
        num(c, pt(std::max(2.0f, (s.paper_h - grid_bottom) / 2 - 1)));
        c += "Td (" + heading + ") Tj ET\n";
        c += "Q\n";
        QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
        font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
        font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
        // Helvetica is one of the standard PDF fonts, so no font file is embedded; the heading is
        // plain ASCII.
        font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Helvetica"));
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", pdf.makeIndirectObject(font));
        QPDFObjectHandle res = QPDFObjectHandle::newDictionary();
        res.replaceKey("/Font", fonts);
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(new_page(pdf, s, res, c)), false);
        return serialize_pdf(pdf, PdfOutputForm{});
    });
}

}  // namespace hm
