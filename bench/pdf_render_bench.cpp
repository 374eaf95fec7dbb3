// Rendering one A4 page (the sale flyer) at scale 2 through the PDFium binding.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "pdf_export/pdf_export.h"
#include "pdf_render/pdf_render.h"
#include "picture/picture.h"
#include "platform/files.h"
#include "templates/templates.h"

namespace {

using namespace hm;

namespace fs = std::filesystem;

const bench::WorkDir work_dir("hm_render_bench_");

// A busy A4 page: the sale-flyer template exported as a PDF.
const fs::path& a4_pdf() {
    static fs::path path = [] {
        fs::path out = work_dir / "a4.pdf";
        if (!export_pdf(make_template(1), out, font_registry())) std::abort();
        return out;
    }();
    return path;
}

// Warm loops only, ours against ours: opening the PDF for every page, opening
// it once, and the render command's work (three-byte pixels to a PNG). The
// whole-process comparison with pdftoppm is bench/compare/pdf.sh.
void BM_RenderA4Scale2OpenEachTime(benchmark::State& state) {
    auto bytes = read_file(a4_pdf());
    if (!bytes) {
        state.SkipWithError("no input");
        return;
    }
    auto first = render_pdf_page(*bytes, 0, 2.0f);  // binds the library
    if (!first) {
        state.SkipWithError(first.error().text.c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(render_pdf_page(*bytes, 0, 2.0f).ok());
    state.counters["width"] = first->width;
    state.counters["height"] = first->height;
}
BENCHMARK(BM_RenderA4Scale2OpenEachTime)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderA4Scale2OpenOnce(benchmark::State& state) {
    auto bytes = read_file(a4_pdf());
    auto doc = bytes ? open_pdf_for_render(share_bytes(std::move(*bytes))) : make_error(ErrorKind::NotFound, "no input");
    if (!doc) {
        state.SkipWithError(doc.error().text.c_str());
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(render_pdf_page(**doc, 0, 2.0f).ok());
}
BENCHMARK(BM_RenderA4Scale2OpenOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderA4Scale2ToPng(benchmark::State& state) {
    auto bytes = read_file(a4_pdf());
    auto doc = bytes ? open_pdf_for_render(share_bytes(std::move(*bytes))) : make_error(ErrorKind::NotFound, "no input");
    if (!doc) {
        state.SkipWithError(doc.error().text.c_str());
        return;
    }
    std::size_t size = 0;
    for (auto _ : state) {
        auto img = render_pdf_page_bgr(**doc, 0, 2.0f);
        if (!img) {
            state.SkipWithError(img.error().text.c_str());
            return;
        }
        auto png = encode_png_rgb(img->bgr.data(), img->width, img->height, img->stride, PixelOrder::Bgr);
        size = png ? png->size() : 0;
    }
    state.counters["png_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_RenderA4Scale2ToPng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
