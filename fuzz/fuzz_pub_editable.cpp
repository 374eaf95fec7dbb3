// The editable Publisher import on any bytes: our compound-file input,
// libmspub's parse and our painter's checks of every number it hands over.
#include <cstdint>

#include "fuzz_support.h"
#include "pub_import/reader/editable_painter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)hm::fuzz::debian_fonts();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto result = hm::pub_detail::read_editable(hm::share_bytes(hm::ByteVec(data, data + size)), "fuzz",
                                                hm::fuzz::debian_fonts(), hm::pub_detail::EditableLimits{});
    (void)result;
    return 0;
}
