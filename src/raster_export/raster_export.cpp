/*
 * Draws PDF pages as bitmaps and writes each one as a PNG or JPEG that records its resolution.
 * export_raster builds the PDF from the document, with a second one on black paper when a
 * transparent PNG is wanted, and hands both to export_raster_from_pdf. That checks the request and
 * the size of each chosen page, then renders, combines, proofs, encodes and writes page by page.
 * Alpha is worked out from the white and black renderings. RasterImage carries the pixels between
 * the steps, and its pixel order decides which encoding path they take.
 */
#include "raster_export/raster_export.h"

#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/ascii.h"
#include "base/paths.h"
#include "color/color.h"
#include "pdf_export/icc_profiles.h"
#include "pdf_export/pdf_export.h"
#include "pdf_render/pdf_render.h"
#include "platform/files.h"

namespace hm {

namespace {

constexpr double kInchMetres = 0.0254;

// PNG counts pixels per metre: 72 dpi is 72 / 0.0254 = 2834.6, stored as 2835.
std::uint32_t dots_per_metre(int dpi) { return static_cast<std::uint32_t>(std::lround(dpi / kInchMetres)); }

// The length counts the data alone, while the CRC covers type and data but not the length, which
// is why `at` is taken after the length is pushed. Empty data is fine and gives a 12-byte chunk,
// as IEND needs.
void png_chunk(ByteVec& out, const char* type, const ByteVec& data) {
    push_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    push_be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(out.size() - at))));
}

// sRGB (perceptual) and the resolution, as chunks to follow IHDR.
ByteVec png_colour_and_density(int dpi) {
    ByteVec chunks, srgb{0}, phys;
    png_chunk(chunks, "sRGB", srgb);
    push_be32(phys, dots_per_metre(dpi));
    push_be32(phys, dots_per_metre(dpi));
    phys.push_back(1);  // the unit is the metre
    png_chunk(chunks, "pHYs", phys);
    return chunks;
}

Error png_failure(const char* why) { return make_error(ErrorKind::Internal, "PNGを作成できませんでした", why); }

// Straight-alpha RGBA rows, each with the Up filter (most rows of a page
// repeat the one above), through run-length deflate.
Result<ByteVec> encode_rgba_png(const RasterImage& img, int dpi) {
    const std::size_t n = std::size_t(img.width) * 4;
    ByteVec out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, head;
    push_be32(head, static_cast<std::uint32_t>(img.width));
    push_be32(head, static_cast<std::uint32_t>(img.height));
    // The three zeros are deflate compression, the standard filter set and no interlacing.
    head.insert(head.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
    png_chunk(out, "IHDR", head);
    const ByteVec extra = png_colour_and_density(dpi);
    out.insert(out.end(), extra.begin(), extra.end());

    z_stream z{};
    // Z_RLE looks only for repeats of the byte just before, which is quick and suits the long runs
    // of zeros that the Up filter leaves where rows are alike.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return png_failure("deflateInit2");
    // Each row takes n + 1 bytes, the extra one being its filter type. The buffer is sized for the
    // whole picture up front, so the loop sets next_out and avail_out only once.
    ByteVec idat(deflateBound(&z, static_cast<uLong>((n + 1) * std::size_t(img.height))) + 1024);
    z.next_out = idat.data();
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(idat.size(), UINT_MAX));
    // `prev` begins as zeros because PNG treats the row above the first one as zero.
    std::vector<std::uint8_t> prev(n, 0), cur(n), row(n + 1);
    // Filter type 2 is Up. The loop writes from row[1] on, so this byte holds for every row.
    row[0] = 2;
    bool ok = true;
    for (std::int32_t y = 0; y < img.height && ok; ++y) {
        const std::uint8_t* src = img.pixels.data() + img.stride * std::size_t(y);
        for (std::int32_t x = 0; x < img.width; ++x) {
            const std::uint8_t* p = src + std::size_t(x) * 4;
            std::uint8_t* d = cur.data() + std::size_t(x) * 4;
            const bool bgra = img.order == PixelOrder::Bgra;
            // The file wants red first, so Bgra pixels have their first and third bytes swapped;
            // green and alpha keep their places.
            d[0] = bgra ? p[2] : p[0];
            d[1] = p[1];
            d[2] = bgra ? p[0] : p[2];
            d[3] = p[3];
        }
        // The difference wraps modulo 256 and the decoder's sum wraps back: 5 below 10 is stored
        // as 251, and 251 + 10 gives 5 again.
        for (std::size_t i = 0; i < n; ++i) row[i + 1] = static_cast<std::uint8_t>(cur[i] - prev[i]);
        z.next_in = row.data();
        z.avail_in = static_cast<uInt>(n + 1);
        // The last row goes in with Z_FINISH so that zlib ends the stream and writes its checksum.
        const int rc = deflate(&z, y + 1 == img.height ? Z_FINISH : Z_NO_FLUSH);
        ok = rc == Z_OK || rc == Z_STREAM_END;
        // The unfiltered row becomes the reference for the next one without a copy; `cur` then
        // holds old bytes, which the next pass overwrites in full.
        prev.swap(cur);
    }
    const std::size_t used = idat.size() - z.avail_out;
    deflateEnd(&z);
    if (!ok) return png_failure("deflate");
    idat.resize(used);
    png_chunk(out, "IDAT", idat);
    png_chunk(out, "IEND", {});
    return out;
}

