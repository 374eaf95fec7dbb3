// The editing and file commands behind the ribbon, the panels and the keys.
// Each is a free function on the state, runs to completion (or hands its slow
// part to a background task) and reports only through the status line, so
// every one of them can be driven from a test without a window.
#pragma once

#include <filesystem>
#include <string>

#include "app/state.h"
#include "merge/merge.h"
#include "pdf_render/pdf_render.h"
#include "raster_export/raster_export.h"

namespace hm {

// ---- Objects and pages ------------------------------------------------------

// Where a new object of `rect`'s size lands: centred on the part of the page
// the canvas shows (on the page), 10 pt down and right of any object that
// already stands exactly there.
R new_object_place(const Page& page, const CanvasView& view, R rect);
void insert_text_box(AppState& state);
void insert_shape(AppState& state, ShapeKind kind);
void insert_line(AppState& state);
// A QR code of `data` centred on the current page; data the level cannot
// hold gives the message why and no object. True when one was added.
bool insert_qr(AppState& state, const std::string& data, QrLevel level, std::string* problem);
// The selection's commands (arrange.cpp): each acts on every selected
// object of the current page, and records a step only when it changes
// something.
void delete_selected(AppState& state);
void bring_to_front(AppState& state);
void send_to_back(AppState& state);
// One place up or down the stack, past the next object not selected.
void bring_forward(AppState& state);
void send_backward(AppState& state);
void select_all(AppState& state);
void clear_selection(AppState& state);
// Escape: from a child chosen inside a group to the group around it;
// otherwise nothing selected.
void step_out(AppState& state);
// Moves the selection by (dx, dy) points; locked objects stay. Consecutive
// nudges while an arrow key is held are one step (the caller's gesture).
void nudge_selection(AppState& state, float dx, float dy);
enum class Align { Left, CentreX, Right, Top, CentreY, Bottom };
// To the selection's bounds; one object to its page.
void align_selection(AppState& state, Align how);
// Equal gaps between three or more objects, the outer two staying.
void distribute_selection(AppState& state, bool horizontal);

// The clipboard (clipboard.cpp): objects with their pictures' bytes, so
// they paste on any page of any document.
void copy_selection(AppState& state);
void cut_selection(AppState& state);
// Another program's text on the system clipboard becomes a text box;
// otherwise the copied objects, 10 pt right and down on the page they came
// from, in place on any other page.
void paste(AppState& state);
void duplicate_selection(AppState& state);
// Groups (commands_objects.cpp). Two or more selected objects of the page
// become one group, in their stacking order, at the place of the topmost,
// selected; ungrouping puts each selected group's children in its place,
// where they show (its rotation folded into theirs), and selects them.
std::size_t groupable_count(const AppState& state);
bool can_ungroup(const AppState& state);
void group_selection(AppState& state);
void ungroup_selection(AppState& state);
// Asks for a picture file with the picture filter.
void insert_picture(AppState& state);
// The same from bytes already read: decoded only to learn the pixel size.
void insert_picture_bytes(AppState& state, ByteVec bytes);
void add_page(AppState& state);
void delete_page(AppState& state);
// Makes page `index` current and clears the selection.
void choose_page(AppState& state, std::size_t index);
// "ページを複製": a copy of the current page (its objects with new ids)
// right after it, made current.
void duplicate_page(AppState& state);
// Page `from` moved to index `to`; the page shown stays shown.
void move_page(AppState& state, std::size_t from, std::size_t to);
// The current page's size in millimetres, each side within the limits
// below; false when there is no page or nothing changed. Records no step
// itself (the field's session does).
inline constexpr float PAGE_MM_MIN = 10.0f;
inline constexpr float PAGE_MM_MAX = 1000.0f;
float mm_to_pt(float mm);
float pt_to_mm(float pt);
bool set_page_size_mm(AppState& state, std::optional<float> w_mm, std::optional<float> h_mm);
// The paper's size in the current page's orientation, one step.
void set_page_paper(AppState& state, std::size_t paper);
// A colour behind the current page, or white (none); a PDF page's background stays.
void set_page_background(AppState& state, std::optional<Rgba> colour);

// ---- Page design and view ---------------------------------------------------

// Whether paper `paper` (index into paper_sizes()) is the current page's size.
bool paper_matches(const Page& page, const PaperSize& paper);
void set_paper_size(AppState& state, std::size_t paper);
// Portrait when w <= h; choosing the other orientation swaps w and h.
void set_portrait(AppState& state);
void set_landscape(AppState& state);
void reset_zoom(AppState& state);
// "ページ全体": the whole page in the canvas (applied in the next canvas frame).
void fit_page(AppState& state);
// "CMYKプレビュー": on, the canvas shows the page as it will print through
// the print export's CMYK profile; off again. The proof is made at the
// first time on (a few tens of milliseconds) and kept.
void toggle_cmyk_preview(AppState& state);

// ---- Files ------------------------------------------------------------------

const FileFilter& package_filter();
const FileFilter& pdf_filter();
const FileFilter& picture_filter();
const FileFilter& publisher_filter();

// The name the save dialogs propose: the open file's own name with `suffix`
// and `ext` (natsumatsuri-flyer.pdf), or the title's when there is no file;
// characters a file name cannot hold become "_".
std::string proposed_file_name(const Document& doc, const std::optional<std::filesystem::path>& current,
                               const std::string& ext, const std::string& suffix = "");
// The name typed in a save dialog with the filter's first extension added,
// unless it already ends in one of the filter's (any letter case).
std::filesystem::path with_extension(const std::filesystem::path& chosen, const FileFilter& filter);

// Every open dialog goes through here: afterwards the input that reached the
// window while it was open is forgotten (ImGui's queue and held keys; the
// native dialogs drop SDL's queue themselves).
std::optional<std::filesystem::path> ask_open_file(AppState& state, const FileFilter& filter);
// The save dialog (beside the open file), the input given meanwhile dropped,
// the type's extension added (asking before that replaces a file), then `then`.
void ask_save_then(AppState& state, const FileFilter& filter, const std::string& proposed,
                   std::function<void(AppState&, const std::filesystem::path&)> then);
void forget_input_after_dialog();

// The modal question's answer `answer` (its index): it closes, then its step runs.
void answer_question(AppState& state, std::size_t answer);

// The document now comes from `path` (or from no file): the lock goes onto
// it unless opened read-only, with the stamp noted then.
void hold_file(AppState& state, const std::optional<std::filesystem::path>& path,
               std::optional<FileStamp> stamp = std::nullopt, bool read_only = false);
// Whether another window (of any process) holds `path`.
bool held_by_another_window(const AppState& state, const std::filesystem::path& path);
// Runs `open` at once, or after "読み取り専用で開く" / "このまま開く" when
// another window holds the file.
void ask_if_held_then(AppState& state, const std::filesystem::path& path,
                      std::function<void(AppState&, bool read_only)> open);

void new_document_command(AppState& state);
void open_package_command(AppState& state);
void open_package_path(AppState& state, const std::filesystem::path& path);
// "💾 上書き保存": asks for a name only when there is no current path (or it
// was opened read-only); a file changed on disk since it was opened or saved
// asks first (上書き / 名前を付けて保存 / キャンセル).
void save_command(AppState& state);
void save_as_command(AppState& state);
void save_to(AppState& state, const std::filesystem::path& target);
void export_pdf_command(AppState& state);
void export_pdf_to(AppState& state, const std::filesystem::path& target);
void open_pdf_to_write_over_command(AppState& state);
void open_pdf_to_write_over(AppState& state, const std::filesystem::path& path);
void choose_template(AppState& state, int index);

// ---- Print -------------------------------------------------------------------

// "{name}_印刷用.pdf", the name the print export proposes.
std::string proposed_print_file_name(const Document& doc, const std::optional<std::filesystem::path>& current);
// "🖨️ 印刷用PDFを書き出し...": the preflight's findings first, in "印刷前チェック".
void print_pdf_command(AppState& state);
// "このまま書き出す": the save dialog, then the print export in the background.
void print_check_accepted(AppState& state);
// The print file's kind in "印刷前チェック": the findings are made again for
// it (those of PDF/X-1a in the background: they decode the pictures).
void choose_print_format(AppState& state, bool x1a);
void export_print_pdf_to(AppState& state, const std::filesystem::path& target);

// ---- Pictures and printing ---------------------------------------------------------

const FileFilter& raster_filter();
// "画像を出力しました: {first} ほか N 枚".
std::string picture_export_status(const std::vector<std::filesystem::path>& files);
// After "画像として書き出し..."'s menu: the save dialog, then each page as
// PNG (or JPEG by the name), at the options' resolution or SNS size.
void export_picture_command(AppState& state, const RasterOptions& options);
void export_picture_to(AppState& state, std::filesystem::path target, RasterOptions options);
// The menu itself, opened by the ribbon button as popup "##picture_export".
void show_picture_export_menu(AppState& state);

// ---- Sheets ---------------------------------------------------------------------

// The document's sheet layout (none: plain pages), as one history step.
void set_sheet_layout(AppState& state, std::optional<SheetLayout> sheet);
// "{title}_調整用.pdf".
std::string proposed_calibration_file_name(const Document& doc, const std::optional<std::filesystem::path>& current);
// "調整用シートを書き出し...": the calibration sheet of the document's layout
// (the card preset when it has none), with its printer correction.
void export_calibration_command(AppState& state);
void export_calibration_to(AppState& state, const std::filesystem::path& target);
// The menu of "🗂️ 面付け...", opened by the ribbon as popup "##sheet".
void show_sheet_menu(AppState& state);

const FileFilter& csv_filter();
// "差し込み印刷...": a CSV from the open dialog, then the PDF's name; one
// copy of the pages per record, or the records in the cells of the
// document's sheet layout. Missing columns are named in the status line.
void merge_export_command(AppState& state);
void merge_export_to(AppState& state, const std::filesystem::path& csv, const std::filesystem::path& target);
// The merged PDF of every record (the sheet layout's cells when the document
// has one) and the fields that found no column; slow: run it off the frame.
struct MergedPdf {
    ByteVec pdf;
    std::size_t records = 0;
    std::vector<std::string> missing;
};
Result<MergedPdf> build_merged_pdf(const Document& doc, const CsvTable& table);
// "。列が見つかりません: «a»、«b»" after a status, or nothing.
std::string merge_missing_text(const std::vector<std::string>& missing);
// The same from a table already read (the merge panel's).
void merge_export_table_to(AppState& state, CsvTable table, const std::filesystem::path& target);
// Every record in the print preview.
void merge_print_table(AppState& state, CsvTable table);

// "🖨️ 印刷..." (Ctrl+P): the print preview of our PDF (the document's sheets
// when it has a sheet layout); from there the system's print dialog, then
// the PDF at 100 % through the system's printing.
void print_command(AppState& state);
// The PDF `pdf` of pages `sizes` to the printer chosen, in the background.
void print_pdf_bytes(AppState& state, SharedBytes pdf, std::vector<PageSize> sizes, std::string title,
                     const PrintChoice& choice);
// The document (or its sheets) straight to the printer chosen.
void print_to(AppState& state, const PrintChoice& choice);
// The system's print dialog (GTK's, or Windows's own); nothing when cancelled.
std::optional<PrintChoice> ask_print_choice(const std::string& title, std::size_t pages);

// ---- Recovery copies -------------------------------------------------------------

// The copies of ended processes, for the "作業の復元" window.
void offer_recovery_copies(AppState& state);
// "復元する": the copy is read in the background, then becomes the open
// document, with its file, an empty history and the unsaved mark; a copy
// that cannot be read keeps its error.
void restore_recovery_copy(AppState& state, std::size_t index);
// "破棄する".
void discard_recovery_copy(AppState& state, std::size_t index);
// "後で": the copies stay for the next start.
void postpone_recovery(AppState& state);

// ---- Publisher and start-up ---------------------------------------------------

void import_publisher_command(AppState& state);
void import_publisher_path(AppState& state, const std::filesystem::path& path);
// The file's own text boxes, shapes and pictures as editable objects.
void import_publisher_editable_command(AppState& state);
void import_publisher_editable_path(AppState& state, const std::filesystem::path& path);

// The extension that decides how a start-up path opens: after the last dot
// of the file name unless that dot comes first; lower-cased ASCII.
std::string startup_extension(const std::filesystem::path& path);
// Opens the file named on the command line; records no history entry.
void open_startup_file(AppState& state, const std::filesystem::path& path);

}  // namespace hm
