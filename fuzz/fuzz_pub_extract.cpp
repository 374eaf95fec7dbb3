// The direct Publisher extraction on any bytes: the compound-file walk, the
// four scans of every stream, and the page laid out from what they found
// (pictures decoded to size them).
#include <cstdint>

#include "pub_import/pub_import_detail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace hm::pub_detail;
    auto found = scan_publisher_bytes(hm::ByteSpan(data, size));
    if (!found) return 0;
    hm::Document doc = layout_findings(*found, "fuzz");
    (void)doc;
    return 0;
}