// JFIF's density in dots per inch, and the sRGB profile as an APP2 segment
// after it (the profile fits one segment).
Result<ByteVec> mark_jpeg(const std::uint8_t* jpeg, std::size_t size, int dpi) {
    // TurboJPEG writes SOI then the JFIF APP0 segment.
    if (size < 20 || jpeg[2] != 0xFF || jpeg[3] != 0xE0 || std::memcmp(jpeg + 6, "JFIF\0", 5) != 0)
        return make_error(ErrorKind::Internal, "JPEGを作成できませんでした", "no JFIF segment");
    // Offsets from the start: SOI 2 bytes, APP0 marker 2, length 2, "JFIF" with its NUL 5, version
    // 2, so the unit is at 13 and the two densities follow, high byte first. 300 dpi is stored as
    // 1, 44.
    ByteVec out(jpeg, jpeg + size);
    out[13] = 1;  // units: dots per inch
    out[14] = static_cast<std::uint8_t>(dpi >> 8);
    out[15] = static_cast<std::uint8_t>(dpi);
    out[16] = static_cast<std::uint8_t>(dpi >> 8);
    out[17] = static_cast<std::uint8_t>(dpi);
    // The segment's length counts its own two bytes but not the marker, so a length of 16 ends the
    // segment at byte 20.
    const std::size_t app0_end = 4 + ((std::size_t(jpeg[4]) << 8) | jpeg[5]);
    const ByteSpan icc = srgb_profile();
    static const char tag[] = "ICC_PROFILE";  // with its NUL
    const std::size_t len = 2 + sizeof tag + 2 + icc.size();
    // The length field has 16 bits and 16 of the bytes it counts are not profile, so up to 65519
    // bytes of profile fit. A larger one is left out and the JPEG is returned without it.
    if (len <= 0xFFFF && app0_end < out.size()) {
        ByteVec seg = {0xFF, 0xE2};
        push_be16(seg, static_cast<std::uint16_t>(len));
        seg.insert(seg.end(), tag, tag + sizeof tag);
        seg.push_back(1);  // segment 1 of 1
        seg.push_back(1);
        seg.insert(seg.end(), icc.begin(), icc.end());
        // Goes in behind APP0, not before it, because JFIF wants its own segment straight after
        // SOI.
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(app0_end), seg.begin(), seg.end());
    }
    return out;
}

std::string dpi_problem(int dpi) {
    // An empty string means no problem, and callers test for that. The message below spells the
    // limits out, so it has to change along with the two constants.
    if (dpi >= MIN_RASTER_DPI && dpi <= MAX_RASTER_DPI) return {};
    return "解像度は 72 から 600 dpi の間で指定してください: " + std::to_string(dpi);
}

