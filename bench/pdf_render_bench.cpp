// Rendering one A4 page at scale 2 through the PDFium binding, against
// poppler's pdftoppm at the same resolution (144 dpi) with the crop box.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "pdf_export/pdf_export.h"
#include "pdf_render/pdf_render.h"
#include "platform/files.h"
#include "templates/templates.h"

namespace {

using namespace hm;

// CPU seconds (user + system) of finished child processes so far: the tool's
// own work, apart from the wall time a busy machine adds.
double children_cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}
namespace fs = std::filesystem;

fs::path work_dir() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("hm_render_bench_" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A busy A4 page: the sale-flyer template exported as a PDF.
const fs::path& a4_pdf() {
    static fs::path path = [] {
        fs::path out = work_dir() / "a4.pdf";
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
                      "' '" + (work_dir() / "ppm").string() + "'";
    const double cpu_before = children_cpu_seconds();
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("pdftoppm failed");
    state.counters["child_cpu_ms"] = benchmark::Counter(
        (children_cpu_seconds() - cpu_before) * 1000.0 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PdftoppmA4At144dpi)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(work_dir(), ec);
    return 0;
}
