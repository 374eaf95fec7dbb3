// The document's JSON form (the document.json entry of a package).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/document.h"
#include "base/error.h"

namespace hm {

// Byte-exact writer: fixed member order, two-space layout, no final newline.
Result<std::string> write_document_json(const Document& doc);

// Appends s as a quoted JSON string with the writer's escapes. Bytes that are
// not UTF-8 are left out and make it return false.
bool append_json_string(std::string& out, std::string_view s);

// How an integral float is written.
enum class NumberStyle {
    Document,  // "140.0", as the document's JSON form has it
    Compact,   // "140", for summaries and tool output
};

// The one writer of floats as JSON numbers: the shortest decimal that reads
// back to exactly v, in plain notation for the magnitudes a page uses and in
// exponent notation beyond them (1e20, 1e-7); NaN and the infinities are null.
// Independent of the locale.
void append_json_number(std::string& out, float v, NumberStyle style = NumberStyle::Document);

// Bounds on what a document may hold, far above any real document, so that no
// file can make the reader take the machine's memory or minutes of its time.
// Beyond one, reading stops with ErrorKind::TooLarge and a message naming it.
inline constexpr std::size_t MAX_PAGES = 100'000;
inline constexpr std::size_t MAX_OBJECTS = 1'000'000;       // on all pages together
inline constexpr std::size_t MAX_GUIDES = 10'000;           // ruler guides on one page
inline constexpr std::size_t MAX_TEXT_BYTES = 1 << 20;      // one text box's text, as UTF-8
// What a text beyond MAX_TEXT_BYTES is refused with, on reading and on saving.
inline constexpr const char* TEXT_TOO_LONG = "テキストボックスの文字列が長すぎます (上限 1 MiB)";
inline constexpr std::size_t MAX_JSON_VALUES = 50'000'000;  // every value, skipped ones too

// Reader. The returned document has an empty image store and no base PDF.
// On failure the error text describes the first problem with its line and
// column (e.g. "missing field `lock` at line 3 column 5"), kind Damaged; a
// document beyond one of the bounds above gives kind TooLarge, the bound's
// own message as text and the place as cause.
Result<Document> read_document_json(std::string_view json);

}  // namespace hm
