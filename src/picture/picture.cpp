/*
 * Reads pictures into RGBA pixels with stb_image and writes RGB pixels as PNG with zlib. Decoding
 * goes through picture_info first, which checks signature, length and header, so a refused format
 * or an oversized picture is turned away before its pixels are unpacked. Encoding filters one row
 * at a time, feeds it to a single zlib stream held by Deflater, and wraps the finished stream in
 * PNG chunks. Failures, running out of memory while encoding included, come back as error values.
 */
#include "picture/picture.h"

#include <stb_image.h>
#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace hm {

namespace {

const char* const kMsgUnsupported = "対応していない画像形式です";
const char* const kMsgDamaged = "画像が壊れています";

// Must be called right after the failing decoder call, since the library keeps only its latest
// reason. The fallback covers a reason that is null or empty.
std::string decoder_reason(const char* fallback) {
    const char* why = stbi_failure_reason();
    return why && *why ? why : fallback;
}

// The four formats the program takes, by their signatures. Anything else,
// including what the decoder library would guess at (TGA has no signature),
// is refused before the decoder sees it.
bool format_of(ByteSpan b, PictureFormat& format) {
    auto starts = [&](std::initializer_list<std::uint8_t> sig) {
        // The size test comes first, so input shorter than the signature is not read past its end;
        // empty input matches nothing and is refused.
        return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
    };
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) format = PictureFormat::Png;
    else if (starts({0xFF, 0xD8, 0xFF})) format = PictureFormat::Jpeg;
    else if (starts({'G', 'I', 'F', '8'})) format = PictureFormat::Gif;
    else if (starts({'B', 'M'})) format = PictureFormat::Bmp;
    else return false;
    return true;
}

}  // namespace

// The pixels were allocated inside stb_image, so they go back through its own free function rather
// than delete.
void PictureFree::operator()(std::uint8_t* p) const { stbi_image_free(p); }

// Estimates the memory for decoding: 4 bytes a pixel for the RGBA result plus the decoder's own
// samples. A 4000 × 3000 picture with three 8-bit components needs 12,000,000 × (4 + 3) =
// 84,000,000 bytes; four 16-bit components cost 12 bytes a pixel.
std::uint64_t picture_decode_bytes(const PictureInfo& info) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height);
    const std::uint64_t sample_bytes = info.bits_per_sample > 8 ? 2 : 1;
    return pixels * (4 + static_cast<std::uint64_t>(info.components) * sample_bytes);
}

Result<PictureInfo> picture_info(ByteSpan bytes) {
    PictureInfo info;
    if (!format_of(bytes, info.format)) return make_error(ErrorKind::Unsupported, kMsgUnsupported);
    // The decoder takes its length as an int. decode_picture calls this function first and relies
    // on the test for its own cast.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return make_error(ErrorKind::TooLarge, "画像が大きすぎます", "more than 2 GiB of picture data");
    const int len = static_cast<int>(bytes.size());
    int w = 0, h = 0, comp = 0;
    // Zero or negative values count as a damaged header, so picture_decode_bytes can convert the
    // fields to unsigned without wrapping.
    if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &comp) || w <= 0 || h <= 0 || comp <= 0)
        return make_error(ErrorKind::Damaged, kMsgDamaged, decoder_reason("unreadable header"));
    info.width = w;
    info.height = h;
    info.components = comp;
    info.bits_per_sample = stbi_is_16_bit_from_memory(bytes.data(), len) ? 16 : 8;
    return info;
}

Result<DecodedPicture> decode_picture(ByteSpan bytes) {
    Result<PictureInfo> info = picture_info(bytes);
    if (!info) return info.error();
    // Works from the header alone, so a small file that claims huge sides is refused before its
    // pixels are allocated.
    if (picture_decode_bytes(*info) > kPictureDecodeLimit)
        return make_error(ErrorKind::TooLarge,
                          "画像が大きすぎます (" + std::to_string(info->width) + " × " +
                              std::to_string(info->height) + ")",
                          "decoding needs more than 512 MiB");
    DecodedPicture out;
    int w = 0, h = 0, comp = 0;
    // The final 4 asks for RGBA whatever the file holds; comp receives the file's own component
    // count and is not needed here.
    out.pixels.reset(stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 4));
    if (!out.pixels) {
        const std::string why = decoder_reason("decoding failed");
        // Lack of memory says nothing about the file, so this one reason is kept apart from
        // damage.
        if (why == "outofmem") return make_error(ErrorKind::TooLarge, "画像を展開するメモリが足りません", why);
        return make_error(ErrorKind::Damaged, kMsgDamaged, why);
    }
    out.width = w;
    out.height = h;
    return out;
}

