// Data merge: text boxes hold fields «列名», a CSV file gives one record per
// row (its header names the columns), and each record gets its own copy of
// the pages with the fields filled in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "model/document.h"

namespace hm {

// ---- CSV -------------------------------------------------------------------------

struct CsvTable {
    std::vector<std::string> columns;             // the header row
    std::vector<std::vector<std::string>> rows;   // as many values as columns each
};

// Reads a CSV as Excel writes it: UTF-8 with or without a BOM, or
// Shift_JIS (Windows code page 932) when the bytes are not UTF-8; fields
// split by commas, or by tabs when the header holds more tabs than commas;
// quoted fields may hold separators, doubled quotes and line feeds; CR LF
// or LF line ends; blank lines skipped. Fails, naming the line, on a quote
// left open, a row with more values than the header, a file without a
// header, or bytes that are neither encoding.
Result<CsvTable> read_csv(ByteSpan bytes);

// ---- Fields ----------------------------------------------------------------------

// The names of the fields in the document's text boxes, each once, in order
// of first appearance.
std::vector<std::string> merge_field_names(const Document& doc);

// `text` with each «name» whose column exists replaced by that column's
// value in `row`; other fields stay as written.
std::string fill_fields(std::string_view text, const CsvTable& table, const std::vector<std::string>& row);

// The box's fields filled from `row`; a box with character runs has each
// run filled, so the runs keep joining to the text (a field split between
// two runs stays as written).
void fill_text_box(TextBox& box, const CsvTable& table, const std::vector<std::string>& row);

// The document with every page's fields filled from row `record` (0-based);
// the document as it is past the last row.
Document merged_record(const Document& doc, const CsvTable& table, std::size_t record);

// The document's fields without a column, as "«名前»", in order.
std::vector<std::string> missing_fields(const Document& doc, const CsvTable& table);

// "«column»", the field that names it.
std::string field_text(std::string_view column);

struct MergeResult {
    Document doc;                  // the pages of record 1, then of record 2, …
    std::size_t records = 0;
    std::size_t pages_per_record = 0;
    std::vector<std::string> missing;  // fields without a column, as "«名前»"
};

// One copy of the document's pages per row. Fails on a CSV without rows or
// a document without pages, or when the pages would pass the export's limit.
Result<MergeResult> merge_records(const Document& doc, const CsvTable& table);

// "列が見つかりません: «…»" for one missing field.
std::string missing_column_message(const std::string& field);

}  // namespace hm