// Colour and alpha from the page drawn on white and on black paper: paint
// of opacity a turns white w and black b into w - b = 255 - a.
void combine_alpha(const RenderedBgrPage& white, const RenderedBgrPage& black, RasterImage& out) {
    // Both pages must have the same width and height, which the caller checks; their strides may
    // differ, as each is stepped with its own.
    out.width = white.width;
    out.height = white.height;
    out.stride = std::size_t(white.width) * 4;
    out.order = PixelOrder::Rgba;
    out.pixels.resize(out.stride * std::size_t(out.height));
    for (std::int32_t y = 0; y < white.height; ++y) {
        const std::uint8_t* w = white.bgr.data() + white.stride * std::size_t(y);
        const std::uint8_t* b = black.bgr.data() + black.stride * std::size_t(y);
        std::uint8_t* d = out.pixels.data() + out.stride * std::size_t(y);
        for (std::int32_t x = 0; x < white.width; ++x, w += 3, b += 3, d += 4) {
            int a = 0;
            // Takes the channel with the smallest difference. Red at half opacity is (255, 127,
            // 127) on white and (128, 0, 0) on black: each difference is 127, so a = 128. The
            // clamp below catches a black rendering that came out brighter than the white one.
            for (int c = 0; c < 3; ++c) a = std::max(a, 255 - (int(w[c]) - int(b[c])));
            a = std::clamp(a, 0, 255);
            d[3] = static_cast<std::uint8_t>(a);
            // Adding a / 2 rounds to the nearest value: 128 at a = 128 gives (32640 + 64) / 128 =
            // 255, full red again. Where a is 0 there is no colour to recover, so the pixel
            // becomes black and the division is avoided.
            for (int c = 0; c < 3; ++c) {
                // Colour over black is colour × a; undo that.
                const int v = a ? std::min(255, (int(b[c]) * 255 + a / 2) / a) : 0;
                // The renderings are blue first and the output is red first, hence 2 - c.
                d[2 - c] = static_cast<std::uint8_t>(v);
            }
        }
    }
}

// Soft proof in place, row by row (rows may be padded).
void proof_image(const ProofTransform& proof, RasterImage& img) {
    const ProofLayout layout = img.order == PixelOrder::Rgb   ? ProofLayout::Rgb
                               : img.order == PixelOrder::Bgr ? ProofLayout::Bgr
                               : img.order == PixelOrder::Rgba ? ProofLayout::Rgba
                                                               : ProofLayout::Bgra;
    const std::size_t size = layout == ProofLayout::Rgb || layout == ProofLayout::Bgr ? 3 : 4;
    // Rows without padding form one run of pixels and go through in a single call. With padding
    // that would take the filler bytes for pixels and shift the rows after them.
    if (img.stride == size * std::size_t(img.width)) {
        proof_pixels(proof, img.pixels.data(), std::size_t(img.width) * std::size_t(img.height), layout);
        return;
    }
    for (std::int32_t y = 0; y < img.height; ++y)
        proof_pixels(proof, img.pixels.data() + img.stride * std::size_t(y), std::size_t(img.width), layout);
}

}  // namespace

const std::array<RasterPreset, 3>& raster_presets() {
    static const std::array<RasterPreset, 3> presets{{
        {"Instagram 1080×1080", 1080, 1080},
        {"X 1600×900", 1600, 900},
        {"LINE 1040×1040", 1040, 1040},
    }};
    return presets;
}

std::optional<RasterFormat> raster_format_for(const std::filesystem::path& path) {
    const std::string ext = ascii_lower(path_text(path.extension()));
    if (ext == ".png") return RasterFormat::Png;
    if (ext == ".jpg" || ext == ".jpeg") return RasterFormat::Jpeg;
    return std::nullopt;
}

std::int64_t raster_pixels(float points, int dpi) {
    // Worked in double and rounded to nearest: 595 points at 150 dpi are 1239.58, so 1240 pixels.
    return std::llround(static_cast<double>(points) * (static_cast<double>(dpi) / 72.0));
}

std::filesystem::path raster_page_path(const std::filesystem::path& out, std::size_t index, std::size_t count) {
    // `count` is the number of files being written, not the pages in the document, so a single
    // chosen page keeps the plain name. Numbers start at 1 and are not padded with zeros.
    if (count <= 1) return out;
    std::filesystem::path p = out;
    p.replace_filename(path_from_utf8(path_text(out.stem()) + "-" + std::to_string(index + 1) +
                                      path_text(out.extension())));
    return p;
}

Result<ByteVec> encode_raster_png(const RasterImage& image, int dpi) {
    if (image.width <= 0 || image.height <= 0) return png_failure("empty picture");
    try {
        // Orders with alpha go to the encoder above; the opaque ones use the shared RGB encoder
        // and get the extra chunks put in afterwards.
        if (image.order == PixelOrder::Rgba || image.order == PixelOrder::Bgra) return encode_rgba_png(image, dpi);
        auto png = encode_png_rgb(image.pixels.data(), image.width, image.height, image.stride, image.order);
        if (!png) return png.error();
        // After the signature (8) and IHDR (25).
        const ByteVec extra = png_colour_and_density(dpi);
        // IHDR takes 4 bytes of length, 4 of type, 13 of data and 4 of CRC, so byte 33 is where
        // the next chunk starts. The new chunks have to stand before the pixel data.
        png->insert(png->begin() + 33, extra.begin(), extra.end());
        return png;
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "PNGを作成できませんでした", "out of memory");
    }
}

