#include "pdf_export/cmyk_jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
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

// Threads coding strips, this one among them (the decoder has its own).
constexpr int kWorkers = 4;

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
    std::vector<char> released;     // per strip: its rows may be decoded over
    bool failed = false;            // any side: the others stop
    std::string why;

    void fail(std::string text) {
        std::lock_guard<std::mutex> hold(mutex);
        if (!failed) why = std::move(text);
        failed = true;
        changed.notify_all();
    }
};

// How the picture is cut: strips of whole MCU rows, each coded on its own as
// one restart interval, so the strips are coded in parallel and joined with
// restart markers. The YCCK planes at their own sampling, padded as libjpeg
// pads what it is given (the last column and row repeated to whole blocks
// and MCU rows), so its raw interface gets what it would have made itself.
struct Layout {
    int w = 0, h = 0, max_h = 1, max_v = 1, mcus_across = 0;
    std::array<int, 4> hs{}, vs{}, width{};  // per component: Y, Cb, Cr, K
    int strip_rows = 0, strips = 0;

    Layout(int w_, int h_, int subsampling) : w(w_), h(h_) {
        max_h = subsampling == TJSAMP_420 || subsampling == TJSAMP_422 ? 2 : 1;
        max_v = subsampling == TJSAMP_420 || subsampling == TJSAMP_440 ? 2 : 1;
        mcus_across = (w + 8 * max_h - 1) / (8 * max_h);
        for (int k = 0; k < 4; ++k) {
            const bool full = k == 0 || k == 3;
            hs[k] = full ? max_h : 1;
            vs[k] = full ? max_v : 1;
            width[k] = mcus_across * hs[k] * 8;
        }
        // Up to 4 MCU rows a strip, so the last strips, coded after the decoder
        // is done, are short; the restart interval counts MCUs in 16 bits.
        const int mcu_rows = std::clamp(65535 / mcus_across, 1, 4);
        strip_rows = mcu_rows * 8 * max_v;
        strips = (h + strip_rows - 1) / strip_rows;
    }
    int restart_interval() const { return strip_rows / (8 * max_v) * mcus_across; }
};

// The decoded rows go round a few strips' worth of memory, each strip's
// place used again once its worker has its inks: a 24-megapixel photo would
// otherwise cost the decoder, the slowest of the threads, tens of
// milliseconds of fresh pages.
constexpr int kRingStrips = 4 * kWorkers;
std::uint8_t* strip_rows_at(const Layout& L, std::uint8_t* ring, int strip) {
    return ring + std::size_t(strip % kRingStrips) * std::size_t(L.strip_rows) * std::size_t(L.w) * 3;
}

// Runs in a thread of its own: every row into the ring, each batch published.
void decode(ByteSpan jpeg, const Layout& L, std::uint8_t* ring, Progress& p) {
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
    if (int(d.output_width) != L.w || int(d.output_height) != L.h || d.output_components != 3) {
        jpeg_destroy_decompress(&d);
        p.fail("jpeg size");
        return;
    }
    const std::size_t stride = std::size_t(L.w) * 3;
    while (d.output_scanline < d.output_height) {
        const int at = int(d.output_scanline), strip = at / L.strip_rows, in_strip = at % L.strip_rows;
        if (in_strip == 0 && strip >= kRingStrips) {
            std::unique_lock<std::mutex> hold(p.mutex);
            p.changed.wait(hold, [&] { return p.failed || p.released[std::size_t(strip - kRingStrips)]; });
            if (p.failed) break;
        }
        JSAMPROW rows[16];
        const int count = std::min({16, L.h - at, L.strip_rows - in_strip});
        std::uint8_t* base = strip_rows_at(L, ring, strip);
        for (int i = 0; i < count; ++i) rows[i] = base + stride * std::size_t(in_strip + i);
        jpeg_read_scanlines(&d, rows, JDIMENSION(count));
        std::lock_guard<std::mutex> hold(p.mutex);
        if (p.failed) break;
        p.decoded = int(d.output_scanline);
        p.changed.notify_all();
    }
    jpeg_destroy_decompress(&d);
}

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

// One worker's buffers, kept from strip to strip.
struct Scratch {
    std::vector<std::uint8_t> inks;
    std::array<std::vector<std::uint8_t>, 4> full, planes;
};

