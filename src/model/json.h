// The document's JSON form (the document.json entry of a package).
#pragma once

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

// Reader. The returned document has an empty image store and no base PDF.
// On failure the error text describes the first problem with its line and
// column (e.g. "missing field `lock` at line 3 column 5").
Result<Document> read_document_json(std::string_view json);

}  // namespace hm
