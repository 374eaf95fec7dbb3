/*
 * Builds the one table of commands and serves it to keys, buttons, tooltips and the shortcut list.
 * A key press goes from handle_command_keys through chord_pressed to run_command, which tests the
 * entry's `enabled` before it calls `run`. A button makes the same test while it is drawn and then
 * calls `run` itself. The entries keep no state: what they read and change is in the AppState
 * passed in, and the small functions at the top adapt commands that need an extra step, such as
 * ending an edit before a save. A key added to a row therefore works, and shows in the shortcut
 * window, with no other change.
 */
#include "app/commands_table.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/commands.h"
#include "app/frame.h"
#include "app/history.h"
#include "app/text_look.h"
#include "canvas/geometry.h"

namespace hm {

namespace {

// Goes through the page's own objects only, so the id of a child inside a group adds nothing.
// Without a page the count is 0, which switches off the commands that need a selection.
std::size_t selected_count(const AppState& s) {
    const Page* page = current_page(s);
    if (!page) return 0;
    std::size_t n = 0;
    for (const Obj& o : page->objs)
        if (is_selected(s.selection, o.id)) ++n;
    return n;
}

bool any_selected(const AppState& s) { return selected_count(s) > 0; }
// A group needs at least two members; groupable_count decides which objects count as such.
bool can_group(const AppState& s) { return groupable_count(s) >= 2; }
// A child chosen inside a group can be deleted too.
bool can_delete(const AppState& s) {
    const Page* page = current_page(s);
    // The nested case holds only for a single selected id: with several ids, at least one must be
    // an object of the page itself.
    return any_selected(s) || (page && s.selection.size() == 1 && find_nested(*page, s.selection[0]));
}
bool has_page(const AppState& s) { return current_page(s) != nullptr; }
bool can_copy_format(const AppState& s) { return format_source(s) != nullptr; }
bool can_paste_format(const AppState& s) { return s.format_clip.has_value() && any_selected(s); }

// A field being edited keeps its own copy of the text: let it go, so it
// shows the restored document instead of writing its copy back.
void undo_cmd(AppState& s) {
    undo(s);
    ImGui::ClearActiveID();
}
void redo_cmd(AppState& s) {
    redo(s);
    ImGui::ClearActiveID();
}
// A field's edit under way is a step before the save, so a later end of it
// finds nothing changed since: the mark follows the file.
void save_cmd(AppState& s) {
    end_edit(s);
    save_command(s);
}
void save_as_cmd(AppState& s) {
    end_edit(s);
    save_as_command(s);
}

// `direction` is 1 to zoom in and -1 to zoom out; zoom_step works out the new zoom and pan
// together, so both must be stored.
void zoom_by(AppState& s, float direction) {
    // About the canvas centre: the page point there stays there.
    const ZoomResult z = zoom_step(s.canvas.zoom, s.canvas.pan, Vec2{}, Vec2{}, direction);
    s.canvas.zoom = z.zoom;
    s.canvas.pan = z.pan;
    // A fit still asked for is dropped, so that the zoom chosen here stands.
    s.canvas.fit = FitRequest::None;
}

// With one free and two locked objects the first call locks all three, and the next one frees all
// three.
void toggle_lock(AppState& s) {
    std::vector<Obj*> objs = selected_objects(s);
    if (objs.empty()) return;
    // Any free one locks them all; all locked, they are freed.
    const bool lock = std::any_of(objs.begin(), objs.end(), [](const Obj* o) { return o->lock == LockState::Free; });
    // The pointers in `objs` were taken before this call and are written through after it, so
    // push_undo must leave the live document's objects where they are.
    push_undo(s);
    for (Obj* o : objs) o->lock = lock ? LockState::Locked : LockState::Free;
    mark_changed(s);
    set_status(s, lock ? "ロックしました。" : "ロックを解除しました。");
}

constexpr ImGuiKeyChord CTRL = ImGuiMod_Ctrl;
constexpr ImGuiKeyChord SHIFT = ImGuiMod_Shift;

// Built on the first call and kept until the program ends, so references and spans handed out stay
// valid. A row follows the field order of Command: id, icon, label, keys, `enabled`, `run`, then
// `in_fields` and `repeats`, which are false where left out. The lambdas capture nothing, as they
// must turn into plain function pointers. Row order matters in three places: the key search stops
// at the first match, the shortcut window lists rows as they stand, and command() falls back to
// the first row.
const std::vector<Command>& table() {
    static const std::vector<Command> t = {
        {Cmd::New, "📄", "新規作成", {CTRL | ImGuiKey_N}, nullptr,
         [](AppState& s) { ask_before_replacing(s, new_document_command); }},
        {Cmd::Open, "📂", "開く", {CTRL | ImGuiKey_O}, nullptr,
         [](AppState& s) { ask_before_replacing(s, open_package_command); }},
        {Cmd::Save, "💾", "上書き保存", {CTRL | ImGuiKey_S}, nullptr, save_cmd, true},
        {Cmd::SaveAs, "💾", "名前を付けて保存", {CTRL | SHIFT | ImGuiKey_S}, nullptr, save_as_cmd, true},
        {Cmd::ExportPdf, "📕", "PDFとして書き出し", {}, nullptr, export_pdf_command},
        {Cmd::PrintPdf, "🖨️", "印刷用PDFを書き出し", {}, nullptr, print_pdf_command},
        {Cmd::Print, "🖨️", "印刷", {CTRL | ImGuiKey_P}, nullptr, print_command},
        {Cmd::Quit, "", "終了", {CTRL | ImGuiKey_Q}, nullptr, request_close, true},
        {Cmd::Undo, "⟲", "元に戻す", {CTRL | ImGuiKey_Z}, nullptr, undo_cmd, true, true},
        {Cmd::Redo, "⟳", "やり直し", {CTRL | ImGuiKey_Y, CTRL | SHIFT | ImGuiKey_Z}, nullptr, redo_cmd, true, true},
        {Cmd::InsertText, "🔤", "テキスト追加", {}, has_page, insert_text_box},
        {Cmd::InsertRect, "⬜", "四角形", {}, has_page, [](AppState& s) { insert_shape(s, ShapeKind::Rect); }},
        {Cmd::InsertRoundRect, "🔲", "角丸四角形", {}, has_page,
         [](AppState& s) { insert_shape(s, ShapeKind::RoundRect); }},
        {Cmd::InsertEllipse, "⚪", "楕円", {}, has_page, [](AppState& s) { insert_shape(s, ShapeKind::Ellipse); }},
        {Cmd::InsertStar, "⭐", "星", {}, has_page, [](AppState& s) { insert_shape(s, ShapeKind::Star); }},
        {Cmd::InsertTriangle, "🔺", "三角形", {}, has_page, [](AppState& s) { insert_shape(s, ShapeKind::Triangle); }},
        {Cmd::InsertPolygon, "⬢", "多角形", {}, has_page, [](AppState& s) { insert_shape(s, ShapeKind::Polygon); }},
        {Cmd::InsertArrow, "➡️", "矢印", {}, has_page, [](AppState& s) { insert_shape(s, ShapeKind::Arrow); }},
        {Cmd::InsertBubble, "💬", "吹き出し", {}, has_page, [](AppState& s) { insert_shape(s, ShapeKind::Bubble); }},
        {Cmd::InsertQr, "🔳", "QRコード", {}, has_page,
         [](AppState& s) { s.qr_prompt = QrPrompt{true, {}, QrLevel::M, {}}; }},
        {Cmd::InsertLine, "📏", "直線", {}, has_page, insert_line},
        {Cmd::InsertPicture, "🖼️", "画像を挿入", {}, nullptr, insert_picture},
        {Cmd::Template, "🎉", "テンプレートから選ぶ", {}, nullptr, [](AppState& s) { s.show_template_picker = true; }},
        {Cmd::SaveAsTemplate, "📐", "テンプレートとして保存", {}, nullptr, save_as_template},
        {Cmd::WriteOverPdf, "📑", "PDFを開いて書き足す", {}, nullptr,
         [](AppState& s) { ask_before_replacing(s, open_pdf_to_write_over_command); }},
        {Cmd::ImportPub, "📘", "MS Publisher文書 (.pub) をインポート", {}, nullptr,
         [](AppState& s) { ask_before_replacing(s, import_publisher_command); }},
        {Cmd::ImportPubEditable, "📥", "Publisher を編集可能に読み込む", {}, nullptr,
         [](AppState& s) { ask_before_replacing(s, import_publisher_editable_command); }},
        {Cmd::Cut, "✂️", "切り取り", {CTRL | ImGuiKey_X}, any_selected, cut_selection},
        {Cmd::Copy, "📋", "コピー", {CTRL | ImGuiKey_C}, any_selected, copy_selection},
        {Cmd::Paste, "📌", "貼り付け", {CTRL | ImGuiKey_V}, nullptr, paste},
        {Cmd::Duplicate, "⧉", "複製", {CTRL | ImGuiKey_D}, any_selected, duplicate_selection},
        {Cmd::Delete, "🗑️", "削除", {ImGuiKey_Delete, ImGuiKey_Backspace}, can_delete, delete_selected, false, true},
        {Cmd::SelectAll, "", "すべて選択", {CTRL | ImGuiKey_A}, has_page, select_all},
        {Cmd::BringToFront, "⬆️", "最前面へ", {}, any_selected, bring_to_front},
        {Cmd::BringForward, "🔼", "前面へ", {}, any_selected, bring_forward},
        {Cmd::SendBackward, "🔽", "背面へ", {}, any_selected, send_backward},
        {Cmd::SendToBack, "⬇️", "最背面へ", {}, any_selected, send_to_back},
        {Cmd::ToggleLock, "🔒", "ロック / ロック解除", {}, any_selected, toggle_lock},
        {Cmd::Group, "▣", "グループ化", {CTRL | ImGuiKey_G}, can_group, group_selection},
        {Cmd::Ungroup, "▢", "グループ解除", {CTRL | SHIFT | ImGuiKey_G}, can_ungroup, ungroup_selection},
        {Cmd::CopyFormat, "🖌️", "書式のコピー", {CTRL | SHIFT | ImGuiKey_C}, can_copy_format, copy_format},
        {Cmd::PasteFormat, "🖌️", "書式の貼り付け", {CTRL | SHIFT | ImGuiKey_V}, can_paste_format, paste_format},
        {Cmd::ZoomIn, "🔍", "拡大",
         {CTRL | ImGuiKey_Equal, CTRL | SHIFT | ImGuiKey_Equal, CTRL | ImGuiKey_KeypadAdd,
          CTRL | SHIFT | ImGuiKey_Semicolon},
         nullptr, [](AppState& s) { zoom_by(s, 1); }, true, true},
        {Cmd::ZoomOut, "🔍", "縮小", {CTRL | ImGuiKey_Minus, CTRL | ImGuiKey_KeypadSubtract}, nullptr,
         [](AppState& s) { zoom_by(s, -1); }, true, true},
        {Cmd::FitPage, "", "ページ全体を表示", {CTRL | ImGuiKey_0, CTRL | ImGuiKey_Keypad0}, nullptr, fit_page, true},
        {Cmd::ActualSize, "", "実際のサイズ (100%)", {CTRL | ImGuiKey_1, CTRL | ImGuiKey_Keypad1}, nullptr,
         reset_zoom, true},
        {Cmd::CmykPreview, "🎨", "CMYKプレビュー", {}, nullptr, toggle_cmyk_preview},
        {Cmd::Shortcuts, "⌨️", "ショートカットキー一覧", {ImGuiKey_F1}, nullptr,
         [](AppState& s) { s.show_shortcuts = true; }, true},
        {Cmd::About, "ℹ️", "バージョン情報", {}, nullptr, [](AppState& s) { s.show_about = true; }},
        {Cmd::Properties, "", "プロパティ", {}, any_selected, [](AppState& s) { s.focus_properties = true; }},
        {Cmd::PageSettings, "", "ページ設定", {}, has_page,
         [](AppState& s) { s.ribbon_tab = RibbonTab::PageDesign; }},
    };
    return t;
}

// Signs for the keys whose toolkit name is a word, such as "Equal" for "="; letters, F1 and Delete
// keep the toolkit's name. A new chord on a punctuation or keypad key wants a case here.
std::string key_text(ImGuiKey key) {
    switch (key) {
        case ImGuiKey_Equal: return "=";
        case ImGuiKey_Minus: return "-";
        case ImGuiKey_Semicolon: return ";";
        case ImGuiKey_KeypadAdd: return "テンキー+";
        case ImGuiKey_KeypadSubtract: return "テンキー-";
        case ImGuiKey_Keypad0: return "テンキー0";
        case ImGuiKey_Keypad1: return "テンキー1";
        default: return ImGui::GetKeyName(key);
    }
}

bool chord_pressed(ImGuiKeyChord chord, bool repeats) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool ctrl = (chord & ImGuiMod_Ctrl) != 0, shift = (chord & ImGuiMod_Shift) != 0;
    // Ctrl and Shift must match exactly, so Ctrl+Shift+Z does not also count as Ctrl+Z, and a
    // plain Delete does not fire with Shift held. Alt held down rules out every chord.
    if (io.KeyCtrl != ctrl || io.KeyShift != shift || io.KeyAlt) return false;
    // The modifier bits are masked off, as IsKeyPressed is asked about the key alone. Without
    // `repeats` only the first frame of a press counts.
    return ImGui::IsKeyPressed(static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_), repeats);
}

}  // namespace