// ---- PNG writing -----------------------------------------------------------------

namespace {

// Rows looked at together when choosing how to compress the next ones.
constexpr std::int32_t kBandRows = 32;
// With Z_RLE any level above 0 works alike.
constexpr int kRunsLevel = Z_DEFAULT_COMPRESSION;

void put32(ByteVec& out, std::uint32_t v) { push_be32(out, v); }

// Appends length, type, data and checksum. The length counts the data alone, while the checksum
// covers type and data. data must not point into out, which may move as it grows.
void chunk(ByteVec& out, const char* type, const std::uint8_t* data, std::size_t n) {
    put32(out, static_cast<std::uint32_t>(n));
    // Kept as an offset, not a pointer, because the inserts below may reallocate out.
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    if (n) out.insert(out.end(), data, data + n);
    uLong crc = crc32(0, out.data() + at, static_cast<uInt>(4));
    // Skipped for an empty chunk such as IEND: crc32 with a null buffer returns its starting value
    // and would throw away the checksum of the type.
    if (n) crc = crc32(crc, data, static_cast<uInt>(n));
    put32(out, static_cast<std::uint32_t>(crc));
}

// One row as R, G, B samples.
void to_rgb(const std::uint8_t* src, std::int32_t width, PixelOrder order, std::uint8_t* dst) {
    // src is one row without its padding and dst needs width × 3 bytes. Alpha is dropped, not
    // blended, so a transparent pixel keeps its stored colour.
    switch (order) {
        case PixelOrder::Rgb:
            std::memcpy(dst, src, static_cast<std::size_t>(width) * 3);
            return;
        case PixelOrder::Bgr:
            for (std::int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
            return;
        case PixelOrder::Rgba:
            for (std::int32_t x = 0; x < width; ++x, src += 4, dst += 3) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
            return;
        case PixelOrder::Bgra:
            for (std::int32_t x = 0; x < width; ++x, src += 4, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
            return;
    }
}

// Owns one zlib stream and appends its output to a vector that grows as needed. Pass the same
// vector to each call: used_ is the write position in it, and its size runs ahead of the bytes
// written.
class Deflater {
public:
    Deflater(int level, int strategy) {
        // Window bits of 15 give the 32 KiB window with the zlib header and trailer that PNG
        // expects.
        ok_ = deflateInit2(&z_, level, Z_DEFLATED, 15, 8, strategy) == Z_OK;
    }
    ~Deflater() {
        if (ok_) deflateEnd(&z_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    bool ok() const { return ok_; }

    // Feeds `n` bytes; `last` finishes the stream. Output goes to `out`.
    bool feed(const std::uint8_t* data, std::size_t n, bool last, ByteVec& out) {
        // The cast only satisfies zlib's pointer type; deflate does not write to its input.
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(n);
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            room(out);
            const uInt before = z_.avail_out;
            const int rc = deflate(&z_, flush);
            used_ += before - z_.avail_out;
            if (rc == Z_STREAM_END) return true;
            // Z_BUF_ERROR only means that no progress was possible with the space given, so the
            // loop makes room and tries again.
            if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
            // Input that is taken in may still sit inside zlib and come out on a later call. For
            // the last piece this exit is closed, and only Z_STREAM_END shows that everything has
            // been written.
            if (!last && z_.avail_in == 0) return true;
        }
    }

    // Switches level and strategy for what follows.
    bool params(int level, int strategy, ByteVec& out) {
        for (;;) {
            room(out);
            const uInt before = z_.avail_out;
            // zlib may first have to write out what it buffered under the old settings, so this
            // call can run short of space just as deflate can.
            const int rc = deflateParams(&z_, level, strategy);
            used_ += before - z_.avail_out;
            if (rc == Z_OK) return true;
            if (rc != Z_BUF_ERROR) return false;
        }
    }

    std::size_t used() const { return used_; }

private:
    void room(ByteVec& out) {
        // Keeps at least 64 KiB free and grows by half, so copying stays rare. An empty vector
        // becomes 65,536 bytes; one of 200,000 with 150,000 used grows by 100,000.
        if (out.size() - used_ < 65536) out.resize(out.size() + std::max<std::size_t>(out.size() / 2, 65536));
        // Set afresh each time, because the resize may have moved the buffer.
        z_.next_out = out.data() + used_;
        z_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used_, UINT_MAX));
    }

    z_stream z_{};
    bool ok_ = false;
    std::size_t used_ = 0;
};

}  // namespace

Result<ByteVec> encode_png_rgb(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                               std::size_t stride, PixelOrder order) {
    if (width <= 0 || height <= 0 || !pixels)
        return make_error(ErrorKind::Internal, "PNGを作成できませんでした", "empty picture");
    try {
        const std::size_t n = static_cast<std::size_t>(width) * 3;
        const int bpp = (order == PixelOrder::Rgba || order == PixelOrder::Bgra) ? 4 : 3;
        // stride is in bytes and may exceed the row, as with padded BGR renders, but a shorter one
        // would read pixels of the next row.
        if (stride < static_cast<std::size_t>(width) * bpp)
            return make_error(ErrorKind::Internal, "PNGを作成できませんでした", "rows overlap");

        ByteVec out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        ByteVec head;
        push_be32(head, static_cast<std::uint32_t>(width));
        push_be32(head, static_cast<std::uint32_t>(height));
        head.insert(head.end(), {8, 2, 0, 0, 0});  // 8 bits, truecolour, deflate, adaptive, no interlace
        chunk(out, "IHDR", head.data(), head.size());

        // Every row with the Up filter: a page is mostly rows that repeat the
        // row above (white margins, the insides of fills), which become runs of
        // zeros. Such stretches go through run-length matching, which is as
        // fast as the fastest level and packs them as tightly as a slow one;
        // stretches of photos or gradients, with few zeros, switch to the
        // fastest level. Choosing a filter per row bought a few per cent on
        // photos for a third more time.
        Deflater z(kRunsLevel, Z_RLE);
        if (!z.ok()) return make_error(ErrorKind::TooLarge, "PNGを作成できませんでした", "no memory for zlib");
        // Mirrors the mode the stream is in, so params is called only on a change.
        bool runs = true;
        std::size_t zeros = 0, seen = 0;
        ByteVec idat;
        // The row above the first counts as zeros, as PNG defines it, so the first row's
        // differences are its own samples.
        std::vector<std::uint8_t> prev(n, 0), cur(n), up(n + 1);
        up[0] = 2;  // filter type Up
        for (std::int32_t y = 0; y < height; ++y) {
            to_rgb(pixels + stride * static_cast<std::size_t>(y), width, order, cur.data());
            for (std::size_t i = 0; i < n; ++i) {
                // The difference wraps modulo 256, which the reader undoes by adding: 10 below 250
                // is stored as 16, and 250 + 16 wraps back to 10.
                up[i + 1] = static_cast<std::uint8_t>(cur[i] - prev[i]);
                zeros += up[i + 1] == 0;
            }
            seen += n;
            if (y % kBandRows == kBandRows - 1) {
                // Run-length mode needs nine zeros in ten. At 100 pixels wide a band has 32 × 300
                // = 9,600 samples and needs 8,640 zeros. The choice takes effect from the row
                // about to be fed, and a final band of fewer than 32 rows makes none.
                const bool want_runs = zeros * 10 >= seen * 9;
                if (want_runs != runs &&
                    !z.params(want_runs ? kRunsLevel : Z_BEST_SPEED, want_runs ? Z_RLE : Z_DEFAULT_STRATEGY, idat))
                    return make_error(ErrorKind::Internal, "PNGを作成できませんでした", "deflate failed");
                runs = want_runs;
                zeros = seen = 0;
            }
            if (!z.feed(up.data(), n + 1, y + 1 == height, idat))
                return make_error(ErrorKind::Internal, "PNGを作成できませんでした", "deflate failed");
            // The current row becomes the one above; the old buffer is overwritten by the next
            // to_rgb.
            prev.swap(cur);
        }
        // Cuts off the spare room Deflater keeps at the end, which would otherwise be written as
        // picture data.
        idat.resize(z.used());
        // One IDAT chunk may hold up to 2^31 - 1 bytes.
        for (std::size_t at = 0; at < idat.size() || at == 0; at += 0x7FFFFFFF) {
            // A stream of 3,000,000,000 bytes becomes one chunk of 2,147,483,647 and one of
            // 852,516,353; readers join them back into a single stream.
            const std::size_t len = std::min<std::size_t>(idat.size() - at, 0x7FFFFFFF);
            chunk(out, "IDAT", idat.data() + at, len);
            if (idat.empty()) break;
        }
        chunk(out, "IEND", nullptr, 0);
        return out;
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "PNGを作成できませんでした", "out of memory");
    }
}

}  // namespace hm
