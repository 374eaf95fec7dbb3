#include "pdf_export/cmyk_jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace hm {

namespace {

// Rows a converter takes at a time: small enough that the encoder starts
// soon after the decoder, large enough that waiting is rare.
constexpr int kBandRows = 64;
constexpr int kConverters = 3;

// libjpeg's failures end in a jump back to the step that called it; its
// warnings (a truncated file it can still read) are not ours to print.
struct JpegError {
    jpeg_error_mgr mgr{};
    std::jmp_buf jump{};
    char text[JMSG_LENGTH_MAX] = {};
};
void jump_on_error(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    (*c->err->format_message)(c, e->text);
    std::longjmp(e->jump, 1);
}
void no_message(j_common_ptr) {}

// What the three sides have done; each waits on the one before it.
struct Progress {
    std::mutex mutex;
    std::condition_variable changed;
    int decoded = 0;                // rows
    std::vector<char> converted;    // per band
    bool failed = false;            // any side: the others stop
    std::string why;

    void fail(std::string text) {
        std::lock_guard<std::mutex> hold(mutex);
        if (!failed) why = std::move(text);
        failed = true;
        changed.notify_all();
    }
};

// Runs in a thread of its own: every row into `rgb`, each batch published.
void decode(ByteSpan jpeg, int w, int h, std::uint8_t* rgb, Progress& p) {
    jpeg_decompress_struct d{};
    JpegError err;
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jump_on_error;
    err.mgr.output_message = no_message;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        p.fail(err.text);
        return;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    if (int(d.output_width) != w || int(d.output_height) != h || d.output_components != 3) {
        jpeg_destroy_decompress(&d);
        p.fail("jpeg size");
        return;
    }
    const std::size_t stride = std::size_t(w) * 3;
    while (d.output_scanline < d.output_height) {
        JSAMPROW rows[16];
        const int at = int(d.output_scanline), count = std::min(16, h - at);
        for (int i = 0; i < count; ++i) rows[i] = rgb + stride * std::size_t(at + i);
        jpeg_read_scanlines(&d, rows, JDIMENSION(count));
        std::lock_guard<std::mutex> hold(p.mutex);
        if (p.failed) break;
        p.decoded = int(d.output_scanline);
        p.changed.notify_all();
    }
    jpeg_destroy_decompress(&d);
}

// The encoder's input, made by the converters: the four YCCK planes at
// their own sampling, padded as libjpeg pads what it is given (the last
// column and row repeated to whole blocks and MCU rows), so libjpeg's raw
// interface gets what it would have made itself, and its colour conversion
// and downsampling, single-threaded, run in the converters instead.
struct Planes {
    int max_h = 1, max_v = 1;
    std::array<int, 4> h{}, v{};       // sampling factors: Y, Cb, Cr, K
    std::array<int, 4> width{}, rows{};  // samples a row, rows in all
    std::array<std::unique_ptr<std::uint8_t[]>, 4> data;

