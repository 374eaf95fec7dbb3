// Pages as pictures: PNG or JPEG files drawn from our own PDF of the
// document, so a picture shows exactly what the PDF holds.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "fonts/fonts.h"
#include "model/document.h"
#include "picture/picture.h"

namespace hm {

enum class RasterFormat { Png, Jpeg };

inline constexpr int MIN_RASTER_DPI = 72;
inline constexpr int MAX_RASTER_DPI = 600;
inline constexpr int DEFAULT_RASTER_DPI = 150;
// Beyond this a picture is refused before anything is drawn.
inline constexpr std::uint64_t MAX_RASTER_PIXELS = 100'000'000;

struct RasterOptions {
    RasterFormat format = RasterFormat::Png;
    int dpi = DEFAULT_RASTER_DPI;
    std::optional<std::uint32_t> page;  // 0-based; every page when empty
    bool transparent = false;           // PNG only: the bare paper becomes transparent
    int jpeg_quality = 92;
    // When set, each page is scaled to fit fit_w × fit_h pixels (the SNS
    // sizes: "Instagram 1080×1080", "X 1600×900", "LINE 1040×1040") and
    // `dpi` is ignored; the file records the resolution that gives.
    int fit_w = 0, fit_h = 0;
    // "--cmyk-preview": every pixel sRGB → the output profile's CMYK → sRGB
    // (soft proof), so the picture shows the colours as they will print.
    bool cmyk_preview = false;
    ByteVec preview_profile;  // a CMYK output profile; the compiled-in FOGRA39 one when empty
};

struct RasterPreset {
    const char* name;
    int w, h;
};
// "Instagram 1080×1080", "X 1600×900", "LINE 1040×1040".
const std::array<RasterPreset, 3>& raster_presets();

// Png for ".png", Jpeg for ".jpg"/".jpeg" (any case), nothing otherwise.
std::optional<RasterFormat> raster_format_for(const std::filesystem::path& path);

// Pixels of a side of `points` at `dpi`, rounded as the renderer rounds.
std::int64_t raster_pixels(float points, int dpi);

// The file of page `index` (0-based) of `count`: the path itself for one
// page, "NAME-1.png", "NAME-2.png", … for several.
std::filesystem::path raster_page_path(const std::filesystem::path& out, std::size_t index, std::size_t count);

// One picture in memory: rows from the top, `stride` bytes apart; Rgba
// and Bgra carry straight alpha.
struct RasterImage {
    std::int32_t width = 0, height = 0;
    std::size_t stride = 0;
    PixelOrder order = PixelOrder::Rgb;
    ByteVec pixels;
};

// Encoders. The resolution goes into the file (PNG pHYs, JPEG JFIF density),
// and both say sRGB (PNG sRGB chunk, JPEG an embedded sRGB profile).
Result<ByteVec> encode_raster_png(const RasterImage& image, int dpi);
Result<ByteVec> encode_raster_jpeg(const RasterImage& image, int dpi, int quality);

// Draws the chosen pages of `pdf` and writes one file each. Returns the
// files written. Fails with "画像出力エラー: …"-ready texts: a dpi outside
// 72–600, a page that does not exist, a picture above 100 megapixels,
// transparency asked of a JPEG, a preview profile that is not a CMYK
// output profile. With `transparent`, `on_black` is the same
// PDF with black paper under white pages (the difference gives the alpha);
// without it every pixel stays opaque.
Result<std::vector<std::filesystem::path>> export_raster_from_pdf(const ByteVec& pdf,
                                                                  const std::filesystem::path& out,
                                                                  const RasterOptions& options,
                                                                  const ByteVec* on_black = nullptr);

// The document's PDF built first (and its black-paper twin for
// `transparent`), then as above.
Result<std::vector<std::filesystem::path>> export_raster(const Document& doc, const std::filesystem::path& out,
                                                         const RasterOptions& options, const FontRegistry& fonts);

}  // namespace hm
