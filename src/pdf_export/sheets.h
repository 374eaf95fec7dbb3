// Cards and labels on sheets: the pages of our own PDF placed in a grid of
// cells on larger paper, each page as one form XObject however often it is
// placed, with optional trim marks, the printer correction, and a
// calibration sheet that prints rulers at the cell corners.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "fonts/fonts.h"
#include "model/document.h"

namespace hm {

// ---- Layouts ---------------------------------------------------------------------

struct SheetPreset {
    const char* name;  // the label in lists and on the command line
    SheetLayout layout;
};
// "名刺 10面 A4", "ハガキ 2面 A4", "ラベル (任意)" (a starting point for a hand-made grid).
const std::array<SheetPreset, 3>& sheet_presets();

// A preset's name, or "WxH@CxR+LEFT+TOP[+GAPX+GAPY]" in millimetres
// ("91x55@2x5+14+11"), on A4 portrait. Fails with a message saying how to
// write it.
Result<SheetLayout> parse_sheet_layout(std::string_view text);

// Empty when pages of w × h points can be imposed with `s`; otherwise why
// not (a grid off the paper, a page larger than its cell, a correction or
// start cell out of range).
std::string sheet_problem(const SheetLayout& s, float page_w, float page_h);

std::size_t sheet_cell_count(const SheetLayout& s);

// Cell `index` (0-based, row by row) in points from the sheet's top-left,
// y down, before the printer correction.
struct CellBox {
    float x = 0, y = 0, w = 0, h = 0;
};
CellBox sheet_cell(const SheetLayout& s, std::size_t index);

// Which source page each cell of each sheet shows; -1 leaves a cell empty.
using SheetPlan = std::vector<std::vector<std::int64_t>>;

// Every page of the source fills a sheet of its own, from the start cell on.
SheetPlan plan_repeated_pages(const SheetLayout& s, std::size_t pages);
// Records of `pages_per_record` pages each (record r's page p is source page
// r × pages_per_record + p) fill the cells in order from the start cell; each
// filled sheet is followed by the sheets of the records' later pages.
SheetPlan plan_records(const SheetLayout& s, std::size_t records, std::size_t pages_per_record);

// ---- Output ----------------------------------------------------------------------

// Our own PDF `pdf` rebuilt with sheets for pages, as `plan` says. A page
// that does not fit its cell upright but fits turned is turned a quarter.
Result<ByteVec> impose_pdf(const ByteVec& pdf, const SheetLayout& s, const SheetPlan& plan);

// The document's PDF, each page repeated over a sheet.
Result<ByteVec> build_sheet_pdf_bytes(const Document& doc, const SheetLayout& s, const FontRegistry& fonts);

// One sheet with each cell's outline and, at every cell corner, two rulers
// (millimetre ticks, 5 mm each way) drawn with the printer correction, so a
// print shows how far the printer is off.
Result<ByteVec> calibration_sheet_pdf(const SheetLayout& s);

}  // namespace hm
