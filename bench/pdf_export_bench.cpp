// PDF export speed and size: the five templates, and a 100-page document
// (the sale flyer repeated) with 1,000 distinct Japanese characters and ten
// 1 MB pictures. Also compares the embedded subset with what fontTools'
// subsetter makes of the same glyphs.
#include <benchmark/benchmark.h>

#include <lcms2.h>
#include <qpdf/QPDF.hh>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "color/color.h"
#include "fonts/fonts.h"
#include "pdf_export/icc_profiles.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/print.h"
#include "pdf_export/ttf_subset.h"
#include "pdf_export/writer.h"
#include "pdf_export/x1a.h"
#include "templates/templates.h"

// Times the PDF writers on documents made in memory and reports the size of what they write as
// counters. Each benchmark builds its document or pixels before its timed loop, so the loop holds
// the export, pixel conversion or font subsetting and little else. The noise comes from generators
// with fixed seeds, which keeps the input the same from run to run. The 100-page document is built
// once, on first use, and shared by the export and the subset benchmarks. Those two also write
// files to a folder under HM_BIN_DIR, after their loops have ended.
extern "C" int stbi_write_jpg_to_func(void (*func)(void*, void*, int), void* context, int w, int h,
                                      int comp, const void* data, int quality);

namespace {

using namespace hm;

// The argument is the template's number, so DenseRange(0, 4) below makes five separate benchmarks,
// named /0 to /4.
void BM_ExportTemplate(benchmark::State& state) {
    const Document doc = make_template(static_cast<int>(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = build_pdf_bytes(doc, font_registry());
        // A failed export marks the benchmark as failed with the export's own message; size then
        // keeps the value of the last export that succeeded, or 0.
        if (!bytes) state.SkipWithError(bytes.error().text.c_str());
        else size = bytes->size();
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ExportTemplate)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The print export of the sale flyer, against BM_ExportTemplate/1 (target:
// at most 1.3 times its time).
void BM_PrintSaleFlyer(benchmark::State& state) {
    const Document doc = make_template(1);
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = build_print_pdf_bytes(doc, font_registry());
        if (!bytes) state.SkipWithError(bytes.error().text.c_str());
        else size = bytes->size();
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PrintSaleFlyer)->Unit(benchmark::kMillisecond);

// The PDF/X-1a export of the sale flyer: the print export and its
// conversion to CMYK, against BM_PrintSaleFlyer (target: at most 1.5 times).
void BM_X1aSaleFlyer(benchmark::State& state) {
    const Document doc = make_template(1);
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = build_x1a_pdf_bytes(doc, font_registry());
        if (!bytes) state.SkipWithError(bytes.error().text.c_str());
        else size = bytes->size();
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_X1aSaleFlyer)->Unit(benchmark::kMillisecond);

// A page with a 24-megapixel photo (6000 × 4000 JPEG), print export and
// X-1a (target: X-1a at most 2 times the print export).
Document photo_page() {
    Document doc = make_template(0);
    const int w = 6000, h = 4000;
    // 6000 × 4000 × 3 = 72,000,000 bytes. The cast comes first so that the whole product is worked
    // out in size_t.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
    // The fixed seed gives the same noise, and so the same photo, on every run.
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            // Red rises from left to right: x = 3000 gives 127 and the last column, 5999, gives
            // 254. Green does the same from top to bottom.
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            // Blue is a diagonal ramp with noise of 0 to 15, and the mask makes it wrap: x = 200,
            // y = 50 and noise 10 make 260, stored as 4.
            p[2] = static_cast<std::uint8_t>((x + y + rng() % 16) & 0xFF);
        }
    ByteVec jpeg;
    // The encoder hands over its output in pieces, so the callback appends each one to the vector
    // passed as context instead of replacing what is there.
    stbi_write_jpg_to_func(
        [](void* ctx, void* data, int size) {
            auto* out = static_cast<ByteVec*>(ctx);
            out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &jpeg, w, h, 3, px.data(), 90);
    // The key has to be the name that the Picture below carries; it is what ties the object to
    // these bytes.
    doc.images["photo"] = share_bytes(std::move(jpeg));
    Obj o;
    o.id = doc.next_id++;
    // 555 by 370 is 3:2, the same shape as 6000 by 4000 pixels.
    o.rect = {20, 20, 555, 370};
    o.kind = Picture{"photo", 1.0f};
    doc.pages[0].objs.push_back(o);
    return doc;
}

void BM_PhotoPage(benchmark::State& state) {
    const Document doc = photo_page();
    // Argument 0 is the print export and 1 the X-1a export, both of the same document, so the two
    // times can be divided directly.
    const bool cmyk = state.range(0) == 1;
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = cmyk ? build_x1a_pdf_bytes(doc, font_registry()) : build_print_pdf_bytes(doc, font_registry());
        if (!bytes) state.SkipWithError(bytes.error().text.c_str());
        else size = bytes->size();
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PhotoPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The photo's pixels to inks, 24 megapixels in four threads: our table
// (what the export uses) against Little CMS's own 8-bit transform of the
// same intent (what it used before).
std::vector<std::uint8_t> photo_rgb() {
    // The same seed and formulas as in photo_page, but as raw pixels with no JPEG step. A change
    // to one has to be made in the other for both benchmarks to go on using the same picture.
    const int w = 6000, h = 4000;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = static_cast<std::uint8_t>((x + y + rng() % 16) & 0xFF);
        }
    return px;
}

void BM_PhotoInks(benchmark::State& state) {
    const std::vector<std::uint8_t> rgb = photo_rgb();
    const std::size_t n = rgb.size() / 3;
    // Three bytes go in and four come out for each pixel: 24,000,000 pixels fill 96,000,000 bytes
    // of ink.
    std::vector<std::uint8_t> cmyk(n * 4);
    auto conv = make_cmyk_converter(cmyk_output_profile());
    // Leaves before any Little CMS handle is opened, so there is nothing to release here.
    if (!conv) return state.SkipWithError("no converter");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const ByteSpan icc = cmyk_output_profile();
    cmsHPROFILE out = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    // The four threads below share this one transform; NOCACHE turns off its one-pixel cache,
    // which would otherwise be state between calls.
    cmsHTRANSFORM lcms = cmsCreateTransform(srgb, TYPE_RGB_8, out, TYPE_CMYK_8, INTENT_PERCEPTUAL,
                                            cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    const bool ours = state.range(0) == 0;
    // Converts a single pixel ahead of the loop, so that anything done only on a first call is not
    // timed.
    if (ours) (void)picture_cmyk(**conv, rgb.data(), cmyk.data(), 1);
    for (auto _ : state) {
        if (ours) {
            (void)picture_cmyk(**conv, rgb.data(), cmyk.data(), n);
        } else {
            // The threads are started and joined in every iteration, so their cost is part of the
            // Little CMS time.
            std::vector<std::thread> pool;
            // Rounded up so that four parts cover all n pixels; for 24,000,000 each part is
            // exactly 6,000,000.
            const std::size_t part = (n + 3) / 4;
            for (std::size_t i = 0; i < 4; ++i)
                pool.emplace_back([&, i] {
                    // i is captured by value because the loop changes it while the threads run; n
                    // and part stay fixed until the join.
                    const std::size_t from = i * part, m = std::min(n - from, part);
                    // The offsets differ because a pixel is 3 bytes in and 4 bytes out. The parts
                    // do not overlap, so the threads need no lock.
                    cmsDoTransform(lcms, rgb.data() + from * 3, cmyk.data() + from * 4, static_cast<cmsUInt32Number>(m));
                });
            for (auto& t : pool) t.join();
        }
        benchmark::DoNotOptimize(cmyk.data());
    }
    cmsDeleteTransform(lcms);
    cmsCloseProfile(out);
    cmsCloseProfile(srgb);
}
// Wall-clock time, since the main thread's CPU time would leave out the work done in the other
// threads.
BENCHMARK(BM_PhotoInks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Takes code points up to U+FFFF, which covers the kana and kanji used here. U+4E00 goes to the
// last branch and becomes E4 B8 80.
void append_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A photo-like JPEG of at least `min_bytes`: smooth colour with noise.
ByteVec noisy_jpeg(unsigned seed, std::size_t min_bytes) {
    std::mt19937 rng(seed);
    // There is no end condition: the picture grows by 150 pixels in width until its JPEG is large
    // enough. The sizes tried are 900 × 675, 1050 × 787 and so on.
    for (int w = 900;; w += 150) {
        const int h = w * 3 / 4;
        // Each channel is a ramp below 200 plus noise below 56, so the sum is at most 199 + 55 =
        // 254 and fits a byte. For x = 80, y = 40, c = 0 the ramp is (80 + 120) / 8 = 25.
        std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    px[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
                        static_cast<unsigned char>((x * (c + 1) + y * (3 - c)) / 8 % 200 + rng() % 56);
        // Declared inside the loop, so the bytes of an attempt that was too small are dropped.
        ByteVec out;
        stbi_write_jpg_to_func(
            [](void* ctx, void* data, int size) {
                auto* v = static_cast<ByteVec*>(ctx);
                const auto* p = static_cast<const std::uint8_t*>(data);
                v->insert(v->end(), p, p + size);
            },
            &out, w, h, 3, px.data(), 92);
        if (out.size() >= min_bytes) return out;
    }
}

const Document& big_document() {
    // Built by the first caller and kept for the life of the program. Callers fetch it before
    // their timed loops, which keeps the building out of the measurements.
    static const Document doc = [] {
        Document d = make_template(1);
        // A copy and not a reference, because the next line destroys the page it is taken from.
        const Page flyer = d.pages.at(0);
        d.pages.clear();
        const FamilyEntry* fam = font_registry().find_family("BIZ UDPGothic");
        FacePtr face = fam && fam->regular ? font_registry().load_face(*fam->regular) : nullptr;
        std::vector<char32_t> kanji;
        // Takes the first 1,000 code points from U+4E00 on for which the face has a glyph.
        for (char32_t c = 0x4E00; c < 0x9FFF && kanji.size() < 1000; ++c)
            if (face && face->glyph_for(c)) kanji.push_back(c);
        std::vector<std::string> keys;
        // Seeds 0 to 9 give ten different pictures, each of at least 1,048,576 bytes.
        for (unsigned i = 0; i < 10; ++i) keys.push_back(add_image(d, noisy_jpeg(i, 1 << 20)));
        for (int p = 0; p < 100; ++p) {
            Page page = flyer;
            TextBox t;
            t.font = "BIZ UDPGothic";
            t.size = 12;
            t.text.clear();
            // Ten new characters a page: p = 0 takes entries 0 to 9 and p = 99 takes 990 to 999,
            // so a full list of 1,000 is used exactly once.
            for (int k = 0; k < 10; ++k) append_utf8(t.text, kanji[(p * 10 + k) % kanji.size()]);
            page.objs.push_back(Obj{allocate_id(d), R{40, 500, 500, 60}, t, LockState::Free});
            Picture pic;
            // The ten pictures go round in turn: picture 3 is on the pages with p = 3, 13, up to
            // 93.
            pic.image = keys[p % keys.size()];
            page.objs.push_back(Obj{allocate_id(d), R{40, 580, 200, 150}, pic, LockState::Free});
            d.pages.push_back(std::move(page));
        }
        return d;
    }();
    return doc;
}

// One A4 page of 1,000 distinct kana and kanji (both faces have them all) in
// BIZ UDPGothic (TrueType; /0) and in Noto Sans CJK JP (CFF; /1): the CFF
// page may take at most 1.5 times the time and 1.3 times the bytes.
void BM_Export1000CharsPage(benchmark::State& state) {
    // A registry of these two folders only, scanned once and shared by both arguments.
    static const auto reg = scan_font_folders({"/usr/share/fonts/truetype/bizud-gothic", "/usr/share/fonts/opentype/noto"});
    const char* family = state.range(0) ? "Noto Sans CJK JP" : "BIZ UDPGothic";
    const FamilyEntry* biz = reg->find_family("BIZ UDPGothic");
    const FamilyEntry* noto = reg->find_family("Noto Sans CJK JP");
    // Both faces are needed whichever one is measured, since the text is made of characters found
    // in both.
    FacePtr a = biz ? reg->load_family_face(*biz, false) : nullptr, b = noto ? reg->load_family_face(*noto, false) : nullptr;
    if (!a || !b) {
        state.SkipWithError("BIZ UDPGothic or Noto Sans CJK JP missing");
        return;
    }
    Document doc = make_template(0);
    doc.pages.resize(1);
    doc.pages[0].objs.clear();
    std::string text;
    int n = 0;
    // Walks the kana from U+3041 to U+30FA, then jumps to U+4E00 for the kanji. The choice does
    // not depend on the argument, so /0 and /1 set the same text.
    for (char32_t c = 0x3041; c < 0x9FFF && n < 1000; c = c == 0x30FA ? 0x4E00 : c + 1)
        if (a->glyph_for(c) && b->glyph_for(c)) append_utf8(text, c), ++n;
    TextBox t;
    t.font = family;
    t.size = 10.5f;
    t.text = text;
    // Leaves a margin of 30 on all four sides, which is why 60 comes off the width and the height.
    doc.pages[0].objs.push_back(Obj{allocate_id(doc), R{30, 30, doc.pages[0].w - 60, doc.pages[0].h - 60}, t, LockState::Free});
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = build_pdf_bytes(doc, *reg);
        if (!bytes) state.SkipWithError(bytes.error().text.c_str());
        else size = bytes->size();
    }
    state.counters["bytes"] = static_cast<double>(size);
    // The number of characters actually found, which shows whether the full 1,000 were reached.
    state.counters["chars"] = n;
}
BENCHMARK(BM_Export1000CharsPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Export100Pages(benchmark::State& state) {
    const Document& doc = big_document();
    std::size_t size = 0;
    ByteVec last;
    for (auto _ : state) {
        auto bytes = build_pdf_bytes(doc, font_registry());
        if (!bytes) state.SkipWithError(bytes.error().text.c_str());
        else size = bytes->size(), last = std::move(*bytes);
    }
    // Kept for a look with the PDF tools.
    const auto dir = std::filesystem::path(HM_BIN_DIR) / "pdf_export_bench_tmp";
    std::filesystem::create_directories(dir);
    // Written after the loop, so the disk is not timed. The temporary stream closes the file at
    // the end of this statement.
    std::ofstream(dir / "100pages.pdf", std::ios::binary)
        .write(reinterpret_cast<const char*>(last.data()), static_cast<std::streamsize>(last.size()));
    std::size_t images = 0;
    // Counts each stored picture once, however many pages show it, as a figure to set beside the
    // size of the PDF.
    for (const auto& [k, v] : doc.images) images += v->size();
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["image_bytes"] = static_cast<double>(images);
}
BENCHMARK(BM_Export100Pages)->Unit(benchmark::kMillisecond)->Iterations(5);

// Reads four bytes with the highest first, the byte order of font files. The caller must make sure
// that at + 3 lies inside b.
std::uint32_t rd32(const ByteVec& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// Sum of the table lengths of a font program.
std::size_t table_bytes(const ByteVec& font, const char* tag) {
    // The table count is in bytes 4 and 5, and the directory starts at byte 12 with 16 bytes per
    // table: tag, checksum, offset, length. The result is the length of the one table named by
    // tag, or 0 if the font has none. Tags are compared as four characters, so "cvt " needs its
    // space.
    const std::size_t n = static_cast<std::size_t>(font[4] << 8 | font[5]);
    for (std::size_t i = 0; i < n; ++i)
        if (std::string(reinterpret_cast<const char*>(&font[12 + 16 * i]), 4) == tag)
            return rd32(font, 12 + 16 * i + 12);
    return 0;
}

// Our subset of the 100-page document's Japanese face against fontTools', both
// without TrueType instructions.
void BM_SubsetSizeAgainstFontTools(benchmark::State& state) {
    const Document& doc = big_document();
    ExportContext ctx = new_export_context(doc, font_registry());
    // The page content is built only for its effect on ctx, which gathers the glyphs used by each
    // font; the text and resources are thrown away. This has to come before ctx.fonts is read.
    for (const Page& page : doc.pages) {
        std::string out;
        PageResourceUse use;
        (void)build_page_content(ctx, page, out, use);
    }
    const FontEntry* entry = nullptr;
    // Picks the font with the most glyphs in use; on a tie the first one stays.
    for (const auto& [key, e] : ctx.fonts)
        if (!entry || e.used.size() > entry->used.size()) entry = &e;
    if (!entry) {
        state.SkipWithError("no font used");
        return;
    }
    std::vector<std::uint16_t> glyphs;
    for (const auto& u : entry->used) glyphs.push_back(u.glyph);
    ByteVec ours;
    for (auto _ : state) {
        auto r = subset_truetype({entry->face->data->data(), entry->face->data->size()}, entry->face->face_index,
                                 glyphs);
        if (!r) {
            state.SkipWithError(r.error().text.c_str());
            return;
        }
        ours = std::move(*r);
    }
    // glyf data of the used glyphs plus the other tables we must carry.
    std::size_t required = 0;
    // The directory and the padding between tables are not counted, so ours_over_required shows
    // how much the subset adds to the tables themselves.
    for (const char* t : {"glyf", "loca", "head", "hhea", "hmtx", "maxp", "cvt ", "fpgm", "prep"})
        required += table_bytes(ours, t);

    const auto dir = std::filesystem::path(HM_BIN_DIR) / "pdf_export_bench_tmp";
    std::filesystem::create_directories(dir);
    const auto font_path = dir / "face.ttf";
    {
        // The inner block closes the file, so that all of it is on disk before Python opens it.
        std::ofstream f(font_path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(entry->face->data->data()),
                static_cast<std::streamsize>(entry->face->data->size()));
    }
    std::string gids;
    // Makes a list such as 3,17,42, with no comma before the first number.
    for (std::uint16_t g : glyphs) gids += (gids.empty() ? "" : ",") + std::to_string(g);
    auto subset_with_fonttools = [&](const std::string& extra) -> std::size_t {
        const auto out = dir / "fonttools.ttf";
        // Removes the result of an earlier call, so that a failed run cannot be measured by an old
        // file.
        std::filesystem::remove(out);
        const std::string cmd = "/usr/bin/python3 -m fontTools.subset '" + font_path.string() + "' --gids=" + gids +
                                " --notdef-outline --no-hinting " + extra + " --output-file='" + out.string() +
                                "' >/dev/null 2>&1";
        // A result of 0 means that the command failed or left no file.
        if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(out)) return 0;
        return std::filesystem::file_size(out);
    };
    // Measured twice: with fontTools' own choice of tables, and with the listed tables dropped to
    // come closer to what our subset carries.
    const std::size_t ft_default = subset_with_fonttools("");
    const std::size_t ft_same_tables = subset_with_fonttools(
        "--drop-tables+=cmap,OS/2,name,post,GSUB,GPOS,GDEF,BASE,JSTF,vhea,vmtx,VORG,gasp,DSIG,hdmx,LTSH,VDMX,kern,meta");
    state.counters["glyphs"] = static_cast<double>(glyphs.size());
    state.counters["ours_bytes"] = static_cast<double>(ours.size());
    state.counters["required_bytes"] = static_cast<double>(required);
    state.counters["ours_over_required"] = static_cast<double>(ours.size()) / static_cast<double>(required);
    state.counters["fonttools_bytes"] = static_cast<double>(ft_default);
    state.counters["fonttools_same_tables_bytes"] = static_cast<double>(ft_same_tables);
    // If fontTools gave no file the ratio is left out, which also avoids a division by zero; its
    // byte counter then shows 0.
    if (ft_same_tables)
        state.counters["ours_over_fonttools_same_tables"] =
            static_cast<double>(ours.size()) / static_cast<double>(ft_same_tables);
}
BENCHMARK(BM_SubsetSizeAgainstFontTools)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
