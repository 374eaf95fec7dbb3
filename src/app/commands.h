// The editing and file commands behind the ribbon, the panels and the keys.
// Each is a free function on the state, runs to completion (or hands its slow
// part to a background task) and reports only through the status line, so
// every one of them can be driven from a test without a window.
#pragma once

#include <filesystem>
#include <string>

#include "app/state.h"

namespace hm {

// ---- Objects and pages ------------------------------------------------------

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
// Asks for a picture file with the picture filter.
void insert_picture(AppState& state);
// The same from bytes already read: decoded only to learn the pixel size.
void insert_picture_bytes(AppState& state, ByteVec bytes);
void add_page(AppState& state);
void delete_page(AppState& state);
// Makes page `index` current and clears the selection.
void choose_page(AppState& state, std::size_t index);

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

// ---- Files ------------------------------------------------------------------

const FileFilter& package_filter();
const FileFilter& pdf_filter();
const FileFilter& picture_filter();
const FileFilter& publisher_filter();

// "{title}.{ext}", the name the save dialogs propose.
std::string proposed_file_name(const Document& doc, const std::string& ext);

void new_document_command(AppState& state);
void open_package_command(AppState& state);
void open_package_path(AppState& state, const std::filesystem::path& path);
// "💾 上書き保存": asks for a name only when there is no current path.
void save_command(AppState& state);
void save_as_command(AppState& state);
void save_to(AppState& state, const std::filesystem::path& target);
void export_pdf_command(AppState& state);
void export_pdf_to(AppState& state, const std::filesystem::path& target);
void open_pdf_to_write_over_command(AppState& state);
void open_pdf_to_write_over(AppState& state, const std::filesystem::path& path);
void choose_template(AppState& state, int index);

// ---- Print -------------------------------------------------------------------

// "{title}_印刷用.pdf", the name the print export proposes.
std::string proposed_print_file_name(const Document& doc);
// "🖨️ 印刷用PDFを書き出し...": the preflight's findings first, in "印刷前チェック".
void print_pdf_command(AppState& state);
// "このまま書き出す": the save dialog, then the print export in the background.
void print_check_accepted(AppState& state);
void export_print_pdf_to(AppState& state, const std::filesystem::path& target);

// ---- Recovery copies -------------------------------------------------------------

// The copies of ended processes, for the "作業の復元" window.
void offer_recovery_copies(AppState& state);
// "復元する": the copy becomes the open document, with its file, an empty
// history and the unsaved mark; a copy that cannot be read keeps its error.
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
