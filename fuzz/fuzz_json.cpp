// The document's JSON reader on any text. A document it accepts must write
// and read back to the same JSON.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = hm::read_document_json(text);
    if (!doc) return 0;
    auto json = hm::write_document_json(*doc);
    if (!json) return 0;  // text the writer refuses (bytes that are not UTF-8)
    auto again = hm::read_document_json(*json);
    if (!again) std::abort();
    auto json2 = hm::write_document_json(*again);
    if (!json2 || *json2 != *json) std::abort();
    return 0;
}
