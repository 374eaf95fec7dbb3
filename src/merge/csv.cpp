/*
 * Turns the bytes of a CSV or tab-separated file into a table of trimmed column names and rows of
 * equal width. The bytes first become UTF-8, through ICU when they are not UTF-8 already, and one
 * separator is then chosen for the whole text. A single pass over the characters fills a field,
 * then a row, and a shared row-ending step files each row as the header or as data. The first
 * failure ends the read with an error, so no partial table is returned.
 */
#include <unicode/ucnv.h>

#include <algorithm>

#include "base/utf8.h"
#include "merge/merge.h"

namespace hm {

namespace {

Error csv_error(std::size_t line, const std::string& why) {
    return make_error(ErrorKind::Damaged, "CSVを読み込めませんでした: " + std::to_string(line) + " 行目: " + why, why);
}

// Code page 932 to UTF-8 through ICU; a byte it cannot map fails, naming its line.
Result<std::string> cp932_to_utf8(std::string_view bytes) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* from = ucnv_open("windows-932", &err);
    if (U_FAILURE(err) || !from)
        return make_error(ErrorKind::ToolFailed, "CSVを読み込めませんでした: Shift_JIS の変換表がありません",
                          u_errorName(err));
    // ICU's default callback would put a substitute character for a bad byte and carry on; with
    // STOP the conversion fails and `src` tells how far it got.
    ucnv_setToUCallBack(from, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    std::u16string wide(bytes.size() + 1, u'\0');
    const char* src = bytes.data();
    UChar* dst = reinterpret_cast<UChar*>(wide.data());
    ucnv_toUnicode(from, &dst, dst + wide.size(), &src, bytes.data() + bytes.size(), nullptr, true, &err);
    ucnv_close(from);
    if (U_FAILURE(err)) {
        const std::size_t at = static_cast<std::size_t>(src - bytes.data());
        const std::size_t line = 1 + std::count(bytes.begin(), bytes.begin() + std::min(at, bytes.size()), '\n');
        return csv_error(line, "文字コードが UTF-8 でも Shift_JIS でもありません");
    }
    wide.resize(static_cast<std::size_t>(dst - reinterpret_cast<UChar*>(wide.data())));
    std::string out;
    // One UTF-16 unit takes at most three bytes in UTF-8, and a surrogate pair four for its two
    // units.
    out.reserve(wide.size() * 3);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
        append_utf8(out, c);
    }
    return out;
}

// Counts only up to the first line feed outside quotes. A doubled quote flips `quoted` twice and
// so changes nothing. Tabs must outnumber commas: a tie, or a line with neither, gives the comma.
char pick_separator(std::string_view text) {
    std::size_t commas = 0, tabs = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '\n') break;
        else if (!quoted && c == ',') ++commas;
        else if (!quoted && c == '\t') ++tabs;
    }
    return tabs > commas ? '\t' : ',';
}

}  // namespace

Result<CsvTable> read_csv(ByteSpan bytes) {
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string text;
    // The mark is cut off, or it would become part of the first column's name.
    if (raw.substr(0, 3) == "\xEF\xBB\xBF") text = raw.substr(3);
    else if (is_valid_utf8(raw)) text = raw;
    else {
        auto decoded = cp932_to_utf8(raw);
        if (!decoded) return decoded.error();
        text = std::move(*decoded);
    }
    const char sep = pick_separator(text);

    CsvTable table;
    std::vector<std::string> row;
    std::string field;
    std::size_t line = 1, row_line = 1;
    bool quoted = false, was_quoted = false, any = false;
    auto end_row = [&]() -> Status {
        row.push_back(std::move(field));
        field.clear();
        // A blank line is no record.
        const bool blank = row.size() == 1 && row[0].empty() && !was_quoted;
        was_quoted = false;
        if (!blank) {
            if (table.columns.empty()) {
                table.columns = std::move(row);
                for (auto& c : table.columns) {
                    const auto a = c.find_first_not_of(" \t"), b = c.find_last_not_of(" \t");
                    c = a == std::string::npos ? std::string() : c.substr(a, b - a + 1);
                }
            } else {
                // Excel pads short rows with nothing and may add empty
                // columns at the end; values past the header are refused.
                for (std::size_t k = table.columns.size(); k < row.size(); ++k)
                    if (!row[k].empty())
                        return csv_error(row_line, "見出しより多い値があります (" + std::to_string(row.size()) +
                                                       " 個、見出しは " + std::to_string(table.columns.size()) + " 個)");
                // With three columns, "a,b" gains an empty third value and "a,b,c,," loses its two
                // empty extras.
                row.resize(table.columns.size());
                table.rows.push_back(std::move(row));
            }
        }
        row.clear();
        row_line = line;
        return {};
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        any = true;
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n') ++line;
                // CR LF inside a quoted field is one line feed.
                if (!(c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) field += c;
            }
        } else if (c == '"' && field.empty()) {
            // A quote opens a quoted field only while the field is empty; in ab"c it is an
            // ordinary character. `was_quoted` lasts until the row ends, so a line holding just ""
            // counts as a record, not as blank.
            quoted = was_quoted = true;
        } else if (c == sep) {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // The line feed that follows ends the row; a carriage return without one stays in the
            // field.
            continue;
        } else if (c == '\n') {
            ++line;
            if (Status st = end_row(); !st) return st.error();
        } else {
            field += c;
        }
    }
    if (quoted) return csv_error(row_line, "引用符 (\") が閉じていません");
    // A last record without a line feed is still pending here. After a final line feed nothing is,
    // so no extra row appears.
    if (any && (!field.empty() || !row.empty() || was_quoted))
        if (Status st = end_row(); !st) return st.error();
    if (table.columns.empty()) return make_error(ErrorKind::Damaged, "CSVを読み込めませんでした: 中身が空です");
    return table;
}

}  // namespace hm