std::span<const Command> commands() { return table(); }

// A plain search from the top, short enough to be made for each button in each frame.
const Command& command(Cmd id) {
    for (const Command& c : table())
        if (c.id == id) return c;
    return table().front();  // every Cmd is in the table (a test checks it)
}

// Writes only Ctrl and Shift, the two modifiers that the table uses and chord_pressed compares.
std::string chord_text(ImGuiKeyChord chord) {
    std::string out;
    if (chord & ImGuiMod_Ctrl) out += "Ctrl+";
    if (chord & ImGuiMod_Shift) out += "Shift+";
    out += key_text(static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_));
    return out;
}

// Only the first chord is shown: Redo gives "Ctrl+Y" although Ctrl+Shift+Z works too. Put the
// chord users should learn first in its row.
std::string shortcut_text(const Command& c) { return c.keys.empty() ? std::string() : chord_text(c.keys.front()); }

std::string tooltip_text(const Command& c) {
    const std::string keys = shortcut_text(c);
    return keys.empty() ? std::string(c.label) : std::string(c.label) + " (" + keys + ")";
}

std::string button_label(const Command& c, const char* face) {
    const std::string text = face ? face : c.label;
    // An empty icon leaves out the space as well. The first character is read without a null
    // check, so a row without an icon needs "" and not nullptr.
    return *c.icon ? std::string(c.icon) + " " + text : text;
}

