// How an image's bytes become an image XObject.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace hm {

// What a JPEG's own headers say: sample precision and component count of
// the first frame, and the Adobe APP14 colour transform when present.
struct JpegHeader {
    int precision = 0;
    int components = 0;
    std::optional<int> adobe_transform;
    bool rgb_ids = false;  // three components named 'R', 'G', 'B'
};

// nullopt when the bytes hold no JPEG frame header.
std::optional<JpegHeader> read_jpeg_header(std::span<const std::uint8_t> bytes);

// The opacity byte of a picture: clamped to 0…1, × 255, rounded half away
// from zero.
std::uint8_t opacity_byte(float opacity);

}  // namespace hm