    Planes(int w, int img_h, int subsampling) {
        max_h = subsampling == TJSAMP_420 || subsampling == TJSAMP_422 ? 2 : 1;
        max_v = subsampling == TJSAMP_420 || subsampling == TJSAMP_440 ? 2 : 1;
        const int mcus_across = (w + 8 * max_h - 1) / (8 * max_h), mcus_down = (img_h + 8 * max_v - 1) / (8 * max_v);
        for (int k = 0; k < 4; ++k) {
            const bool full = k == 0 || k == 3;
            h[k] = full ? max_h : 1;
            v[k] = full ? max_v : 1;
            width[k] = mcus_across * h[k] * 8;
            rows[k] = mcus_down * v[k] * 8;
            data[k].reset(new std::uint8_t[std::size_t(width[k]) * std::size_t(rows[k])]);
        }
    }
    // Image rows the whole padded picture spans.
    int padded_rows() const { return rows[0] / v[0] * max_v; }
};

// libjpeg's CMYK → YCCK: the inks inverted as RGB, then its fixed-point
// YCbCr; K as it is.
struct YcckTables {
    static constexpr int kBits = 16;
    std::array<std::int32_t, 256> ry, gy, by, rcb, gcb, bcb, gcr, bcr;
    YcckTables() {
        auto fix = [](double x) { return static_cast<std::int32_t>(x * (1 << kBits) + 0.5); };
        const std::int32_t half = 1 << (kBits - 1), offset = 128 << kBits;
        for (int i = 0; i < 256; ++i) {
            ry[i] = fix(0.29900) * i;
            gy[i] = fix(0.58700) * i;
            by[i] = fix(0.11400) * i + half;
            rcb[i] = -fix(0.16874) * i;
            gcb[i] = -fix(0.33126) * i;
            bcb[i] = fix(0.5) * i + offset + half - 1;  // also red into Cr
            gcr[i] = -fix(0.41869) * i;
            bcr[i] = -fix(0.08131) * i;
        }
    }
};

// Runs in a thread of its own: bands `first`, `first + step`, … once
// decoded, each to inks, to YCCK at full resolution, then into the planes.
void convert(const CmykTransforms& t, int w, int h, const std::uint8_t* rgb, Planes& planes, int first, int step,
             Progress& p) {
    static const YcckTables tab;
    const int bands = (h + kBandRows - 1) / kBandRows;
    // Full-resolution YCCK of one band, wide enough for every plane's
    // padding; the rows past the picture's last repeat it.
    int full_w = 0;
    for (int k = 0; k < 4; ++k) full_w = std::max(full_w, planes.width[k] * (planes.max_h / planes.h[k]));
    std::vector<std::uint8_t> inks(std::size_t(w) * kBandRows * 4);
    std::array<std::vector<std::uint8_t>, 4> full;
    for (auto& f : full) f.resize(std::size_t(full_w) * kBandRows);
    for (int b = first; b < bands; b += step) {
        const int y0 = b * kBandRows, y1 = std::min(h, y0 + kBandRows);
        // The last band also fills the padding rows.
        const int y_end = b + 1 == bands ? std::min(planes.padded_rows(), y0 + kBandRows) : y1;
        {
            std::unique_lock<std::mutex> hold(p.mutex);
            p.changed.wait(hold, [&] { return p.failed || p.decoded >= y1; });
            if (p.failed) return;
        }
        const std::size_t n = std::size_t(y1 - y0) * std::size_t(w);
        if (Status st = picture_cmyk(t, rgb + std::size_t(y0) * w * 3, inks.data(), n); !st) {
            p.fail(st.error().text);
            return;
        }
        for (int y = y0; y < y_end; ++y) {
            const std::uint8_t* src = inks.data() + std::size_t(std::min(y, h - 1) - y0) * w * 4;
            const std::size_t at = std::size_t(y - y0) * full_w;
            std::uint8_t *yy = full[0].data() + at, *cb = full[1].data() + at, *cr = full[2].data() + at,
                         *kk = full[3].data() + at;
            for (int x = 0; x < full_w; ++x) {
                const std::uint8_t* q = src + std::size_t(std::min(x, w - 1)) * 4;
                const int r = 255 - q[0], g = 255 - q[1], bl = 255 - q[2];
                yy[x] = static_cast<std::uint8_t>((tab.ry[r] + tab.gy[g] + tab.by[bl]) >> YcckTables::kBits);
                cb[x] = static_cast<std::uint8_t>((tab.rcb[r] + tab.gcb[g] + tab.bcb[bl]) >> YcckTables::kBits);
                cr[x] = static_cast<std::uint8_t>((tab.bcb[r] + tab.gcr[g] + tab.bcr[bl]) >> YcckTables::kBits);
                kk[x] = q[3];
            }
        }
        // Into the planes, downsampled as libjpeg does: 2 × 2 and 2 × 1 with
        // its alternating bias, 1 × 2 rounding half up.
        for (int k = 0; k < 4; ++k) {
            const int fx = planes.max_h / planes.h[k], fy = planes.max_v / planes.v[k];
            const int out_w = planes.width[k];
            for (int y = y0 / fy; y < y_end / fy; ++y) {
                std::uint8_t* dst = planes.data[k].get() + std::size_t(y) * out_w;
                const std::uint8_t* a = full[k].data() + std::size_t(y * fy - y0) * full_w;
                if (fx == 1 && fy == 1) {
                    std::copy(a, a + out_w, dst);
                } else if (fx == 2 && fy == 2) {
                    const std::uint8_t* c2 = a + full_w;
                    for (int x = 0, bias = 1; x < out_w; ++x, bias ^= 3)
                        dst[x] = static_cast<std::uint8_t>((a[2 * x] + a[2 * x + 1] + c2[2 * x] + c2[2 * x + 1] + bias) >> 2);
                } else if (fx == 2) {
                    for (int x = 0, bias = 0; x < out_w; ++x, bias ^= 1)
                        dst[x] = static_cast<std::uint8_t>((a[2 * x] + a[2 * x + 1] + bias) >> 1);
                } else {
                    const std::uint8_t* c2 = a + full_w;
                    for (int x = 0; x < out_w; ++x) dst[x] = static_cast<std::uint8_t>((a[x] + c2[x] + 1) / 2);
                }
            }
        }
        std::lock_guard<std::mutex> hold(p.mutex);
        p.converted[std::size_t(b)] = 1;
        p.changed.notify_all();
    }
}

// On the calling thread: the planes by MCU rows, as their bands are done.
bool encode(int w, int h, Planes& planes, Progress& p, std::string& out) {
    jpeg_compress_struct c{};
    JpegError err;
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    c.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jump_on_error;
    err.mgr.output_message = no_message;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        std::free(buf);
        p.fail(err.text);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_YCCK);
    jpeg_set_quality(&c, 92, TRUE);
    // TurboJPEG's default for encoding, which the export used before.
    c.dct_method = JDCT_IFAST;
    for (int k = 0; k < 4; ++k) {
        c.comp_info[k].h_samp_factor = planes.h[k];
        c.comp_info[k].v_samp_factor = planes.v[k];
    }
    c.raw_data_in = TRUE;
    jpeg_start_compress(&c, TRUE);
    const int mcu_rows = planes.max_v * 8;
    const int bands = (h + kBandRows - 1) / kBandRows;
    bool ok = true;
    std::array<std::array<JSAMPROW, 16>, 4> rows{};
    std::array<JSAMPARRAY, 4> data{};
    for (int y = 0; ok && y < h; y += mcu_rows) {
        // The band holding this MCU row's last image row (bands are whole
        // MCU rows: 64 is a multiple of 16).
        const int band = std::min(bands - 1, (std::min(h, y + mcu_rows) - 1) / kBandRows);
        {
            std::unique_lock<std::mutex> hold(p.mutex);
            p.changed.wait(hold, [&] { return p.failed || p.converted[std::size_t(band)]; });
            ok = !p.failed;
        }
        if (!ok) break;
        for (int k = 0; k < 4; ++k) {
            const int first = y / (planes.max_v / planes.v[k]);
            for (int r = 0; r < planes.v[k] * 8; ++r)
                rows[k][r] = planes.data[k].get() + std::size_t(first + r) * planes.width[k];
            data[k] = rows[k].data();
        }
        jpeg_write_raw_data(&c, data.data(), JDIMENSION(mcu_rows));
    }
    if (ok) {
        jpeg_finish_compress(&c);
        out.assign(reinterpret_cast<const char*>(buf), size);
    }
    jpeg_destroy_compress(&c);
    std::free(buf);
    return ok;
}

}  // namespace

