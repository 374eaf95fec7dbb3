// The per-frame update: the whole window described anew, in the order it is
// laid out: shortcuts, ribbon, status bar, pages panel, properties panel,
// canvas, then the dialogs and prompts on top.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/state.h"
#include "app/ui_fonts.h"

struct ImGuiContext;

namespace hm {

// Inside ImGui::NewFrame() / Render().
void update_frame(AppState& state, const UiFonts& fonts);

// Installs on `ctx` (which holds quick modifier releases already, key_taps.h)
// the commit of `state`'s open composition before a click or a key press.
void commit_compositions_before_presses(ImGuiContext* ctx, AppState& state);

// ---- Parts of the frame, one file each ----------------------------------------

void handle_shortcuts(AppState& state);
// Escape in a field ends its editing with what was typed in it (the toolkit
// would put the old text back); with a composition open it cancels only the
// composition.
void handle_field_escape(AppState& state);
// Each returns the height (ribbon, status bar) or width (side panels) it took.
float show_ribbon(AppState& state, const UiFonts& fonts);
float show_status_bar(AppState& state, float top);
// A zoom typed in the status bar ("150", "150%", full-width too), about the
// canvas centre; anything else says so in the status line.
void type_zoom(AppState& state, std::string_view text);
// The pages panel's default width: at least 120, wide enough for its buttons.
float pages_panel_width();
float show_pages_panel(AppState& state, const UiFonts& fonts, float top, float bottom);
float show_properties_panel(AppState& state, const UiFonts& fonts, float top, float bottom);
void show_template_picker(AppState& state, const UiFonts& fonts);
void show_about(AppState& state, const UiFonts& fonts);
void show_qr_prompt(AppState& state);
// "印刷前チェック": the preflight's findings before the print export.
void show_print_check(AppState& state);
// "作業の復元": the recovery copies left by ended processes, at start, modal.
void show_recovery_window(AppState& state);
// The modal question with its own answers, while there is one.
void show_question(AppState& state);
// The message window with "OK", while there is a message.
void show_message_window(AppState& state);
// The modal "変換中…" window while background work runs, and the question
// asked when the window is closed with unsaved changes (it sets
// `close` to Confirmed once the program may end).
void show_busy_window(AppState& state);
void show_save_prompt(AppState& state);
// The window's close button: ends at once without unsaved changes, asks otherwise.
void request_close(AppState& state);
// New, open, template, write-over and both imports: with unsaved changes
// "保存しますか？" comes first, and `command` runs after 保存 (once the save
// succeeded) or 保存しない; without, it runs at once.
void ask_before_replacing(AppState& state, ApplyStep command);

// ---- Shared widgets ------------------------------------------------------------

void strong_label(const UiFonts& fonts, const char* text);
void heading_label(const UiFonts& fonts, const char* text);
// `text` cut to fit `max_width` with "…" at its end (whole UTF-8
// characters), or whole when it fits; `width` measures a string.
std::string fit_text(const std::string& text, float max_width, const std::function<float(std::string_view)>& width);
// A swatch that opens the colour choice for `c` (straight alpha); the whole
// time it is open is one edit session. True when the colour changed.
bool colour_button(AppState& state, const char* id, Rgba& c);
// A vertical separator between items of one row.
void row_separator();
// A resizable side panel between the ribbon and the status bar, at least 96
// wide; the right one grows leftwards. Always pair with ImGui::End().
bool begin_side_panel(const char* id, bool right, float default_width, float top, float bottom);

}  // namespace hm
