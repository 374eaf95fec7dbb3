// The shell: one frame of the panels (everything but the canvas) on the sale
// flyer with an object selected, and the memory the edit history takes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/commands.h"
#include "app/font_list.h"
#include "app/frame.h"
#include "app/history.h"
#include "app/text_editing.h"
#include "app/thumbnails.h"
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

// Forty drag gestures, each one step (the snapshot taken when the press
// began, recorded at the release), on a document with 100 MB of pictures:
// the history must stay under 1.1 times one document.
void BM_HistoryOf40DragsWithPictures(benchmark::State& st) {
    for (auto _ : st) {
        const std::size_t before = heap_in_use();
        AppState state;
        for (int i = 0; i < 10; ++i) state.document.images["img" + std::to_string(i)] = share_bytes(ByteVec(10 << 20, 7));
        state.document.pages[0] = make_template(1).pages[0];
        const std::size_t one = heap_in_use() - before;
        for (int i = 0; i < 40; ++i) {
            begin_edit(state);
            for (int frame = 0; frame < 10; ++frame) state.document.pages[0].objs[0].rect.x += 1;
            end_edit(state);
        }
        const std::size_t with_history = heap_in_use() - before;
        st.counters["steps"] = static_cast<double>(state.undo_stack.size());
        st.counters["document_MB"] = static_cast<double>(one) / 1e6;
        st.counters["with_history_MB"] = static_cast<double>(with_history) / 1e6;
        st.counters["ratio"] = static_cast<double>(with_history) / static_cast<double>(one);
    }
}
BENCHMARK(BM_HistoryOf40DragsWithPictures)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole window's frame (panels and canvas) with 300 objects of a page
// selected at once: the outlines, the bounds' handles and the panel's
// arrangement.
void frame_with_300_selected(benchmark::State& st, float turn) {
    AppState state;
    Page& page = state.document.pages[0];
    for (int i = 0; i < 300; ++i) {
        Obj o;
        o.id = allocate_id(state.document);
        o.rect = R{static_cast<float>(i % 20) * 28.0f, static_cast<float>(i / 20) * 50.0f, 25, 40};
        if (i % 3 == 0) {
            TextBox t;
            t.text = "セール " + std::to_string(i);
            t.size = 9;
            o.kind = t;
        } else if (i % 3 == 1) {
            Shape sh;
            sh.fill = Rgba{200, 80, 40, 255};
            o.kind = sh;
        } else {
            o.kind = Line{LineDir::Down, Stroke{1, Rgba{0, 0, 0, 255}}};
        }
        o.rotation = turn;
        page.objs.push_back(std::move(o));
    }
    select_all(state);
    (void)font_registry();
    UiFonts fonts;
    test_support::UiHarness h([&] { update_frame(state, fonts); });
    fonts = UiFonts{h.font(), h.font(), 16, 21};
    h.frames(4);  // glyphs baked, windows settled, the page fitted
    for (auto _ : st) h.frame();
    st.counters["selected"] = static_cast<double>(state.selection.size());
}

void BM_FrameWith300Selected(benchmark::State& st) { frame_with_300_selected(st, 0); }
BENCHMARK(BM_FrameWith300Selected)->Unit(benchmark::kMicrosecond);

// The same with every object turned by 30°: each outline turned with it.
void BM_FrameWith300TurnedSelected(benchmark::State& st) { frame_with_300_selected(st, 30); }
BENCHMARK(BM_FrameWith300TurnedSelected)->Unit(benchmark::kMicrosecond);

// The whole window's frame on the sale flyer while its headline is edited on
// the canvas: every frame types a character (range 1), or shows a
// composition at the caret (range 2); range 0 is the same frame with the box
// only selected.
void BM_FrameEditingOnCanvas(benchmark::State& st) {
    AppState state;
    state.document = make_template(1);
    Obj& headline = state.document.pages[0].objs[2];  // 秋の大感謝プレミアムセール
    const std::string text = std::get<TextBox>(headline.kind).text;
    state.selection = {headline.id};
    (void)font_registry();
    UiFonts fonts;
    test_support::UiHarness h([&] { update_frame(state, fonts); });
    fonts = UiFonts{h.font(), h.font(), 16, 21};
    h.frames(4);
    if (st.range(0) > 0) start_text_edit(state, headline.id, 9);
    if (st.range(0) == 2) composition_edit(state.ime.composition, "とうきょうとっきょきょかきょく", 5, 4);
    h.frames(2);
    int typed = 0;
    for (auto _ : st) {
        if (st.range(0) == 1) h.io().AddInputCharactersUTF8("秋");
        h.frame();
        // The line stays about as long as the headline's.
        if (st.range(0) == 1 && ++typed == 8) {
            st.PauseTiming();
            std::get<TextBox>(state.document.pages[0].objs[2].kind).text = text;
            state.canvas.edit.caret = state.canvas.edit.anchor = 9;
            typed = 0;
            st.ResumeTiming();
        }
    }
    st.counters["editing"] = editing(state.canvas.edit) ? 1 : 0;
}
BENCHMARK(BM_FrameEditingOnCanvas)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