Result<std::string> jpeg_to_cmyk_jpeg(ByteSpan jpeg, int width, int height, int subsampling,
                                      const CmykTransforms& t) {
    if (width <= 0 || height <= 0) return make_error(ErrorKind::Damaged, "JPEGを変換できませんでした", "size");
    const std::size_t n = std::size_t(width) * std::size_t(height);
    // Left unset: the decoder and the converters touch their own parts
    // first, in parallel.
    std::unique_ptr<std::uint8_t[]> rgb;
    std::optional<Planes> planes;
    try {
        rgb.reset(new std::uint8_t[n * 3]);
        planes.emplace(width, height, subsampling);
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "JPEGを変換できませんでした", "out of memory");
    }
    // The transform's table is made before the converters share it.
    if (Status st = picture_cmyk(t, rgb.get(), nullptr, 0); !st) return st.error();
    Progress p;
    p.converted.assign(std::size_t((height + kBandRows - 1) / kBandRows), 0);
    std::vector<std::thread> threads;
    std::string out;
    bool ok = false;
    try {
        threads.emplace_back(decode, jpeg, width, height, rgb.get(), std::ref(p));
        for (int i = 0; i < kConverters; ++i)
            threads.emplace_back(convert, std::cref(t), width, height, rgb.get(), std::ref(*planes), i, kConverters,
                                 std::ref(p));
        ok = encode(width, height, *planes, p, out);
    } catch (const std::system_error&) {
        p.fail("no thread");
    }
    for (std::thread& th : threads) th.join();
    if (!ok || p.failed) {
        if (p.why == "no thread") return make_error(ErrorKind::ToolFailed, "JPEGを変換できませんでした", p.why);
        return make_error(ErrorKind::Damaged, "JPEGを変換できませんでした", p.why);
    }
    return out;
}

}  // namespace hm
