// The package loader on any bytes: the ZIP, its entries, the document JSON.
#include <cstdint>

#include "fuzz_support.h"
#include "model/package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static hm::fuzz::MemoryFile file;
    auto doc = hm::load_package(file.hold(data, size));
    (void)doc;
    return 0;
}
