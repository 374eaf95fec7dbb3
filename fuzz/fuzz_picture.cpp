// The one picture decoder on any bytes: the header read, then the decode,
// whose result must match what the header said.
#include <cstdint>
#include <cstdlib>

#include "picture/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const hm::ByteSpan bytes(data, size);
    auto info = hm::picture_info(bytes);
    auto pic = hm::decode_picture(bytes);
    if (pic) {
        if (!info || pic->width != info->width || pic->height != info->height) std::abort();
        // Every pixel is there to be read.
        std::uint32_t sum = 0;
        for (std::uint8_t b : pic->rgba()) sum += b;
        (void)sum;
    }
    return 0;
}