// Whole frames while the thumbnails' worker draws: the pages panel of a
// 200-page flyer scrolled through from the first page to the last (every
// page's picture drawn), or the template gallery opened with every template.
// The slowest frame must stay under 16 ms: no frame waits for a drawing.
void frames_while_drawing(benchmark::State& st, bool gallery) {
    for (auto _ : st) {
        AppState state;
        state.run_tasks_inline = true;
        state.document = make_template(1);
        if (!gallery) state.document.pages.assign(200, state.document.pages[0]);
        (void)font_registry();
        UiFonts fonts;
        test_support::UiHarness h([&] { update_frame(state, fonts); });
        fonts = UiFonts{h.font(), h.font(), 16, 21};
        h.frames(3);
        if (gallery) state.show_template_picker = true;
        const std::size_t wanted = gallery ? TEMPLATE_COUNT : 200;
        double slowest = 0, total = 0;
        int frames = 0;
        const auto began = std::chrono::steady_clock::now();
        while (!(state.thumbnails && state.thumbnails->drawn() >= wanted && !state.thumbnails->busy()) &&
               std::chrono::steady_clock::now() - began < std::chrono::seconds(120)) {
            // One page further each frame, so the list keeps moving down.
            if (!gallery && state.current_page + 1 < state.document.pages.size() && frames % 2 == 0)
                choose_page(state, state.current_page + 1);
            const auto t0 = std::chrono::steady_clock::now();
            h.frame();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            slowest = std::max(slowest, ms);
            total += ms;
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        st.counters["drawn"] = static_cast<double>(state.thumbnails ? state.thumbnails->drawn() : 0);
        st.counters["frames"] = frames;
        st.counters["slowest_ms"] = slowest;
        st.counters["mean_ms"] = frames ? total / frames : 0;
    }
}
void BM_FramesWhile200PageThumbnailsDraw(benchmark::State& st) { frames_while_drawing(st, false); }
void BM_FramesWhileTheGalleryDraws(benchmark::State& st) { frames_while_drawing(st, true); }
BENCHMARK(BM_FramesWhile200PageThumbnailsDraw)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FramesWhileTheGalleryDraws)->Unit(benchmark::kMillisecond)->Iterations(1);
// The font list open while its names' previews load on the worker: one
// frame per iteration, the previews dropped and loaded again each time all
// shown rows have theirs. The worst frame is the figure (at most 16 ms).
void BM_FontListFrameWhilePreviewsLoad(benchmark::State& st) {
    const FontRegistry& reg = font_registry();
    const Document doc = make_template(1);
    std::string font = "BIZ UDPGothic", query;
    FontPreviews previews;
    ImVec2 combo_at;
    test_support::UiHarness h([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 700));
        ImGui::Begin("fonts");
        font_list_combo(&reg, doc, font, query, &previews);
        if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) combo_at = ImGui::GetItemRectMin();
        ImGui::End();
    });
    h.frames(2);
    h.click_at(ImVec2(combo_at.x + 100, combo_at.y + ImGui::GetFrameHeight() * 0.5f));
    double worst_us = 0;
    int rounds = 0, quiet = 0;
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        h.frame();
        worst_us = std::max(worst_us, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        quiet = previews.job ? 0 : quiet + 1;
        if (quiet > 2 && !previews.ready.empty()) {
            st.PauseTiming();
            previews.ready.clear();
            ++rounds;
            st.ResumeTiming();
        }
    }
    st.counters["worst_frame_us"] = worst_us;
    st.counters["loads"] = rounds;
    st.counters["preview_bytes"] = static_cast<double>(font_preview_bytes(previews));
}
BENCHMARK(BM_FontListFrameWhilePreviewsLoad)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

BENCHMARK_MAIN();