bool command_enabled(const AppState& state, Cmd id) {
    const Command& c = command(id);
    return !c.enabled || c.enabled(state);
}

// Makes the test itself, so a caller such as the key handling can pass on any command without
// asking first.
bool run_command(AppState& state, Cmd id) {
    if (!command_enabled(state, id)) return false;
    command(id).run(state);
    return true;
}

bool handle_command_keys(AppState& state, bool text_has_keyboard) {
    for (const Command& c : table()) {
        // While a field is being typed in, Ctrl+C is left to it, as Copy is not marked
        // `in_fields`, but Ctrl+S still saves the document.
        if (text_has_keyboard && !c.in_fields) continue;
        for (ImGuiKeyChord k : c.keys) {
            if (!chord_pressed(k, c.repeats)) continue;
            // One key, one command: a chord pressed acts once in a frame.
            run_command(state, c.id);
            return true;
        }
    }
    return false;
}

void command_tooltip(const Command& c) {
    // Asks about the item drawn last, so it has to come straight after that item. The text is
    // passed through "%s", so a percent sign in a label is not read as a format.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip | ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tooltip_text(c).c_str());
}

bool command_button(AppState& state, Cmd id, const char* face) {
    const Command& c = command(id);
    // Taken once, so the greying and the test of the click below agree within the frame.
    const bool enabled = command_enabled(state, id);
    ImGui::BeginDisabled(!enabled);
    // The text is also the button's ImGui id: two buttons with the same icon and face in one id
    // scope would clash.
    const bool clicked = ImGui::Button(button_label(c, face).c_str());
    ImGui::EndDisabled();
    command_tooltip(c);
    // Run last, when the button and its tooltip are done, since a command may change the state
    // they were drawn from.
    if (clicked && enabled) c.run(state);
    return clicked && enabled;
}

