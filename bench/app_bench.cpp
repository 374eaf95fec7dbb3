// The shell: one frame of the panels (everything but the canvas) on the sale
// flyer with an object selected, and the memory the edit history takes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "app/commands.h"
#include "app/frame.h"
#include "app/history.h"
#include "fonts/fonts.h"
#include "support/ui_harness.h"
#include "templates/templates.h"

namespace {

using namespace hm;

void BM_PanelsFrame(benchmark::State& st) {
    AppState state;
    state.document = make_template(1);
    state.selection = {state.document.pages[0].objs[3].id};  // a text box: the fullest panel
    (void)font_registry();  // the start-up scan is over by the time anyone edits
    UiFonts fonts;
    test_support::UiHarness h([&] {
        handle_shortcuts(state);
        const float top = show_ribbon(state, fonts);
        const float bottom = show_status_bar(state, top);
        show_pages_panel(state, fonts, top, bottom);
        show_properties_panel(state, fonts, top, bottom);
    });
    fonts = UiFonts{h.font(), h.font(), 16, 21};
    h.frames(3);  // glyphs baked, windows settled
    for (auto _ : st) h.frame();
}
BENCHMARK(BM_PanelsFrame)->Unit(benchmark::kMicrosecond);

std::size_t heap_in_use() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// Forty recorded steps on a document with 100 MB of pictures: the snapshots
// share the picture bytes, so the whole history costs little beside them.
void BM_HistoryOf40WithPictures(benchmark::State& st) {
    for (auto _ : st) {
        const std::size_t before = heap_in_use();
        AppState state;
        for (int i = 0; i < 10; ++i) state.document.images["img" + std::to_string(i)] = share_bytes(ByteVec(10 << 20, 7));
        state.document.pages[0] = make_template(1).pages[0];
        const std::size_t one = heap_in_use() - before;
        for (int i = 0; i < 40; ++i) insert_shape(state, ShapeKind::Rect);
        const std::size_t with_history = heap_in_use() - before;
        st.counters["document_MB"] = static_cast<double>(one) / 1e6;
        st.counters["with_history_MB"] = static_cast<double>(with_history) / 1e6;
        st.counters["ratio"] = static_cast<double>(with_history) / static_cast<double>(one);
    }
}
BENCHMARK(BM_HistoryOf40WithPictures)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
