/*
 * Turns the pictures of a document into PDF image XObjects, each embedded once per export and
 * shared by the pages that show it. use_image looks a key up in the context's cache and on a miss
 * has the bytes embedded: a JPEG that readers will interpret correctly goes in unchanged, anything
 * else as decoded RGB samples with a soft mask where needed. read_jpeg_header supplies the facts
 * for that choice. check_picture_pixels separately holds the total pixel count of a document
 * against a budget that grows with the size of its picture files.
 */
#include "pdf_export/image_embed.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <variant>

#include "picture/picture.h"
#include "pdf_export/writer.h"

namespace hm {

namespace {

using QOH = QPDFObjectHandle;

// Any failure to decode reads the same to the user; the kind and the
// decoder's words stay beneath.
Error undecodable(const Error& why) { return reword(why, "画像を読み込めませんでした"); }

// Both callers rely on the fixed 8 bits per component, so a JPEG of another precision must not be
// passed through with this dictionary.
QOH image_dict(int w, int h, const char* colour_space) {
    QOH d = QOH::newDictionary();
    d.replaceKey("/Type", QOH::newName("/XObject"));
    d.replaceKey("/Subtype", QOH::newName("/Image"));
    d.replaceKey("/Width", QOH::newInteger(w));
    d.replaceKey("/Height", QOH::newInteger(h));
    d.replaceKey("/ColorSpace", QOH::newName(colour_space));
    d.replaceKey("/BitsPerComponent", QOH::newInteger(8));
    return d;
}

Result<QOH> embed_image(ExportContext& ctx, const ByteVec& bytes) {
    QPDF& pdf = *ctx.pdf;
    Result<PictureInfo> info = picture_info(bytes);
    if (!info) return undecodable(info.error());
    // Decoded even when the JPEG bytes are later used as they are, so a picture that cannot be
    // decoded fails here and not in the reader.
    Result<DecodedPicture> px = decode_picture(bytes);
    if (!px) return undecodable(px.error());
    const int w = px->width, h = px->height;

    // The decoder turns CMYK into RGB, so decide from the JPEG's own header.
    // RGB samples named R, G, B without an Adobe marker would be colour-
    // converted by PDF readers (they assume YCbCr): those go the sample path.
    if (info->format == PictureFormat::Jpeg) {
        const auto hdr = read_jpeg_header(bytes);
        const bool misread = hdr && hdr->rgb_ids && !hdr->adobe_transform;
        // Four-component JPEGs, other precisions and files whose header cannot be read fall
        // through to the sample path below.
        if (hdr && !misread && hdr->precision == 8 && (hdr->components == 1 || hdr->components == 3)) {
            // Releases the decoded pixels before the file's bytes are copied; the size was saved
            // in w and h.
            px = DecodedPicture{};
            QOH d = image_dict(w, h, hdr->components == 1 ? "/DeviceGray" : "/DeviceRGB");
            d.replaceKey("/Filter", QOH::newName("/DCTDecode"));
            return make_stream(pdf, std::string(bytes.begin(), bytes.end()), d, false);
        }
    }

    // Widened before multiplying: 50000 × 50000 is 2.5 billion, more than an int holds.
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::shared_ptr<Buffer> rgb = large_buffer(n * 3), alpha = large_buffer(n);
    std::uint8_t* r = rgb->getBuffer();
    std::uint8_t* a = alpha->getBuffer();
    bool translucent = false;
    const std::uint8_t* p = px->pixels.get();
    for (std::size_t i = 0; i < n; ++i, p += 4, r += 3) {
        r[0] = p[0];
        r[1] = p[1];
        r[2] = p[2];
        a[i] = p[3];
        // A single pixel with alpha below 255 is enough to require a mask.
        translucent |= p[3] != 255;
    }
    // Frees the RGBA pixels, leaving p dangling, before the streams are made, which keeps the peak
    // memory down.
    px = DecodedPicture{};
    std::optional<QOH> smask;
    if (translucent) smask = make_stream(pdf, std::move(alpha), image_dict(w, h, "/DeviceGray"), true);
    // An opaque picture never handed its alpha buffer on, so it is released here.
    alpha.reset();
    QOH d = image_dict(w, h, "/DeviceRGB");
    if (smask) d.replaceKey("/SMask", *smask);
    return make_stream(pdf, std::move(rgb), d, true);
}

}  // namespace

// Walks the marker segments from the start of the file to the first frame header. An Adobe marker
// counts only if it comes before that frame; running out of bytes or meeting a malformed segment
// gives nullopt.
std::optional<JpegHeader> read_jpeg_header(std::span<const std::uint8_t> b) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
    JpegHeader hdr;
    std::size_t p = 2;
    while (p + 4 <= b.size()) {
        if (b[p] != 0xFF) return std::nullopt;
        const std::uint8_t marker = b[p + 1];
        if (marker == 0xFF) {  // fill byte
            ++p;
            continue;
        }
        // These markers stand alone, with no length field to skip.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            p += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame before the scan
        // The length counts its own two bytes but not the marker. With a marker at 2 and a length
        // of 16, the body starts at 6 and the next marker is at 20.
        const std::size_t seg = static_cast<std::size_t>(b[p + 2] << 8 | b[p + 3]);
        if (seg < 2 || p + 2 + seg > b.size()) return std::nullopt;
        const std::size_t body = p + 4;
        // 14 is the two length bytes plus a 12-byte body, whose last byte, at offset 11, is the
        // transform.
        if (marker == 0xEE && seg >= 14 && b[body] == 'A' && b[body + 1] == 'd' &&
            b[body + 2] == 'o' && b[body + 3] == 'b' && b[body + 4] == 'e')
            hdr.adobe_transform = b[body + 11];
        // C4, C8 and CC lie within the frame marker range but do not start a frame.
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                         marker != 0xCC;
        if (sof) {
            // Eight bytes cover the length, precision, height, width and component count; each
            // component then adds three, beginning with its id, hence the steps from 6 to 9 to 12
            // below.
            if (seg < 8) return std::nullopt;
            hdr.precision = b[body];
            hdr.components = b[body + 5];
            if (hdr.components == 3 && seg >= 8 + 9)
                hdr.rgb_ids = b[body + 6] == 'R' && b[body + 9] == 'G' && b[body + 12] == 'B';
            return hdr;
        }
        p += 2 + seg;
    }
    return std::nullopt;
}

