#include "pdf_export/cmyk_jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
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

// Runs in a thread of its own: bands `first`, `first + step`, … once decoded.
void convert(const CmykTransforms& t, int w, int h, const std::uint8_t* rgb, std::uint8_t* cmyk, int first, int step,
             Progress& p) {
    const int bands = (h + kBandRows - 1) / kBandRows;
    for (int b = first; b < bands; b += step) {
        const int y0 = b * kBandRows, y1 = std::min(h, y0 + kBandRows);
        {
            std::unique_lock<std::mutex> hold(p.mutex);
            p.changed.wait(hold, [&] { return p.failed || p.decoded >= y1; });
            if (p.failed) return;
        }
        const std::size_t from = std::size_t(y0) * std::size_t(w), n = std::size_t(y1 - y0) * std::size_t(w);
        if (Status st = picture_cmyk(t, rgb + from * 3, cmyk + from * 4, n); !st) {
            p.fail(st.error().text);
            return;
        }
        std::lock_guard<std::mutex> hold(p.mutex);
        p.converted[std::size_t(b)] = 1;
        p.changed.notify_all();
    }
}

// On the calling thread: bands in order as they are converted. The
// components' sampling as TurboJPEG sets it for CMYK: Y and K at the MCU's
// size, the two chroma planes at one.
bool encode(int w, int h, int subsampling, const std::uint8_t* cmyk, Progress& p, std::string& out) {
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
    const int hs = subsampling == TJSAMP_420 || subsampling == TJSAMP_422 ? 2 : 1;
    const int vs = subsampling == TJSAMP_420 || subsampling == TJSAMP_440 ? 2 : 1;
    for (int k = 0; k < 4; ++k) {
        const bool full = k == 0 || k == 3;
        c.comp_info[k].h_samp_factor = full ? hs : 1;
        c.comp_info[k].v_samp_factor = full ? vs : 1;
    }
    jpeg_start_compress(&c, TRUE);
    const std::size_t stride = std::size_t(w) * 4;
    const int bands = (h + kBandRows - 1) / kBandRows;
    bool ok = true;
    for (int b = 0; b < bands && ok; ++b) {
        {
            std::unique_lock<std::mutex> hold(p.mutex);
            p.changed.wait(hold, [&] { return p.failed || p.converted[std::size_t(b)]; });
            ok = !p.failed;
        }
        const int y1 = std::min(h, (b + 1) * kBandRows);
        while (ok && int(c.next_scanline) < y1) {
            JSAMPROW row = const_cast<std::uint8_t*>(cmyk + stride * c.next_scanline);
            jpeg_write_scanlines(&c, &row, 1);
        }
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
    std::unique_ptr<std::uint8_t[]> rgb, cmyk;
    try {
        rgb.reset(new std::uint8_t[n * 3]);
        cmyk.reset(new std::uint8_t[n * 4]);
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "JPEGを変換できませんでした", "out of memory");
    }
    // The transform's table is made before the converters share it.
    if (Status st = picture_cmyk(t, rgb.get(), cmyk.get(), 0); !st) return st.error();
    Progress p;
    p.converted.assign(std::size_t((height + kBandRows - 1) / kBandRows), 0);
    std::vector<std::thread> threads;
    std::string out;
    bool ok = false;
    try {
        threads.emplace_back(decode, jpeg, width, height, rgb.get(), std::ref(p));
        for (int i = 0; i < kConverters; ++i)
            threads.emplace_back(convert, std::cref(t), width, height, rgb.get(), cmyk.get(), i, kConverters,
                                 std::ref(p));
        ok = encode(width, height, subsampling, cmyk.get(), p, out);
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
