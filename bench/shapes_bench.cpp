// Pages of the POP pieces against plain ones of the same count: 200 stars,
// 200 bubbles and 50 outlined, shadowed text boxes, or 400 rectangles and 50
// plain boxes; one headless canvas frame of each, and the export of each.
#include <benchmark/benchmark.h>

#include "canvas/canvas.h"
#include "fonts/fonts.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/print.h"
#include "support/ui_harness.h"

namespace {

using namespace hm;

// 1: both fancy; 2: fancy shapes only; 3: fancy text only.
Document pop_page(int mode) {
    // Mode 0 leaves both flags false and so gives the plain page; mode 1 sets both.
    const bool fancy_text = mode == 1 || mode == 3, fancy_shapes = mode == 1 || mode == 2;
    Document d = new_document();
    auto& objs = d.pages[0].objs;
    for (int i = 0; i < 450; ++i) {
        // The steps scatter the objects without a random source, so each run gets the same page.
        // Object 14 lands at x = 518 % 500 = 18, y = 742; object 15 at x = 55, y = 795 % 780 = 15.
        // No right edge passes 579 and no bottom edge 829.
        const R r{static_cast<float>((i * 37) % 500), static_cast<float>((i * 53) % 780), 80, 50};
        // Indices 400 to 449 become text boxes, so in every mode the 50 boxes follow the 400
        // shapes in the object list.
        if (i >= 400) {
            TextBox t;
            t.text = "激安セール 98円";
            t.font = "BIZ UDPGothic";
            t.size = 14;
            if (fancy_text) {
                t.outline = {TextOutline{3, Rgba{255, 255, 255, 255}}, TextOutline{1.5f, Rgba{220, 0, 0, 255}}};
                t.shadow = TextShadow{};
            }
            objs.push_back(Obj{allocate_id(d), r, t});
            continue;
        }
        Shape s;
        s.fill = Rgba{250, 60, 40, 255};
        s.stroke = Stroke{1.5f, Rgba{0, 0, 0, 255}};
        s.radius = 8;
        if (fancy_shapes) {
            // Even indices give stars and odd ones bubbles, 200 of each.
            s.kind = i % 2 ? ShapeKind::Bubble : ShapeKind::Star;
            s.points = 24;
            s.inner = 0.8f;
        }
        objs.push_back(Obj{allocate_id(d), r, s});
    }
    return d;
}

void BM_FramePop(benchmark::State& state) {
    Document doc = pop_page(static_cast<int>(state.range(0)));
    Selection selection;
    CanvasView view;
    view.load_faces_inline = true;
    (void)font_registry();
    // The lambda holds doc, selection and view by reference and runs on every frame, so they are
    // declared before the harness and outlive it. The registry is requested above because the
    // frame itself only takes it if it is ready.
    test_support::UiHarness h([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        show_canvas(doc, 0, selection, view, font_registry_if_ready());
        ImGui::End();
    });
    if (!h.font()) {
        state.SkipWithError("interface fonts missing");
        return;
    }
    // Five untimed frames first, so that work done only in the opening frames stays out of the
    // figure.
    h.frames(5);
    for (auto _ : state) h.frame();
}
// 1: stars, bubbles and outlined boxes; 2 and 3: only the shapes or only
// the boxes so; 0: rectangles and plain boxes.
BENCHMARK(BM_FramePop)->Arg(1)->Arg(2)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ExportPop(benchmark::State& state) {
    const Document doc = pop_page(static_cast<int>(state.range(0)));
    // Overwritten by each successful export, so the counter is the size of one PDF, not a sum over
    // the iterations.
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = build_pdf_bytes(doc, font_registry());
        if (!bytes) state.SkipWithError(bytes.error().text.c_str());
        else size = bytes->size();
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ExportPop)->Arg(1)->Arg(2)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond);

// 100 rectangles and 50 boxes, filled plain (0), with gradients and
// shadows (1), gradients only (2) or shadows only (3), in the print export;
// 4: no objects, a radial background over the page.
Document band_page(int mode) {
    // The background case returns early with an empty object list, so what it costs comes from the
    // page alone.
    if (mode == 4) {
        Document d = new_document();
        const Gradient g{GradientKind::Radial, 0, {{0, Rgba{255, 255, 255, 255}}, {0.6f, Rgba{255, 220, 0, 255}}, {1, Rgba{250, 60, 40, 255}}}};
        // The plain colour stored beside the gradient is its first stop, white here.
        d.pages[0].bg = BgColor{g.stops[0].color, g};
        return d;
    }
    const bool shaded = mode == 1 || mode == 2, shadowed = mode == 1 || mode == 3;
    Document d = new_document();
    for (int i = 0; i < 150; ++i) {
        const R r{static_cast<float>((i * 37) % 500), static_cast<float>((i * 53) % 780), 80, 50};
        const Rgba a{250, 60, 40, 255}, b{255, 220, 0, 255};
        // Built for every object but attached only when shaded. It runs from a to b at the middle
        // and back to a; odd indices are linear, even ones radial.
        const Gradient g{i % 2 ? GradientKind::Linear : GradientKind::Radial, 30, {{0, a}, {0.5f, b}, {1, a}}};
        if (i >= 100) {
            TextBox t;
            t.text = "激安セール 98円";
            t.font = "BIZ UDPGothic";
            t.fill = a;
            // The plain fill stays set under the gradient, so the modes differ only in what is
            // added.
            if (shaded) t.gradient = g;
            if (shadowed) t.shadow = TextShadow{};
            d.pages[0].objs.push_back(Obj{allocate_id(d), r, t});
            continue;
        }
        Shape s;
        s.fill = a;
        if (shaded) s.gradient = g;
        if (shadowed) s.shadow = TextShadow{};
        d.pages[0].objs.push_back(Obj{allocate_id(d), r, s});
    }
    return d;
}

void BM_PrintExportGradients(benchmark::State& state) {
    const Document doc = band_page(static_cast<int>(state.range(0)));
    PrintOptions options;
    // A constant time keeps the export's input the same from run to run.
    options.time = 1790000000;
    for (auto _ : state) {
        auto bytes = build_print_pdf_bytes(doc, font_registry(), options);
        if (!bytes) state.SkipWithError(bytes.error().text.c_str());
    }
}
BENCHMARK(BM_PrintExportGradients)->Arg(1)->Arg(2)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond);

// The same pages in a headless canvas frame: each gradient is cut into
// coloured triangles every frame.
void BM_FrameGradients(benchmark::State& state) {
    Document doc = band_page(static_cast<int>(state.range(0)));
    Selection selection;
    CanvasView view;
    view.load_faces_inline = true;
    (void)font_registry();
    test_support::UiHarness h([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        show_canvas(doc, 0, selection, view, font_registry_if_ready());
        ImGui::End();
    });
    if (!h.font()) {
        state.SkipWithError("interface fonts missing");
        return;
    }
    h.frames(5);
    for (auto _ : state) h.frame();
    state.counters["zoom"] = view.zoom;
    // Read after the last timed frame. The draw data is null until a frame has been rendered,
    // hence the check; the total covers everything in that frame, not the gradients alone.
    state.counters["vertices"] = ImGui::GetDrawData() ? ImGui::GetDrawData()->TotalVtxCount : 0;
}
// Mode 2 against 0 shows the cost of gradients on objects, and 4 that of one page-wide gradient;
// the shadow modes 1 and 3 are left to the print export.
BENCHMARK(BM_FrameGradients)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