// The strip from row y0 (`rgb` holds its rows) as inks, then YCCK at full
// resolution, then each plane downsampled as libjpeg does (2 × 2 and 2 × 1
// with its alternating bias, 1 × 2 rounding half up) and padded as it pads:
// the last row repeated to a whole row group before downsampling, each
// plane's last row to a whole MCU row after. Returns the padded row count.
int make_planes(const Layout& L, int y0, const std::uint8_t* rgb, const CmykTransforms& t, Scratch& sc,
                Status& status) {
    static const YcckTables tab;
    const int y1 = std::min(L.h, y0 + L.strip_rows), rows = y1 - y0;
    const int mcu_h = 8 * L.max_v, padded = (rows + mcu_h - 1) / mcu_h * mcu_h;
    const int grouped = (rows + L.max_v - 1) / L.max_v * L.max_v;
    const int full_w = L.width[0];
    sc.inks.resize(std::size_t(L.w) * rows * 4);
    status = picture_cmyk(t, rgb, sc.inks.data(), std::size_t(rows) * L.w);
    if (!status) return 0;
    for (auto& f : sc.full) f.resize(std::size_t(full_w) * grouped);
    for (int y = 0; y < grouped; ++y) {
        const std::uint8_t* src = sc.inks.data() + std::size_t(std::min(y, rows - 1)) * L.w * 4;
        const std::size_t at = std::size_t(y) * full_w;
        std::uint8_t *yy = sc.full[0].data() + at, *cb = sc.full[1].data() + at, *cr = sc.full[2].data() + at,
                     *kk = sc.full[3].data() + at;
        for (int x = 0; x < full_w; ++x) {
            const std::uint8_t* q = src + std::size_t(std::min(x, L.w - 1)) * 4;
            const int r = 255 - q[0], g = 255 - q[1], b = 255 - q[2];
            yy[x] = static_cast<std::uint8_t>((tab.ry[r] + tab.gy[g] + tab.by[b]) >> YcckTables::kBits);
            cb[x] = static_cast<std::uint8_t>((tab.rcb[r] + tab.gcb[g] + tab.bcb[b]) >> YcckTables::kBits);
            cr[x] = static_cast<std::uint8_t>((tab.bcb[r] + tab.gcr[g] + tab.bcr[b]) >> YcckTables::kBits);
            kk[x] = q[3];
        }
    }
    for (int k = 0; k < 4; ++k) {
        const int fx = L.max_h / L.hs[k], fy = L.max_v / L.vs[k], out_w = L.width[k];
        sc.planes[k].resize(std::size_t(out_w) * (padded / fy));
        const int made = grouped / fy;
        for (int y = 0; y < made; ++y) {
            std::uint8_t* dst = sc.planes[k].data() + std::size_t(y) * out_w;
            const std::uint8_t* a = sc.full[k].data() + std::size_t(y * fy) * full_w;
            if (fx == 1 && fy == 1) {
                std::copy(a, a + out_w, dst);
            } else if (fx == 2 && fy == 2) {
                const std::uint8_t* a2 = a + full_w;
                for (int x = 0, bias = 1; x < out_w; ++x, bias ^= 3)
                    dst[x] = static_cast<std::uint8_t>((a[2 * x] + a[2 * x + 1] + a2[2 * x] + a2[2 * x + 1] + bias) >> 2);
            } else if (fx == 2) {
                for (int x = 0, bias = 0; x < out_w; ++x, bias ^= 1)
                    dst[x] = static_cast<std::uint8_t>((a[2 * x] + a[2 * x + 1] + bias) >> 1);
            } else {
                const std::uint8_t* a2 = a + full_w;
                for (int x = 0; x < out_w; ++x) dst[x] = static_cast<std::uint8_t>((a[x] + a2[x] + 1) / 2);
            }
        }
        const std::uint8_t* last = sc.planes[k].data() + std::size_t(made - 1) * out_w;
        for (int y = made; y < padded / fy; ++y)
            std::copy(last, last + out_w, sc.planes[k].data() + std::size_t(y) * out_w);
    }
    return padded;
}

// The strip's planes as a JPEG of its own (TurboJPEG's CMYK settings:
// YCCK, quality 92, its fast DCT, the standard Huffman tables, which every
// strip shares). False with libjpeg's words in `why`.
bool code_strip(const Layout& L, int rows, int padded, Scratch& sc, std::string& out, std::string& why) {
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
        why = err.text;
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(L.w);
    c.image_height = JDIMENSION(rows);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_YCCK);
    jpeg_set_quality(&c, 92, TRUE);
    c.dct_method = JDCT_IFAST;
    for (int k = 0; k < 4; ++k) {
        c.comp_info[k].h_samp_factor = L.hs[k];
        c.comp_info[k].v_samp_factor = L.vs[k];
    }
    c.raw_data_in = TRUE;
    jpeg_start_compress(&c, TRUE);
    const int mcu_h = 8 * L.max_v;
    std::array<std::array<JSAMPROW, 16>, 4> lines{};
    std::array<JSAMPARRAY, 4> data{};
    for (int y = 0; y < padded; y += mcu_h) {
        for (int k = 0; k < 4; ++k) {
            const int first = y / (L.max_v / L.vs[k]);
            for (int r = 0; r < L.vs[k] * 8; ++r)
                lines[k][r] = sc.planes[k].data() + std::size_t(first + r) * L.width[k];
            data[k] = lines[k].data();
        }
        jpeg_write_raw_data(&c, data.data(), JDIMENSION(mcu_h));
    }
    jpeg_finish_compress(&c);
    out.assign(reinterpret_cast<const char*>(buf), size);
    jpeg_destroy_compress(&c);
    std::free(buf);
    return true;
}

