#include "model/json.h"

namespace hm {
Result<std::string> write_document_json(const Document&) { return make_error("not available yet"); }
Result<Document> read_document_json(std::string_view) { return make_error("not available yet"); }
}  // namespace hm
