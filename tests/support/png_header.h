// A PNG that is only its signature, header and end: it declares a size and
// holds no pixels. Enough for code that reads sizes from headers; decoding it
// fails.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace hm::test_support {

// Gives 45 bytes: 12 for signature and length, 17 for header type and data, 4 for its checksum, 12
// for the end chunk. Sizes are written unchecked, so a huge or zero one can be declared at no
// cost.
inline std::vector<std::uint8_t> png_header_only(std::uint32_t w, std::uint32_t h, std::uint8_t bits = 8,
                                                 std::uint8_t colour_type = 2) {
    // The closing 13 is the header's data length, which leaves out the four type letters held in
    // `chunk`.
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    const std::uint8_t chunk[17] = {'I',
                                    'H',
                                    'D',
                                    'R',
                                    static_cast<std::uint8_t>(w >> 24),
                                    static_cast<std::uint8_t>(w >> 16),
                                    static_cast<std::uint8_t>(w >> 8),
                                    static_cast<std::uint8_t>(w),
                                    static_cast<std::uint8_t>(h >> 24),
                                    static_cast<std::uint8_t>(h >> 16),
                                    static_cast<std::uint8_t>(h >> 8),
                                    static_cast<std::uint8_t>(h),
                                    bits,
                                    colour_type,
                                    0,
                                    0,
                                    0};
    out.insert(out.end(), chunk, chunk + sizeof chunk);
    // A PNG checksum covers type and data but not the length, hence `chunk` alone. It is computed
    // because it changes with the size.
    const auto crc = static_cast<std::uint32_t>(crc32(0, chunk, sizeof chunk));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
    // An end chunk has no data, so its checksum is constant.
    const std::uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    out.insert(out.end(), iend, iend + sizeof iend);
    return out;
}

}  // namespace hm::test_support
