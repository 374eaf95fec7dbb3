// Rendering one A4 page at scale 2 through the PDFium binding, against
// poppler's pdftoppm at the same resolution (144 dpi) with the crop box.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "pdf_export/pdf_export.h"
#include "pdf_render/pdf_render.h"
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
        if (!export_pdf(make_template(1), out)) std::abort();
        return out;
    }();
    return path;
}

void BM_RenderA4Scale2(benchmark::State& state) {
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
BENCHMARK(BM_RenderA4Scale2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdftoppmA4At144dpi(benchmark::State& state) {
    std::string cmd = "pdftoppm -r 144 -cropbox -f 1 -l 1 -singlefile '" + a4_pdf().string() +
                      "' '" + (work_dir / "ppm").string() + "'";
    bench::run_command_each_iteration(state, cmd, "pdftoppm failed");
}
BENCHMARK(BM_PdftoppmA4At144dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