void show_shortcuts_window(AppState& state) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Placed anew in each frame with its middle on the middle of the display, so it stays centred
    // when the main window is resized. On a 1920 x 1080 display it may grow to 1728 x 918.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(display.x * 0.9f, display.y * 0.85f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    // Cleared by the title bar's cross or by the button at the bottom; either way the state's flag
    // is changed only after End.
    bool open = true;
    if (ImGui::Begin("⌨️ ショートカットキー一覧", &open, flags)) {
        if (ImGui::BeginTable("##shortcuts", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
            ImGui::TableSetupColumn("操作");
            ImGui::TableSetupColumn("キー");
            ImGui::TableHeadersRow();
            for (const Command& c : table()) {
                if (c.keys.empty()) continue;
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(c.label);
                ImGui::TableNextColumn();
                std::string keys;
                // All the chords here, not just the first: "Ctrl+Y / Ctrl+Shift+Z" for Redo.
                for (ImGuiKeyChord k : c.keys) keys += (keys.empty() ? "" : " / ") + chord_text(k);
                ImGui::TextUnformatted(keys.c_str());
            }
            // Keys of the canvas and the fields, not commands of their own.
            for (const auto& [what, keys] :
                 {std::pair{"選択したテキストを編集", "Enter"}, std::pair{"選択の解除", "Esc"},
                  std::pair{"1 pt 移動 (Shift で 10 pt)", "← → ↑ ↓"}}) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(what);
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(keys);
            }
            // Called only when BeginTable returned true, whereas End below is due whatever Begin
            // returned.
            ImGui::EndTable();
        }
        if (ImGui::Button("閉じる")) open = false;
    }
    ImGui::End();
    if (!open) state.show_shortcuts = false;
}

}  // namespace hm