// A worker: strips by the shared counter, each once its rows are decoded.
void work(const Layout& L, const CmykTransforms& t, std::uint8_t* ring, std::atomic<int>& next,
          std::vector<std::string>& coded, Progress& p) {
    Scratch sc;
    for (int s = next++; s < L.strips; s = next++) {
        const int y0 = s * L.strip_rows, y1 = std::min(L.h, y0 + L.strip_rows);
        {
            std::unique_lock<std::mutex> hold(p.mutex);
            p.changed.wait(hold, [&] { return p.failed || p.decoded >= y1; });
            if (p.failed) return;
        }
        Status st;
        const int padded = make_planes(L, y0, strip_rows_at(L, ring, s), t, sc, st);
        if (!st) {
            p.fail(st.error().text);
            return;
        }
        {
            std::lock_guard<std::mutex> hold(p.mutex);
            p.released[std::size_t(s)] = 1;
            p.changed.notify_all();
        }
        std::string why;
        if (!code_strip(L, y1 - y0, padded, sc, coded[std::size_t(s)], why)) {
            p.fail(why);
            return;
        }
    }
}

// Where a JPEG's scan data starts (after the SOS segment) and its SOF's
// offset; 0 when not found.
struct Markers {
    std::size_t sof = 0, sos = 0, data = 0;
};
Markers find_markers(const std::string& j) {
    Markers m;
    std::size_t at = 2;
    while (at + 4 <= j.size() && static_cast<unsigned char>(j[at]) == 0xFF) {
        const unsigned char kind = static_cast<unsigned char>(j[at + 1]);
        const std::size_t len = (std::size_t(static_cast<unsigned char>(j[at + 2])) << 8) |
                                static_cast<unsigned char>(j[at + 3]);
        if (kind == 0xC0 || kind == 0xC1) m.sof = at;
        if (kind == 0xDA) {
            m.sos = at;
            m.data = at + 2 + len;
            return m;
        }
        at += 2 + len;
    }
    return Markers{};
}

// The strips as one JPEG: the first strip's headers with the whole height
// and a restart interval, each strip's scan data, RSTn between them.
bool join_strips(const Layout& L, const std::vector<std::string>& coded, std::string& out) {
    const Markers first = find_markers(coded[0]);
    if (!first.sof || !first.data) return false;
    out.assign(coded[0], 0, first.sos);
    out[first.sof + 5] = static_cast<char>(L.h >> 8);
    out[first.sof + 6] = static_cast<char>(L.h & 0xFF);
    const int ri = L.restart_interval();
    out += {'\xFF', '\xDD', 0, 4, static_cast<char>(ri >> 8), static_cast<char>(ri & 0xFF)};
    out.append(coded[0], first.sos, first.data - first.sos);
    for (std::size_t s = 0; s < coded.size(); ++s) {
        const Markers m = s == 0 ? first : find_markers(coded[s]);
        // Each strip ends in EOI.
        if (!m.data || coded[s].size() < m.data + 2) return false;
        if (s > 0) out += {'\xFF', static_cast<char>(0xD0 + (s - 1) % 8)};
        out.append(coded[s], m.data, coded[s].size() - 2 - m.data);
    }
    out += {'\xFF', '\xD9'};
    return true;
}

}  // namespace

Result<std::string> jpeg_to_cmyk_jpeg(ByteSpan jpeg, int width, int height, int subsampling,
                                      const CmykTransforms& t) {
    if (width <= 0 || height <= 0) return make_error(ErrorKind::Damaged, "JPEGを変換できませんでした", "size");
    const Layout layout(width, height, subsampling);
    // Left unset: the decoder writes it first.
    std::unique_ptr<std::uint8_t[]> ring;
    try {
        ring.reset(new std::uint8_t[std::size_t(std::min(kRingStrips, layout.strips)) * std::size_t(layout.strip_rows) *
                                    std::size_t(width) * 3]);
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "JPEGを変換できませんでした", "out of memory");
    }
    // The transform's table is made before the workers share it.
    if (Status st = picture_cmyk(t, ring.get(), nullptr, 0); !st) return st.error();
    Progress p;
    p.released.assign(std::size_t(layout.strips), 0);
    std::vector<std::string> coded(std::size_t(layout.strips));
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    try {
        threads.emplace_back(decode, jpeg, std::cref(layout), ring.get(), std::ref(p));
        for (int i = 1; i < kWorkers; ++i)
            threads.emplace_back(work, std::cref(layout), std::cref(t), ring.get(), std::ref(next), std::ref(coded),
                                 std::ref(p));
    } catch (const std::system_error&) {
        // Fewer workers: this thread does the rest; without a decoder, nothing.
        if (threads.empty()) return make_error(ErrorKind::ToolFailed, "JPEGを変換できませんでした", "no thread");
    }
    work(layout, t, ring.get(), next, coded, p);
    for (std::thread& th : threads) th.join();
    if (p.failed) return make_error(ErrorKind::Damaged, "JPEGを変換できませんでした", p.why);
    std::string out;
    if (!join_strips(layout, coded, out))
        return make_error(ErrorKind::Internal, "JPEGを変換できませんでした", "strip markers");
    return out;
}

}  // namespace hm
