/*
 * Loads a CSV table, puts fields for its columns into text boxes and previews one record on the
 * canvas before the whole table is exported or printed. The table, the record index and the merged
 * copy in `shown` live in state.merge. merge_canvas_document builds that copy before the canvas
 * runs, and after_merge_canvas then carries changes made on it back to the document. While text is
 * being edited no copy is handed out, so typing works on the document's own text.
 */
#include "app/merge_panel.h"

#include <imgui.h>

#include <algorithm>

#include "app/commands.h"
#include "app/history.h"
#include "app/state.h"
#include "base/paths.h"
#include "canvas/text_edit.h"
#include "platform/files.h"

namespace hm {

namespace {

// Null for no page, an unknown id, another kind of object or a locked box. The pointer reaches
// into page->objs, so it must not outlive a change to that vector.
TextBox* unlocked_text_box(Page* page, std::uint64_t id) {
    auto at = page ? find_object(*page, id) : std::nullopt;
    if (!at) return nullptr;
    Obj& o = page->objs[*at];
    auto* box = std::get_if<TextBox>(&o.kind);
    return box && o.lock != LockState::Locked ? box : nullptr;
}

std::size_t record_count(const MergePanel& m) { return m.table ? m.table->rows.size() : 0; }

}  // namespace

void open_merge_panel(AppState& state) { state.merge.open = true; }

void choose_merge_csv(AppState& state) {
    if (busy(state)) return;
    auto csv = ask_open_file(state, csv_filter());
    if (csv) load_merge_csv(state, *csv);
}

// The task's function has no access to the state; it returns the step that changes it. A failed
// load only sets the problem text, leaving the earlier table and record in use.
void load_merge_csv(AppState& state, const std::filesystem::path& csv) {
    if (busy(state)) return;
    start_task(state, "CSVを読み込み中…", [csv]() -> ApplyStep {
        auto fail = [](std::string text) -> ApplyStep {
            return [text](AppState& s) {
                s.merge.problem = text;
                set_status(s, "差し込み印刷エラー: " + text);
            };
        };
        auto bytes = read_file(csv);
        if (!bytes) return fail("CSVを読み込めませんでした: " + bytes.error().text);
        auto table = read_csv(*bytes);
        if (!table) return fail(table.error().text);
        // The returned step shares the rows instead of carrying its own copy. Applying it moves
        // them out, so it is good for one run.
        auto shared = std::make_shared<CsvTable>(std::move(*table));
        return [csv, shared](AppState& s) {
            MergePanel& m = s.merge;
            m.csv = csv;
            m.table = std::move(*shared);
            m.record = 0;
            m.problem.clear();
            set_status(s, "差し込みデータを読み込みました: " + path_text(csv.filename()) + " (" +
                              std::to_string(m.table->rows.size()) + " 件、" +
                              std::to_string(m.table->columns.size()) + " 列)");
        };
    });
}

void step_merge_record(AppState& state, int delta) {
    MergePanel& m = state.merge;
    const std::size_t n = record_count(m);
    if (n == 0) return;
    // Signed arithmetic, because record 0 with delta -1 would wrap as size_t. Here it gives -1 and
    // clamps to 0; with 5 rows, record 4 and delta 1 give 5, clamped to 4. The empty table has
    // returned already, as its upper bound would be -1.
    const long long to = std::clamp<long long>(static_cast<long long>(m.record) + delta, 0, static_cast<long long>(n) - 1);
    m.record = static_cast<std::size_t>(to);
}

// Inserts through the open text edit if its box is unlocked; otherwise appends to the selected
// box.
void insert_merge_field(AppState& state, const std::string& column) {
    const std::string field = field_text(column);
    Page* page = current_page(state);
    TextEdit& e = state.canvas.edit;
    if (editing(e)) {
        if (TextBox* box = unlocked_text_box(page, e.id)) {
            // Taken before the text changes, so undo restores the old text. The snapshot is a copy
            // and the live document stays in place, which keeps `box` valid.
            begin_edit(state);
            const std::string before = box->text;
            clamp_edit(e, box->text);
            insert_text(e, box->text, field);
            follow_text_change(*box, before);
            keep_edit(state);
            mark_changed(state);
            return set_status(state, "差し込みフィールドを挿入しました: " + field);
        }
    }
    Obj* o = selected_object(state);
    TextBox* box = o ? unlocked_text_box(page, o->id) : nullptr;
    if (!box) return set_status(state, "差し込みフィールドを入れる文字枠を選んでください");
    // Comes after the box check, so a refused insertion leaves no undo step and keeps redo.
    push_undo(state);
    const std::string before = box->text;
    box->text += field;
    follow_text_change(*box, before);
    mark_changed(state);
    set_status(state, "差し込みフィールドを挿入しました: " + field);
}

// Null means there is no merged copy to draw. The copy is rebuilt on each successful call, so the
// returned pointer lasts only until the next call or until the panel closes.
Document* merge_canvas_document(AppState& state) {
    MergePanel& m = state.merge;
    const std::size_t n = record_count(m);
    if (!m.open || !m.show_record || n == 0 || editing(state.canvas.edit)) {
        m.shown.reset();
        return nullptr;
    }
    m.record = std::min(m.record, n - 1);
    m.shown = merged_record(state.document, *m.table, m.record);
    return &*m.shown;
}

void after_merge_canvas(AppState& state, bool changed) {
    MergePanel& m = state.merge;
    if (!m.shown) return;
    Page* page = current_page(state);
    if (!page || state.current_page >= m.shown->pages.size()) return;
    Page& drawn = m.shown->pages[state.current_page];
    // Objects are paired by index, so nothing is copied back when the counts differ.
    if (changed && drawn.objs.size() == page->objs.size()) {
        for (std::size_t i = 0; i < page->objs.size(); ++i) {
            Obj moved = drawn.objs[i];
            auto* mine = std::get_if<TextBox>(&page->objs[i].kind);
            if (auto* shown = std::get_if<TextBox>(&moved.kind); shown && mine) {
                // The copy holds the record's values. Moving a box must bring back its new place
                // but keep the document's text and runs, or the fields would be overwritten by one
                // record's data.
                shown->text = mine->text;
                shown->runs = mine->runs;
            }
            page->objs[i] = std::move(moved);
        }
    }
    // A double click began editing on the copy, whose offsets are the record's.
    if (editing(state.canvas.edit))
        if (TextBox* box = unlocked_text_box(page, state.canvas.edit.id)) {
            // Happens once per edit: with editing on, the next merge_canvas_document drops the
            // copy, and this function then returns early instead of resetting the caret again.
            state.canvas.edit.caret = state.canvas.edit.anchor = box->text.size();
            clamp_edit(state.canvas.edit, box->text);
        }
}

void merge_export_loaded(AppState& state) {
    if (!state.merge.table || busy(state)) return;
    ask_save_then(state, pdf_filter(), proposed_file_name(state.document, state.current_path, "pdf", "_差し込み"),
                  [](AppState& s, const std::filesystem::path& target) {
                      // The table is read from the state once the target is chosen, not captured
                      // when the dialog was asked for.
                      if (s.merge.table) merge_export_table_to(s, *s.merge.table, target);
                  });
}

void merge_print_loaded(AppState& state) {
    if (!state.merge.table || busy(state)) return;
    merge_print_table(state, *state.merge.table);
}

void show_merge_panel(AppState& state) {
    MergePanel& m = state.merge;
    if (!m.open) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Beside the properties panel, off the middle where the page stands.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.76f, display.y * 0.2f), ImGuiCond_Appearing, ImVec2(1, 0));
    bool open = true;
    if (ImGui::Begin("差し込み印刷###merge_panel", &open,
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse)) {
        if (ImGui::Button("CSVファイルを選ぶ...")) choose_merge_csv(state);
        if (m.csv) {
            ImGui::SameLine();
            ImGui::TextUnformatted(path_text(m.csv->filename()).c_str());
        }
        if (!m.problem.empty()) ImGui::TextColored(ImVec4(0.8f, 0.1f, 0.1f, 1), "%s", m.problem.c_str());
        if (m.table) {
            ImGui::SeparatorText("列 (クリックで挿入)");
            for (std::size_t i = 0; i < m.table->columns.size(); ++i) {
                // Keeps button ids distinct even if two columns have the same name.
                ImGui::PushID(static_cast<int>(i));
                // Four buttons to a row: indexes 0 and 4 start a new line.
                if (i % 4) ImGui::SameLine();
                if (ImGui::Button(field_text(m.table->columns[i]).c_str())) insert_merge_field(state, m.table->columns[i]);
                ImGui::PopID();
            }
            for (const std::string& f : missing_fields(state.document, *m.table))
                ImGui::TextColored(ImVec4(0.75f, 0.35f, 0.0f, 1), "%s", missing_column_message(f).c_str());
            ImGui::SeparatorText("プレビュー");
            ImGui::Checkbox("キャンバスに差し込み結果を表示", &m.show_record);
            const std::size_t n = record_count(m);
            ImGui::BeginDisabled(m.record == 0);
            if (ImGui::Button("◀")) step_merge_record(state, -1);
            ImGui::EndDisabled();
            ImGui::SameLine();
            ImGui::Text("レコード %zu / %zu", n ? m.record + 1 : 0, n);
            ImGui::SameLine();
            // Written as an addition because n - 1 would wrap for an empty table; with n = 0, 1 >=
            // 0 disables the button.
            ImGui::BeginDisabled(m.record + 1 >= n);
            if (ImGui::Button("▶")) step_merge_record(state, 1);
            ImGui::EndDisabled();
            ImGui::SeparatorText(state.document.sheet ? "すべてのレコード (面付けのセルに順に)" : "すべてのレコード");
            ImGui::BeginDisabled(n == 0);
            if (ImGui::Button("PDFに書き出し...")) merge_export_loaded(state);
            ImGui::SameLine();
            if (ImGui::Button("すべて印刷...")) merge_print_loaded(state);
            ImGui::EndDisabled();
        } else {
            ImGui::TextDisabled("見出しの行に列名がある CSV (UTF-8 / Shift_JIS) を選んでください");
        }
    }
    // ImGui needs End even when Begin returned false.
    ImGui::End();
    if (!open) {
        m.open = false;
        m.shown.reset();
    }
}

}  // namespace hm