Result<ByteVec> encode_raster_jpeg(const RasterImage& image, int dpi, int quality) {
    if (image.width <= 0 || image.height <= 0)
        return make_error(ErrorKind::Internal, "JPEGを作成できませんでした", "empty picture");
    int format = TJPF_RGB;
    switch (image.order) {
        case PixelOrder::Rgb: format = TJPF_RGB; break;
        case PixelOrder::Bgr: format = TJPF_BGR; break;
        // The X formats skip the fourth byte: alpha is dropped, not blended with a background.
        case PixelOrder::Rgba: format = TJPF_RGBX; break;
        case PixelOrder::Bgra: format = TJPF_BGRX; break;
    }
    tjhandle tj = tjInitCompress();
    if (!tj) return make_error(ErrorKind::ToolFailed, "JPEGを作成できませんでした", tjGetErrorStr());
    // A null buffer makes TurboJPEG allocate one itself, which is why it is given back with
    // tjFree. mark_jpeg copies the bytes out before that.
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, image.pixels.data(), image.width, static_cast<int>(image.stride), image.height,
                               format, &buf, &size, TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
    // The error text is fetched while the handle still exists, ahead of tjDestroy.
    Result<ByteVec> out = rc == 0 ? mark_jpeg(buf, size, dpi)
                                  : Result<ByteVec>(make_error(ErrorKind::ToolFailed, "JPEGを作成できませんでした",
                                                               tjGetErrorStr2(tj)));
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

namespace {

// One positive side is enough to choose fitting over dpi, so 1080 × 0 reaches fit_problem and is
// refused there.
bool fitting(const RasterOptions& o) { return o.fit_w > 0 || o.fit_h > 0; }

std::string fit_problem(const RasterOptions& o) {
    if (!fitting(o)) return {};
    if (o.fit_w < 1 || o.fit_h < 1 || o.fit_w > 20000 || o.fit_h > 20000)
        return "画像の大きさは 1 から 20000 ピクセルの間で指定してください: " + std::to_string(o.fit_w) + " × " +
               std::to_string(o.fit_h);
    // Both sides can be within range while the product is not: 20000 × 20000 is 400 million
    // pixels.
    if (std::uint64_t(o.fit_w) * std::uint64_t(o.fit_h) > MAX_RASTER_PIXELS)
        return "画像が大きすぎます: " + std::to_string(o.fit_w) + " × " + std::to_string(o.fit_h) +
               " ピクセル (上限 1 億ピクセル)";
    return {};
}

// Pixels per point that fit the page inside the box, a hair under so the
// rounded sides stay inside.
double fit_scale(const RasterOptions& o, PageSize page) {
    // The smaller ratio keeps the page's proportions. A page of 595 × 842 points in 1080 × 1080
    // has ratios 1.815 and 1.283, so it is drawn at 1.283 and comes out 763 × 1080.
    return std::min(o.fit_w / double(page.w), o.fit_h / double(page.h)) * (1 - 1e-6);
}

}  // namespace

Result<std::vector<std::filesystem::path>> export_raster_from_pdf(const ByteVec& pdf,
                                                                  const std::filesystem::path& out,
                                                                  const RasterOptions& options,
                                                                  const ByteVec* on_black) {
    // Checked here as well as in export_raster, because this function can be called with a PDF
    // directly.
    if (auto why = fitting(options) ? fit_problem(options) : dpi_problem(options.dpi); !why.empty())
        return make_error(ErrorKind::Unsupported, why);
    if (options.transparent && options.format != RasterFormat::Png)
        return make_error(ErrorKind::Unsupported, "透明な背景は PNG でだけ書き出せます");
    auto doc = open_pdf_for_render(share_bytes(ByteVec(pdf)));
    if (!doc) return doc.error();
    std::shared_ptr<PdfRenderDoc> black;
    // Without `on_black` the pointer stays null and the pages take the opaque path below.
    if (options.transparent && on_black) {
        auto b = open_pdf_for_render(share_bytes(ByteVec(*on_black)));
        if (!b) return b.error();
        black = *b;
    }
    const std::uint32_t count = pdf_page_count(**doc);
    // A half-open range of 0-based pages; the error texts add 1 for the reader.
    std::uint32_t first = 0, last = count;
    if (options.page) {
        if (*options.page >= count)
            return make_error(ErrorKind::NotFound, "ページ " + std::to_string(*options.page + 1) +
                                                       " はありません (全 " + std::to_string(count) + " ページ)");
        first = *options.page;
        last = first + 1;
    }
    // Every size is checked before the first picture is drawn.
    std::vector<double> scales;
    // A pass of its own, so that one page that is too large stops the export before any file is
    // written. `scales` starts at `first`, hence the index i - first further down.
    for (std::uint32_t i = first; i < last; ++i) {
        auto size = pdf_page_size(**doc, i);
        if (!size) return size.error();
        scales.push_back(fitting(options) ? fit_scale(options, *size) : options.dpi / 72.0);
        const std::int64_t w = std::llround(size->w * scales.back()), h = std::llround(size->h * scales.back());
        if (std::uint64_t(w) * std::uint64_t(h) > MAX_RASTER_PIXELS)
            return make_error(ErrorKind::TooLarge, "画像が大きすぎます: ページ " + std::to_string(i + 1) + " は " +
                                                       std::to_string(w) + " × " + std::to_string(h) +
                                                       " ピクセルになります (上限 1 億ピクセル)。解像度を下げてください");
    }
    ProofConverter proof;
    // Made before the loop, so an unusable profile also fails before any file is written. An empty
    // `proof` means no preview.
    if (options.cmyk_preview) {
        // Pages are mostly vector colours: the export's vector intent.
        auto made = make_proof_converter(
            options.preview_profile.empty() ? cmyk_output_profile() : ByteSpan(options.preview_profile),
            ProofIntent::Vector);
        if (!made) return made.error();
        proof = std::move(*made);
    }
    std::vector<std::filesystem::path> written;
    for (std::uint32_t i = first; i < last; ++i) {
        const float scale = static_cast<float>(scales[i - first]);
        // The file records the resolution the page was drawn at.
        const int dpi = std::max(1, int(std::lround(scale * 72.0)));
        auto page = render_pdf_page_bgr(**doc, i, scale);
        if (!page) return page.error();
        RasterImage img;
        if (black) {
            // The same scale as the white rendering, since combine_alpha compares the two pixel by
            // pixel.
            auto dark = render_pdf_page_bgr(*black, i, scale);
            if (!dark) return dark.error();
            if (dark->width != page->width || dark->height != page->height)
                return make_error(ErrorKind::Internal, "PNGを作成できませんでした", "page sizes differ");
            combine_alpha(*page, *dark, img);
        } else {
            img = RasterImage{page->width, page->height, page->stride, PixelOrder::Bgr, std::move(page->bgr)};
        }
        // Has to follow combine_alpha: proofing the two renderings separately would change the
        // white and black values whose difference gives the alpha.
        if (proof) proof_image(*proof, img);
        auto bytes = options.format == RasterFormat::Png ? encode_raster_png(img, dpi)
                                                         : encode_raster_jpeg(img, dpi, options.jpeg_quality);
        if (!bytes) return bytes.error();
        // Files are numbered within the chosen range, so exporting only page 5 writes to `out`
        // itself.
        const std::filesystem::path path = raster_page_path(out, i - first, last - first);
        if (auto st = write_file_atomic(path, *bytes); !st)
            return reword(st.error(), "画像を書き込めませんでした: " + path_text(path));
        written.push_back(path);
    }
    return written;
}

Result<std::vector<std::filesystem::path>> export_raster(const Document& doc, const std::filesystem::path& out,
                                                         const RasterOptions& options, const FontRegistry& fonts) {
    // Repeated ahead of the PDF so that a bad size or dpi fails before the work of building it.
    if (auto why = fitting(options) ? fit_problem(options) : dpi_problem(options.dpi); !why.empty())
        return make_error(ErrorKind::Unsupported, why);
    auto pdf = build_pdf_bytes(doc, fonts);
    if (!pdf) return pdf.error();
    // A transparent JPEG goes this way too, and export_raster_from_pdf refuses it with its own
    // message.
    if (!options.transparent || options.format != RasterFormat::Png) return export_raster_from_pdf(*pdf, out, options);
    // The same pages on black paper: what the page paints shows how opaque
    // it is. Pages with a colour of their own stay as they are.
    Document dark = doc;
    // Only white paper is swapped. A page with its own colour comes out the same in both PDFs, so
    // w - b is 0, alpha is 255 and the colour is kept.
    for (Page& p : dark.pages)
        if (std::holds_alternative<BgWhite>(p.bg)) p.bg = BgColor{{0, 0, 0, 255}};
    auto on_black = build_pdf_bytes(dark, fonts);
    if (!on_black) return on_black.error();
    return export_raster_from_pdf(*pdf, out, options, &*on_black);
}

}  // namespace hm
