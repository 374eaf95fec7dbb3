// Write-over export of a 500-page PDF with one text box per page, against a
// plain qpdf copy of the same file, both as warm loops in this process (the
// object layer's own load and write being the floor of the export). The
// whole-process comparison with the qpdf program is bench/compare/pdf.sh.
#include <benchmark/benchmark.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "pdf_export/pdf_export.h"
#include "pdf_render/pdf_render.h"
#include "platform/files.h"

namespace {

using namespace hm;

namespace fs = std::filesystem;

const bench::WorkDir work_dir("hm_overlay_bench_");

// 500 pages: the four-page corpus file taken 125 times.
const fs::path& big_pdf() {
    static fs::path path = [] {
        fs::path out = work_dir / "in500.pdf";
        std::string cmd = "qpdf --empty --pages";
        for (int i = 0; i < 125; ++i) cmd += " '" HM_CORPUS_DIR "/pdf/fourpages.pdf'";
        cmd += " -- '" + out.string() + "'";
        if (std::system(cmd.c_str()) != 0) std::abort();
        return out;
    }();
    return path;
}

Document overlay_document() {
    auto bytes = read_file(big_pdf());
    if (!bytes) std::abort();
    auto opened = open_pdf_for_overlay(big_pdf(), share_bytes(std::move(*bytes)));
    if (!opened) std::abort();
    Document doc = std::move(*opened);
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        Obj o;
        o.id = allocate_id(doc);
        o.rect = R{40, 40, 300, 60};
        TextBox t;
        t.text = "受付済み No." + std::to_string(i + 1);
        o.kind = t;
        doc.pages[i].objs.push_back(o);
    }
    return doc;
}

void BM_OverlayExport500Pages(benchmark::State& state) {
    Document doc = overlay_document();
    if (doc.pages.size() != 500) {
        state.SkipWithError("the 500-page file did not open");
        return;
    }
    fs::path out = work_dir / "overlay.pdf";
    if (!export_pdf(doc, out, font_registry())) {  // warms the font registry
        state.SkipWithError("export failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(export_pdf(doc, out, font_registry()).ok());
    state.counters["bytes"] = static_cast<double>(fs::file_size(out));
}
BENCHMARK(BM_OverlayExport500Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QpdfCopy500Pages(benchmark::State& state) {
    auto bytes = read_file(big_pdf());
    if (!bytes) {
        state.SkipWithError("no input");
        return;
    }
    std::size_t size = 0;
    for (auto _ : state) {
        QPDF pdf;
        pdf.processMemoryFile("in500.pdf", reinterpret_cast<const char*>(bytes->data()), bytes->size());
        QPDFWriter w(pdf);
        w.setOutputMemory();
        w.write();
        size = w.getBufferSharedPointer()->getSize();
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_QpdfCopy500Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
