// The "差し込み印刷" panel: a CSV read in the background, its columns as
// fields to insert, one record at a time on the canvas (the document itself
// keeps its fields), and all records exported or printed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "merge/merge.h"
#include "model/document.h"

namespace hm {

struct AppState;

struct MergePanel {
    bool open = false;
    std::optional<std::filesystem::path> csv;
    std::optional<CsvTable> table;
    std::size_t record = 0;  // 0-based, the one the canvas shows
    bool show_record = true;
    std::string problem;  // why the last CSV could not be read
    // What the canvas drew in the last frame while it showed a record.
    std::optional<Document> shown;
};

// "差し込み印刷...": opens the panel.
void open_merge_panel(AppState& state);
// "CSVファイルを選ぶ...": the open dialog, then load_merge_csv.
void choose_merge_csv(AppState& state);
// Reads and splits the CSV in the background; its columns replace the old
// ones and record 1 is shown. A file that cannot be read keeps the old table
// and says why, naming the line.
void load_merge_csv(AppState& state, const std::filesystem::path& csv);
// ◀ ▶: the record before or after, within the table.
void step_merge_record(AppState& state, int delta);
// A column clicked: «column» at the caret of the text being edited, or at
// the end of the one selected text box; one history step.
void insert_merge_field(AppState& state, const std::string& column);

// The copy the canvas shows instead of the document: the current record
// filled in, while a table is loaded, the record is wanted and no text is
// edited (editing shows the fields). Null otherwise.
Document* merge_canvas_document(AppState& state);
// After the canvas drew that copy: a move or resize it made (`changed`) is
// made on the document too, whose texts keep their fields; editing that
// began on the copy starts at the end of the box's own text.
void after_merge_canvas(AppState& state, bool changed);

// "PDFに書き出し..." and "すべて印刷...": every record, with the document's
// sheet layout the records fill its cells.
void merge_export_loaded(AppState& state);
void merge_print_loaded(AppState& state);

void show_merge_panel(AppState& state);

}  // namespace hm
