// Pictures: the one decoder for export, extraction and the canvas. PNG, JPEG,
// BMP and GIF, recognised from their bytes, decoded to 8-bit RGBA under one
// memory limit; and the PNG writer for rendered pages.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/bytes.h"
#include "base/error.h"

namespace hm {

enum class PictureFormat { Png, Jpeg, Bmp, Gif };

struct PictureInfo {
    std::int32_t width = 0, height = 0;
    int components = 0;       // as stored: 1 grey, 2 grey + alpha, 3 colour, 4 colour + alpha
    int bits_per_sample = 8;  // 16 for 16-bit PNGs
    PictureFormat format = PictureFormat::Png;
};

// What one decode may hold at once: the decoder's own samples plus the RGBA
// result. A picture needing more is refused before anything is allocated.
inline constexpr std::uint64_t kPictureDecodeLimit = std::uint64_t{512} << 20;

// Bytes a decode of this picture holds at its peak (see kPictureDecodeLimit).
std::uint64_t picture_decode_bytes(const PictureInfo& info);

// The decoder's pixel buffer, released by the decoder.
struct PictureFree {
    void operator()(std::uint8_t* p) const;
};

struct DecodedPicture {
    std::int32_t width = 0, height = 0;
    // width × height × 4 bytes: rows from the top, straight (unmultiplied) alpha.
    std::unique_ptr<std::uint8_t[], PictureFree> pixels;

    std::span<const std::uint8_t> rgba() const {
        return {pixels.get(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4};
    }
};

// Size, layout and format from the headers. Unsupported for bytes of no
// format above, Damaged for unreadable headers.
Result<PictureInfo> picture_info(ByteSpan bytes);

// The whole picture as RGBA. Unsupported or Damaged as picture_info, Damaged
// when the data is broken, TooLarge beyond kPictureDecodeLimit or when memory
// runs out.
Result<DecodedPicture> decode_picture(ByteSpan bytes);

// ---- PNG writing ---------------------------------------------------------------

// Where the samples of one pixel sit.
enum class PixelOrder { Rgb, Bgr, Rgba, Bgra };

// An 8-bit RGB PNG (no alpha channel) from rows of `order` pixels, `stride`
// bytes apart; alpha, when present, is dropped. Made for speed: a cheap filter
// per row and a fast compression level.
Result<ByteVec> encode_png_rgb(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                               std::size_t stride, PixelOrder order);

}  // namespace hm
