// Publisher import timings: the direct extraction and the editable import
// per corpus file, and the LibreOffice conversion with a fresh profile per
// conversion (what the importer does) against one warm profile reused
// between conversions. bench/pub_editable_vs_libreoffice.sh compares whole
// processes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process.h"
#include "platform/temp_dir.h"
#include "pub_import/pub_import.h"
#include "pub_import/pub_import_detail.h"
#include "pub_import/reader/reader.h"

namespace fs = std::filesystem;

namespace {

const fs::path PUB = fs::path(HM_CORPUS_DIR) / "pub";
const fs::path SOFFICE = "/usr/lib/libreoffice/program/soffice";
const char* const FILES[] = {"Sample.pub", "Sample98.pub", "SampleBrochure.pub", "REG-TST2-pub2010.pub", "langs.pub"};

void BM_DirectExtraction(benchmark::State& state) {
    fs::path pub = PUB / FILES[state.range(0)];
    state.SetLabel(FILES[state.range(0)]);
    for (auto _ : state) {
        auto r = hm::read_publisher_direct(pub);
        if (!r) state.SkipWithError("extraction failed");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_DirectExtraction)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Warm, in this process: the font registry and the font configuration are
// loaded by the first iteration. The programs run it in the reader process,
// whole (bench/pub_editable_vs_libreoffice.sh times that).
void BM_EditableImport(benchmark::State& state) {
    fs::path pub = PUB / FILES[state.range(0)];
    state.SetLabel(FILES[state.range(0)]);
    for (auto _ : state) {
        auto r = hm::read_publisher_editable(pub);
        if (!r) state.SkipWithError("editable import failed");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_EditableImport)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The importer's path: new private folder, new profile, convert, read, remove.
void BM_ConvertFreshProfile(benchmark::State& state) {
    fs::path pub = PUB / FILES[state.range(0)];
    state.SetLabel(FILES[state.range(0)]);
    for (auto _ : state) {
        auto r = hm::pub_detail::convert_with(SOFFICE, pub);
        if (!r) state.SkipWithError("conversion failed");
    }
}
BENCHMARK(BM_ConvertFreshProfile)->Arg(0)->Arg(3)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

// The same conversion on one profile that was created beforehand.
void BM_ConvertWarmProfile(benchmark::State& state) {
    fs::path pub = PUB / FILES[state.range(0)];
    state.SetLabel(FILES[state.range(0)]);
    auto dir = hm::make_private_temp_dir("hmly_bench_");
    if (!dir) {
        state.SkipWithError("no temp folder");
        return;
    }
    std::vector<std::string> args{"-env:UserInstallation=" + hm::pub_detail::file_url(*dir / "profile"),
                                  "--headless", "--convert-to", "pdf", "--outdir", (*dir / "out").string(), pub.string()};
    (void)hm::run_process(SOFFICE, args);  // creates the profile
    for (auto _ : state) {
        auto code = hm::run_process(SOFFICE, args);
        if (!code || *code != 0) state.SkipWithError("conversion failed");
    }
    hm::remove_tree(*dir);
}
BENCHMARK(BM_ConvertWarmProfile)->Arg(0)->Arg(3)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
