// Costs of the document's JSON form, the package file and document copies.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <cstring>
#include <random>

#include "bench_support.h"
#include "model/json.h"
#include "model/package.h"
#include "platform/files.h"
#include "templates/templates.h"

using namespace hm;
namespace fs = std::filesystem;

namespace {

// The sale flyer's objects on each of `count` pages, with fresh ids.
Document sale_pages(int count) {
    Document sale = make_template(1);
    Document d = new_document();
    // A new document already has a page, which would otherwise come before the `count` copies.
    d.pages.clear();
    for (int p = 0; p < count; ++p) {
        Page page = sale.pages[0];
        // Every page copies the same flyer page, so the ids come from `d`, not from `sale`;
        // otherwise each page would repeat them.
        for (Obj& o : page.objs) o.id = allocate_id(d);
        d.pages.push_back(std::move(page));
    }
    return d;
}

// Pictures of the given total size. Random bytes, like the compressed data of
// real JPEG and PNG files, which deflate cannot shrink.
Document with_images(std::size_t total_mb, std::size_t count) {
    Document d = make_template(1);
    // The fixed seed gives the same bytes on every run, so timings and file sizes can be compared.
    std::mt19937_64 rng(7);
    // `count` must not be zero. 50 MB in 5 pictures gives 10,485,760 bytes each, as does 100 MB in
    // 10.
    std::size_t each = total_mb * 1024 * 1024 / count;
    for (std::size_t i = 0; i < count; ++i) {
        ByteVec bytes(each);
        // Fills whole 8-byte words only; a size that is not a multiple of 8 would keep its last
        // bytes as allocated.
        for (std::size_t k = 0; k + 8 <= each; k += 8) {
            std::uint64_t v = rng();
            std::memcpy(bytes.data() + k, &v, 8);
        }
        std::string key = add_image(d, std::move(bytes));
        d.pages[0].objs.push_back(Obj{allocate_id(d), {0, 0, 100, 100}, Picture{key, 1.0f}, LockState::Free});
    }
    return d;
}

// The benchmarks share this folder, so each saves under a file name of its own.
const bench::WorkDir work_dir("hm_bench_");

void BM_JsonWrite100Pages(benchmark::State& state) {
    Document d = sale_pages(100);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto json = write_document_json(d);
        bytes = json.value().size();
        benchmark::DoNotOptimize(json);
    }
    state.counters["json_bytes"] = static_cast<double>(bytes);
    // Bytes of one write times the iterations: the library turns this total into a throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_JsonWrite100Pages)->Unit(benchmark::kMillisecond);

void BM_JsonRead100Pages(benchmark::State& state) {
    std::string json = write_document_json(sale_pages(100)).value();
    for (auto _ : state) {
        auto doc = read_document_json(json);
        if (!doc) state.SkipWithError(doc.error().text.c_str());
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_JsonRead100Pages)->Unit(benchmark::kMillisecond);

// Saves `doc` once, then loads it once per iteration.
void load_each_iteration(benchmark::State& state, const Document& doc, const std::string& name) {
    // The caller has built `doc` by now, so neither that nor the save below is timed.
    fs::path p = work_dir / name;
    if (!save_package(doc, p)) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        auto loaded = load_package(p);
        if (!loaded) state.SkipWithError(loaded.error().text.c_str());
        benchmark::DoNotOptimize(loaded);
    }
    fs::remove(p);
}

// In-process counterpart of the whole-process open in bench/compare/model.sh.
void BM_PackageLoad1000Pages(benchmark::State& state) { load_each_iteration(state, sale_pages(1000), "pages.hmly"); }
BENCHMARK(BM_PackageLoad1000Pages)->Unit(benchmark::kMillisecond);

void BM_PackageSave50MB(benchmark::State& state) {
    Document d = with_images(50, 5);
    fs::path p = work_dir / "save.hmly";
    for (auto _ : state) {
        // Every iteration writes the same path, so from the second one on the file already exists.
        Status st = save_package(d, p);
        if (!st) state.SkipWithError(st.error().text.c_str());
    }
    // Must come before the remove. The unit is 1024 × 1024 bytes, as in with_images.
    state.counters["file_MB"] = static_cast<double>(fs::file_size(p)) / (1024.0 * 1024.0);
    fs::remove(p);
}
// With a fixed count the library makes no trial runs, each of which would build the 50 MB document
// again.
BENCHMARK(BM_PackageSave50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PackageLoad50MB(benchmark::State& state) { load_each_iteration(state, with_images(50, 5), "load.hmly"); }
BENCHMARK(BM_PackageLoad50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// The file-reading share of a load.
void BM_ReadFile50MB(benchmark::State& state) {
    fs::path p = work_dir / "read.hmly";
    // The same document as in BM_PackageLoad50MB, so the difference between the two times is
    // roughly the cost of unpacking and parsing.
    if (!save_package(with_images(50, 5), p)) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        auto bytes = read_file(p);
        benchmark::DoNotOptimize(bytes);
    }
    fs::remove(p);
}
BENCHMARK(BM_ReadFile50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Copy(benchmark::State& state) {
    // 0 copies the plain flyer, 1 the flyer with ten added pictures; comparing the two shows what
    // picture bytes add to a copy.
    Document d = state.range(0) ? with_images(100, 10) : make_template(1);
    for (auto _ : state) {
        // The copy dies at the end of each iteration, so its destruction is timed too.
        Document c = copy(d);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_Copy)->Arg(0)->Arg(1)->ArgNames({"images100MB"})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
