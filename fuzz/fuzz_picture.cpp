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
        // The buffer holds every pixel: its ends can be read.
        const auto px = pic->rgba();
        if (px.size() != std::size_t(pic->width) * std::size_t(pic->height) * 4 || px.empty()) std::abort();
        volatile std::uint8_t ends = px.front() ^ px.back();
        (void)ends;
    }
    return 0;
}
