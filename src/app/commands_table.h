// Every command a user can give from the ribbon, a key or the page's menu,
// declared once: its label and icon, its keys, when it can act and what it
// runs. The ribbon's buttons, their tooltips, the key handling, the page's
// menu and the list of shortcuts are all read from this table.
#pragma once

#include <imgui.h>

#include <span>
#include <string>
#include <vector>

#include "app/state.h"

namespace hm {

enum class Cmd {
    New, Open, Save, SaveAs, ExportPdf, PrintPdf, Print, Quit,
    Undo, Redo,
    InsertText, InsertRect, InsertRoundRect, InsertEllipse, InsertStar, InsertTriangle, InsertPolygon, InsertArrow,
    InsertBubble, InsertQr, InsertLine, InsertPicture,
    Template, SaveAsTemplate, WriteOverPdf, ImportPub, ImportPubEditable,
    Cut, Copy, Paste, Duplicate, Delete, SelectAll,
    BringToFront, BringForward, SendBackward, SendToBack, ToggleLock, Group, Ungroup,
    CopyFormat, PasteFormat,
    ZoomIn, ZoomOut, FitPage, ActualSize, CmykPreview,
    Shortcuts, About, Properties, PageSettings,
};

struct Command {
    Cmd id;
    const char* icon;   // "⧉", or "" for none
    const char* label;  // "複製": the name in the menu, the tooltip and the key list
    // The keys, the first one the one shown; a key chord as the toolkit
    // writes it (ImGuiMod_Ctrl | ImGuiKey_D).
    std::vector<ImGuiKeyChord> keys;
    bool (*enabled)(const AppState&);  // null: always
    void (*run)(AppState&);
    // Acts while a text field has the keyboard (undo, save); the others
    // leave such keys to the field.
    bool in_fields = false;
    // Held down, the key acts again with the system's repeat.
    bool repeats = false;
};

// Every command, in the order the list of shortcuts shows them.
std::span<const Command> commands();
const Command& command(Cmd id);

// "Ctrl+Shift+S", "F1", "Delete"; empty for a command without keys.
std::string chord_text(ImGuiKeyChord chord);
std::string shortcut_text(const Command& c);
// "複製 (Ctrl+D)", or the label alone without keys.
std::string tooltip_text(const Command& c);
// The ribbon's face: icon, a space, the label ("⧉ 複製"); `face` replaces
// the label where the ribbon says more ("開く (.hmly)...").
std::string button_label(const Command& c, const char* face = nullptr);

bool command_enabled(const AppState& state, Cmd id);
// Runs the command when it is enabled; true when it ran.
bool run_command(AppState& state, Cmd id);

// The table's keys pressed in this frame; those not `in_fields` only when
// no text field has the keyboard. Returns true when one ran.
bool handle_command_keys(AppState& state, bool text_has_keyboard);

// A button for the command, greyed while it cannot act, with its tooltip.
// True when clicked (and the command ran).
bool command_button(AppState& state, Cmd id, const char* face = nullptr);
// Its tooltip on the last item (disabled ones too).
void command_tooltip(const Command& c);

// "ショートカットキー一覧" (F1): every command with keys, from the table.
void show_shortcuts_window(AppState& state);

}  // namespace hm