std::uint8_t opacity_byte(float opacity) {
    // NaN would pass through clamp unchanged and has no defined conversion to an integer, so it
    // becomes 0. An opacity of 0.5 gives 127.5, rounded to 128.
    const float o = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::clamp(std::round(o * 255.0f), 0.0f, 255.0f));
}

Status check_picture_pixels(const Document& doc) {
    // Flattened first, because the loop below looks only at the top-level objects of a page.
    if (has_groups(doc)) return check_picture_pixels(flattened(doc));
    std::set<std::string> seen;
    std::uint64_t pixels = 0, bytes = 0;
    for (const Page& page : doc.pages)
        for (const Obj& obj : page.objs) {
            const auto* pic = std::get_if<Picture>(&obj.kind);
            // A picture used several times counts once, as use_image embeds it only once.
            if (!pic || !seen.insert(pic->image).second) continue;
            const ByteVec* data = image_bytes(doc, pic->image);
            if (!data) continue;
            // What cannot be read fails later, when it is embedded.
            if (auto info = picture_info(*data)) {
                pixels += std::uint64_t(info->width) * std::uint64_t(info->height);
                bytes += data->size();
            }
        }
    const std::uint64_t budget = kPicturePixelsBase + kPicturePixelsPerByte * bytes;
    // A total equal to the budget still passes.
    if (pixels <= budget) return {};
    // In millions: the total rounded up, the budget down, so they differ.
    return make_error(ErrorKind::TooLarge,
                      "画像の画素数が多すぎます (合計 " + std::to_string((pixels + 999999) / 1000000) +
                          " 百万画素、上限 " + std::to_string(budget / 1000000) + " 百万画素)",
                      std::to_string(pixels) + " pixels in " + std::to_string(bytes) + " bytes of pictures");
}

Result<std::optional<std::string>> use_image(ExportContext& ctx, const std::string& key,
                                             PageResourceUse& use) {
    auto it = ctx.images.find(key);
    if (it == ctx.images.end()) {
        const ByteVec* bytes = ctx.doc ? image_bytes(*ctx.doc, key) : nullptr;
        // A picture left out without a word would be an export that looks
        // done and is not.
        if (!bytes) return make_error(ErrorKind::NotFound, "画像が見つかりません: " + key);
        Result<QOH> obj = embed_image(ctx, *bytes);
        if (!obj) return obj.error();
        // Numbered by cache size, so the first picture under the prefix "HM" is "HMIm1"; a failed
        // embedding adds no entry and uses up no number.
        ImageEntry e{ctx.name_prefix + "Im" + std::to_string(ctx.images.size() + 1), *obj};
        it = ctx.images.emplace(key, std::move(e)).first;
    }
    // Done on cache hits too, since each page lists the images it uses itself.
    use.images.insert(it->second.resource_name);
    return std::optional<std::string>{it->second.resource_name};
}

}  // namespace hm
