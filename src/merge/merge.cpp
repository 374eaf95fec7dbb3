/*
 * Fills «name» fields in text boxes from CSV rows and builds one set of pages per row. A scanner
 * finds the fields, a map from column name to position resolves them, and the same fill step
 * serves a plain string, a box, a page and the whole merge. Documents are copied before they are
 * filled, while fill_text_box changes the box it is given. The map's keys are views into the
 * table's column strings, so the table must outlive the map and keep its columns unchanged
 * meanwhile.
 */
#include "merge/merge.h"

#include <algorithm>
#include <unordered_map>


namespace hm {

namespace {

// The PDF export takes at most this many pages.
constexpr std::size_t kMaxMergePages = 10000;

constexpr std::string_view kOpen = "\xC2\xAB";   // «
constexpr std::string_view kClose = "\xC2\xBB";  // »

// Calls f(name, begin, end) for every «name» in `text`.
template <class F>
void each_field(std::string_view text, F&& f) {
    std::size_t at = 0;
    while ((at = text.find(kOpen, at)) != std::string_view::npos) {
        const std::size_t name = at + kOpen.size();
        const std::size_t close = text.find(kClose, name);
        // With no closing mark from here on, a later « cannot have one either, so the scan ends.
        if (close == std::string_view::npos) return;
        // A field holds no line feed and no second «.
        const std::string_view n = text.substr(name, close - name);
        if (n.empty() || n.find('\n') != std::string_view::npos || n.find(kOpen) != std::string_view::npos) {
            // Restarts just after the rejected «, not after the », so an inner field still gets
            // its turn: in "«a«b»" the first try sees "a«b" and fails, the second finds "b".
            at = name;
            continue;
        }
        f(n, at, close + kClose.size());
        at = close + kClose.size();
    }
}

std::unordered_map<std::string_view, std::size_t> column_index(const CsvTable& table) {
    std::unordered_map<std::string_view, std::size_t> idx;
    // emplace keeps an entry that is already there, so of two columns with the same name the first
    // one wins.
    for (std::size_t k = 0; k < table.columns.size(); ++k) idx.emplace(table.columns[k], k);
    return idx;
}

std::string fill(std::string_view text, const std::unordered_map<std::string_view, std::size_t>& idx,
                 const std::vector<std::string>& row) {
    std::string out;
    std::size_t last = 0;
    each_field(text, [&](std::string_view name, std::size_t b, std::size_t e) {
        auto it = idx.find(name);
        // `last` stays put, so the unknown field is copied as written along with the text around
        // it.
        if (it == idx.end()) return;
        out.append(text.substr(last, b - last));
        // A row too short for the column gives an empty value. Inserted values are not scanned
        // again, so a «x» inside the CSV data stays plain text.
        if (it->second < row.size()) out += row[it->second];
        last = e;
    });
    out.append(text.substr(last));
    return out;
}

// Fills the box's fields. With character runs each run is filled on its
// own, so every run keeps its style and the runs still join to the text; a
// field split between two runs stays as written.
void fill_box(TextBox& box, const std::unordered_map<std::string_view, std::size_t>& idx,
              const std::vector<std::string>& row) {
    if (box.runs.empty()) {
        box.text = fill(box.text, idx, row);
        return;
    }
    std::string joined;
    for (TextRun& r : box.runs) {
        r.text = fill(r.text, idx, row);
        joined += r.text;
    }
    // Built from the runs, because filling the text directly would also replace a field split
    // between two runs, and the runs would no longer join to it.
    box.text = std::move(joined);
}

void fill_page(Page& page, const std::unordered_map<std::string_view, std::size_t>& idx,
               const std::vector<std::string>& row) {
    for (Obj& top : page.objs)
        visit_objects(top, [&](Obj& o) {
            if (auto* t = std::get_if<TextBox>(&o.kind)) fill_box(*t, idx, row);
        });
}

}  // namespace

std::vector<std::string> merge_field_names(const Document& doc) {
    std::vector<std::string> names;
    for (const Page& p : doc.pages)
        for (const Obj& top : p.objs)
            visit_objects(top, [&](const Obj& o) {
                if (const auto* t = std::get_if<TextBox>(&o.kind))
                    each_field(t->text, [&](std::string_view n, std::size_t, std::size_t) {
                        if (std::find(names.begin(), names.end(), n) == names.end()) names.emplace_back(n);
                    });
            });
    return names;
}

std::string fill_fields(std::string_view text, const CsvTable& table, const std::vector<std::string>& row) {
    return fill(text, column_index(table), row);
}

void fill_text_box(TextBox& box, const CsvTable& table, const std::vector<std::string>& row) {
    fill_box(box, column_index(table), row);
}

Document merged_record(const Document& doc, const CsvTable& table, std::size_t record) {
    Document out = doc;
    // Covers a table without rows too: the copy comes back unfilled.
    if (record >= table.rows.size()) return out;
    const auto idx = column_index(table);
    for (Page& p : out.pages) fill_page(p, idx, table.rows[record]);
    return out;
}

std::vector<std::string> missing_fields(const Document& doc, const CsvTable& table) {
    const auto idx = column_index(table);
    std::vector<std::string> out;
    for (const std::string& n : merge_field_names(doc))
        if (!idx.contains(n)) out.push_back(std::string(kOpen) + n + std::string(kClose));
    return out;
}

std::string field_text(std::string_view column) { return std::string(kOpen) + std::string(column) + std::string(kClose); }

std::string missing_column_message(const std::string& field) { return "列が見つかりません: " + field; }

Result<MergeResult> merge_records(const Document& doc, const CsvTable& table) {
    if (doc.pages.empty()) return make_error(ErrorKind::Unsupported, "差し込むページがありません");
    if (table.rows.empty())
        return make_error(ErrorKind::Damaged, "CSVを読み込めませんでした: 見出しの下にデータの行がありません");
    // Checked before a page is copied. With 4 pages, 2500 rows make exactly 10000 and pass; 2501
    // rows fail.
    if (table.rows.size() * doc.pages.size() > kMaxMergePages)
        return make_error(ErrorKind::TooLarge, "差し込み後のページが多すぎます (" +
                                                   std::to_string(table.rows.size() * doc.pages.size()) +
                                                   " ページ、上限 " + std::to_string(kMaxMergePages) + " ページ)");
    MergeResult r;
    r.records = table.rows.size();
    r.pages_per_record = doc.pages.size();
    const auto idx = column_index(table);
    // A field without a column does not fail the merge; it is listed here and stays as written on
    // the pages.
    r.missing = missing_fields(doc, table);

    // Copied whole so that the images, the base PDF and the other document fields come along; only
    // the pages are then replaced.
    r.doc = doc;
    r.doc.pages.clear();
    r.doc.pages.reserve(r.records * r.pages_per_record);
    // Rows outside, pages inside: with 3 pages per record, page 1 of record 2 (both 0-based) lands
    // at 2 × 3 + 1 = 7.
    for (const auto& row : table.rows)
        for (const Page& p : doc.pages) {
            Page copy = p;
            fill_page(copy, idx, row);
            r.doc.pages.push_back(std::move(copy));
        }
    return r;
}

}  // namespace hm
