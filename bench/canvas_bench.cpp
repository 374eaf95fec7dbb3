// One canvas frame, headless (ImGui's whole frame with the canvas in it, the
// renderer's texture work played as the harness does): the sale flyer, a
// page of 300 objects with 100 text boxes, each with a selection; and the
// longest frame while wheel-zooming a page of a 30-page write-over PDF from
// 0.5 to 3, whose renders run on the worker; frames of a drag on a page of
// 1,000 and 10,000 objects, and the hit test there; the first two again
// with the CMYK preview on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "canvas/canvas.h"
#include "canvas/geometry.h"
#include "canvas/textures.h"
#include "color/color.h"
#include "pdf_export/icc_profiles.h"
#include "fonts/fonts.h"
#include "pdf_render/pdf_render.h"
#include "platform/files.h"
#include "support/ui_harness.h"
#include "templates/templates.h"

namespace {

using hm::test_support::UiHarness;

struct Scene {
    hm::Document doc;
    hm::Selection selection;
    hm::CanvasView view;
    int changes = 0;  // frames in which an object moved or changed size

    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        changes += hm::show_canvas(doc, 0, selection, view, hm::font_registry_if_ready()) ? 1 : 0;
        ImGui::End();
    }
};

// 300 objects on A4: 100 text boxes of mixed text, 100 shapes, 50 lines, 50
// pictures of 4 stored images; the last text box selected.
hm::Document busy_page(hm::Selection& selection) {
    hm::Document d = hm::new_document();
    std::string keys[4];
    for (int i = 0; i < 4; ++i) {
        // Small 32-bit BMPs; their textures are made before the timing starts.
        const int w = 64 + i * 16, h = 48;
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, static_cast<std::uint8_t>(60 * i));
        for (std::size_t k = 3; k < px.size(); k += 4) px[k] = 255;
        std::vector<std::uint8_t> bmp(54 + px.size());
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int b = 0; b < 4; ++b) bmp[at + b] = static_cast<std::uint8_t>(v >> (8 * b));
        };
        bmp[0] = 'B';
        bmp[1] = 'M';
        put32(2, static_cast<std::uint32_t>(bmp.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, static_cast<std::uint32_t>(w));
        put32(22, static_cast<std::uint32_t>(h));
        bmp[26] = 1;
        bmp[28] = 32;
        put32(34, static_cast<std::uint32_t>(px.size()));
        std::copy(px.begin(), px.end(), bmp.begin() + 54);
        keys[i] = hm::add_image(d, std::move(bmp));
    }
    const char* texts[] = {"秋の大感謝セール 最大50%OFF", "Hanamori Layout で簡単チラシ作成", "特価 ¥14,800（税込）",
                           "営業時間 10:00〜20:00\n年中無休", "新商品のご案内。ほろ苦く甘い秋限定の味わいをお楽しみください。"};
    auto& objs = d.pages[0].objs;
    for (int i = 0; i < 300; ++i) {
        const float x = static_cast<float>((i * 37) % 500), y = static_cast<float>((i * 53) % 780);
        const hm::R r{x, y, 90, 40};
        const std::uint64_t id = hm::allocate_id(d);
        if (i % 3 == 0) {
            hm::TextBox box;
            box.text = texts[i % 5];
            box.size = 8.0f + static_cast<float>(i % 4) * 3.0f;
            box.weight = i % 2 ? hm::FontWeight::Bold : hm::FontWeight::Regular;
            if (i % 6 == 0) box.fill = hm::Rgba{255, 250, 230, 255};
            objs.push_back(hm::Obj{id, r, box});
        } else if (i % 3 == 1) {
            hm::Shape s;
            s.kind = static_cast<hm::ShapeKind>(i % 3);
            s.fill = hm::Rgba{static_cast<std::uint8_t>(i), 120, 200, 200};
            s.stroke = hm::Stroke{1.5f, hm::Rgba{0, 0, 0, 255}};
            s.radius = 6;
            objs.push_back(hm::Obj{id, r, s});
        } else if (i % 6 == 2) {
            hm::Line l;
            l.dir = i % 4 ? hm::LineDir::Up : hm::LineDir::Down;
            l.stroke = hm::Stroke{2.0f, hm::Rgba{200, 30, 30, 255}};
            objs.push_back(hm::Obj{id, r, l});
        } else {
            objs.push_back(hm::Obj{id, r, hm::Picture{keys[i % 4], 0.8f}});
        }
    }
    selection = {objs[297].id};
    return d;
}

void frame_bench(benchmark::State& state, Scene& scene) {
    (void)hm::font_registry();
    UiHarness h([&] { scene.draw(); });
    if (!h.font()) {
        state.SkipWithError("interface fonts missing");
        return;
    }
    h.frames(5);  // faces into the atlas, pictures into textures
    for (auto _ : state) h.frame();
}

void BM_FrameSaleFlyer(benchmark::State& state) {
    Scene scene;
    scene.doc = hm::make_template(1);
    scene.selection = {scene.doc.pages[0].objs.at(2).id};
    frame_bench(state, scene);
}
BENCHMARK(BM_FrameSaleFlyer)->Unit(benchmark::kMillisecond);

void BM_Frame300Objects(benchmark::State& state) {
    Scene scene;
    scene.doc = busy_page(scene.selection);
    frame_bench(state, scene);
}
BENCHMARK(BM_Frame300Objects)->Unit(benchmark::kMillisecond);

// The same two with the CMYK preview on: its proof made before the timing
// (as the toggle makes it), the pictures' proofed textures in the first
// frames; what is left per frame is the vertex colours.
void preview_bench(benchmark::State& state, Scene& scene) {
    auto proof = hm::make_soft_proof(hm::cmyk_output_profile());
    if (!proof) {
        state.SkipWithError("no proof");
        return;
    }
    scene.view.cmyk_preview = *proof;
    frame_bench(state, scene);
}

void BM_FrameSaleFlyerCmykPreview(benchmark::State& state) {
    Scene scene;
    scene.doc = hm::make_template(1);
    scene.selection = {scene.doc.pages[0].objs.at(2).id};
    preview_bench(state, scene);
}
BENCHMARK(BM_FrameSaleFlyerCmykPreview)->Unit(benchmark::kMillisecond);

void BM_Frame300ObjectsCmykPreview(benchmark::State& state) {
    Scene scene;
    scene.doc = busy_page(scene.selection);
    preview_bench(state, scene);
}
BENCHMARK(BM_Frame300ObjectsCmykPreview)->Unit(benchmark::kMillisecond);

// Making the proof, as the toggle does the first time.
void BM_MakeSoftProof(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(hm::make_soft_proof(hm::cmyk_output_profile()));
}
BENCHMARK(BM_MakeSoftProof)->Unit(benchmark::kMillisecond);

// The sale flyer's frame without rulers or guides (arg 0), with the
// rulers and 20 ruler guides across the page, half each way (arg 1), and
// with the rulers alone (arg 2); the scrollbars in all.
void BM_FrameRulersAndGuides(benchmark::State& state) {
    Scene scene;
    scene.doc = hm::make_template(1);
    scene.selection = {scene.doc.pages[0].objs.at(2).id};
    scene.view.rulers = state.range(0) != 0;
    if (state.range(0) == 1) {
        hm::Page& page = scene.doc.pages[0];
        for (int i = 0; i < 20; ++i)
            page.guides.push_back(hm::PageGuide{i % 2 == 0, (i % 2 ? page.h : page.w) * static_cast<float>(i + 1) / 22});
    }
    frame_bench(state, scene);
}
BENCHMARK(BM_FrameRulersAndGuides)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The same page with every object turned (by 15° steps) and all of them
// selected: each drawn, outlined and its handles placed in its own frame.
void BM_Frame300TurnedSelected(benchmark::State& state) {
    Scene scene;
    scene.doc = busy_page(scene.selection);
    scene.selection.clear();
    int i = 0;
    for (hm::Obj& o : scene.doc.pages[0].objs) {
        o.rotation = static_cast<float>((++i * 15) % 360);
        scene.selection.push_back(o.id);
    }
    frame_bench(state, scene);
}
BENCHMARK(BM_Frame300TurnedSelected)->Unit(benchmark::kMillisecond);

// A crowded page: `n` objects on A4 in rows, overlapping their
// neighbours, of the same mix as busy_page (a third text boxes, a third
// shapes, lines and pictures), every seventh turned.
hm::Document crowded_page(int n) {
    hm::Selection unused;
    hm::Document d = busy_page(unused);
    std::vector<hm::Obj> kinds = std::move(d.pages[0].objs);
    auto& objs = d.pages[0].objs;
    objs.clear();
    const int columns = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(n))));
    const int rows = (n + columns - 1) / columns;
    const float step_x = 560.0f / static_cast<float>(columns), step_y = 800.0f / static_cast<float>(rows);
    for (int i = 0; i < n; ++i) {
        hm::Obj o = kinds[static_cast<std::size_t>(i) % kinds.size()];
        o.id = hm::allocate_id(d);
        o.rect = hm::R{16 + static_cast<float>(i % columns) * step_x, 20 + static_cast<float>(i / columns) * step_y,
                       step_x * 2.5f, step_y * 1.5f};
        if (auto* box = std::get_if<hm::TextBox>(&o.kind)) box->size = std::max(3.0f, step_y * 0.8f);
        o.rotation = i % 7 == 3 ? 15.0f : 0.0f;
        objs.push_back(std::move(o));
    }
    return d;
}

// Frames of a drag: one object of a crowded page (arg 0: how many objects)
// moved a few points each frame, as the pointer drags it, with the page
// fitted to the window (arg 1 = 0) or zoomed to 400 % about the dragged
// object (arg 1 = 1). Snapping to the grid is off; guides still snap.
void BM_FrameDragging(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool zoomed = state.range(1) != 0;
    (void)hm::font_registry();
    Scene scene;
    scene.doc = crowded_page(n);
    scene.view.snap_to_grid = false;
    const hm::Page& page = scene.doc.pages[0];
    // An unturned object near the middle of the page.
    std::size_t k = static_cast<std::size_t>(n / 2);
    while (page.objs[k].rotation != 0.0f) ++k;
    const hm::R r0 = page.objs[k].rect;
    const hm::Vec2 at{r0.x + r0.w / 2, r0.y + r0.h / 2};
    UiHarness h([&] { scene.draw(); });
    if (!h.font()) {
        state.SkipWithError("interface fonts missing");
        return;
    }
    scene.view.fit = hm::FitRequest::Page;
    h.frames(3);
    if (zoomed) {
        scene.view.zoom = 4.0f;
        scene.view.pan = hm::Vec2{(page.w / 2 - at.x) * 4.0f, (page.h / 2 - at.y) * 4.0f};
    }
    h.frames(5);  // faces into the atlas, pictures into textures
    const ImVec2 centre(h.io().DisplaySize.x / 2, h.io().DisplaySize.y / 2);
    const hm::PageMapping map{hm::Vec2{centre.x, centre.y}, scene.view.pan, hm::Vec2{page.w, page.h}, scene.view.zoom};
    const hm::Vec2 p = map.to_screen(at);
    h.io().AddMousePosEvent(p.x, p.y);
    h.frame();
    h.io().AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    h.frame();
    float dx = 0;
    int i = 0;
    for (int j = 0; j < 4; ++j) {
        dx += 4;
        h.io().AddMousePosEvent(p.x + dx, p.y);
        h.frame();
    }
    if (!std::holds_alternative<hm::gesture::Move>(scene.view.gesture)) {
        state.SkipWithError("the drag did not start");
        return;
    }
    const int changes_before = scene.changes;
    for (auto _ : state) {
        // Back and forth over 60 points, 3 at a time.
        dx += (i++ / 20) % 2 ? -3.0f : 3.0f;
        h.io().AddMousePosEvent(p.x + dx, p.y + dx * 0.5f);
        h.frame();
    }
    if (scene.changes - changes_before < state.iterations() / 2) state.SkipWithError("the object hardly moved");
    state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(BM_FrameDragging)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

// What the pointer costs on that page: the topmost object under each of a
// row of points across it (as a press or a hover asks).
void BM_HitTest10000(benchmark::State& state) {
    const hm::Document doc = crowded_page(10000);
    const hm::Page& page = doc.pages[0];
    const hm::PageMapping map{hm::Vec2{640, 400}, hm::Vec2{}, hm::Vec2{page.w, page.h}, 0.9f};
    int i = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const hm::Vec2 p{370.0f + static_cast<float>(i % 540), 40.0f + static_cast<float>((i * 7) % 720)};
        ++i;
        found += hm::hit_test(page, map, p).has_value();
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_HitTest10000)->Unit(benchmark::kMicrosecond);

// A text box switched to a family not loaded yet, with a character no
// loaded face has (its fallback is searched for), as when a user picks
// another font: arg 1 loads and copies the face into the atlas inside the
// frames, arg 0 leaves the loading and the copy to the worker as the window
// does. Times the frame of the switch; `longest_after_ms` is the longest of
// the frames after it until the box shows in its face. Each iteration starts
// from a registry of its own with only the default family in the atlas.
void BM_FrameSwitchingToAnUnloadedFace(benchmark::State& state) {
    const char* folder = "/usr/share/fonts/truetype/bizud-gothic";
    Scene scene;
    scene.doc = hm::new_document();
    hm::TextBox box;
    box.size = 24;
    box.text = "新しい書体で見出し\xF0\x9F\x98\x80";
    scene.doc.pages[0].objs.push_back(hm::Obj{hm::allocate_id(scene.doc), hm::R{50, 50, 400, 80}, box});
    auto& shown = std::get<hm::TextBox>(scene.doc.pages[0].objs[0].kind);
    (void)hm::font_registry();  // the window's own scan is done (canvas_busy asks)
    std::unique_ptr<hm::FontRegistry> fonts = hm::scan_font_folders({folder});
    UiHarness h([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        hm::show_canvas(scene.doc, 0, scene.selection, scene.view, fonts.get());
        ImGui::End();
    });
    if (!h.font() || !fonts->find_family("BIZ UDGothic")) {
        state.SkipWithError("fonts missing");
        return;
    }
    scene.view.load_faces_inline = state.range(0) != 0;
    using clock = std::chrono::steady_clock;
    double longest_after_sum = 0;
    long frames_after = 0;
    auto settle = [&](bool timed) {
        double longest = 0;
        for (int i = 0; i < 500; ++i) {
            const auto t0 = clock::now();
            h.frame();
            if (timed) {
                longest = std::max(longest, std::chrono::duration<double, std::milli>(clock::now() - t0).count());
                ++frames_after;
            }
            if (!hm::canvas_busy(scene.view)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        longest_after_sum += longest;
    };
    for (auto _ : state) {
        state.PauseTiming();
        fonts = hm::scan_font_folders({folder});
        hm::clear_textures(scene.view);
        shown.font = fonts->default_family();
        (void)fonts->load_family_face(*fonts->find_family(shown.font), false);
        settle(false);
        shown.font = "BIZ UDGothic";
        state.ResumeTiming();
        h.frame();
        state.PauseTiming();
        settle(true);
        state.ResumeTiming();
    }
    state.counters["longest_after_ms"] = longest_after_sum / static_cast<double>(state.iterations());
    state.counters["frames_after"] = static_cast<double>(frames_after) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameSwitchingToAnUnloadedFace)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(40);

// Each iteration: a fresh page of the 30-page PDF shown at 0.5, then one
// wheel step a frame up to 3 (19 frames), then frames until its last render
// has arrived. Reports the longest of those frames; the time per iteration
// includes the waits for the worker.
void BM_ZoomWriteOverLongestFrame(benchmark::State& state) {
    const std::string path = std::string(HM_CORPUS_DIR) + "/pdf/c-object-streams.pdf";
    auto bytes = hm::read_file(path);
    if (!bytes) {
        state.SkipWithError("corpus PDF missing");
        return;
    }
    Scene scene;
    auto opened = hm::open_pdf_for_overlay(path, hm::share_bytes(std::move(bytes.value())));
    if (opened) scene.doc = std::move(opened.value());
    if (scene.doc.pages.size() != 30) {
        state.SkipWithError("expected 30 pages");
        return;
    }
    std::size_t page = 0;
    UiHarness h([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        hm::show_canvas(scene.doc, page, scene.selection, scene.view, hm::font_registry_if_ready());
        ImGui::End();
    });
    h.io().AddMousePosEvent(640, 400);
    h.frame();
    double longest = 0, sum = 0;
    long frames = 0;
    using clock = std::chrono::steady_clock;
    auto timed = [&] {
        const auto t0 = clock::now();
        h.frame();
        const double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
        longest = std::max(longest, ms);
        sum += ms;
        ++frames;
    };
    for (auto _ : state) {
        page = (page + 1) % 30;
        scene.view.zoom = 0.5f;
        scene.view.pan = {};
        timed();
        while (scene.view.zoom < 3.0f) {
            h.io().AddMouseWheelEvent(0, 1);
            timed();
        }
        for (int i = 0; i < 500 && hm::canvas_busy(scene.view); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            timed();
        }
    }
    state.counters["longest_frame_ms"] = longest;
    state.counters["mean_frame_ms"] = frames ? sum / frames : 0;
}
BENCHMARK(BM_ZoomWriteOverLongestFrame)->Unit(benchmark::kMillisecond)->Iterations(30);

// What one of those renders costs when it runs inside a frame: a page at 3
// pixels per point.
void BM_RenderPageAtScale3(benchmark::State& state) {
    const std::string path = std::string(HM_CORPUS_DIR) + "/pdf/c-object-streams.pdf";
    auto bytes = hm::read_file(path);
    if (!bytes) {
        state.SkipWithError("corpus PDF missing");
        return;
    }
    std::uint32_t page = 0;
    for (auto _ : state) {
        auto r = hm::render_pdf_page(bytes.value(), page, 3.0f);
        if (!r) state.SkipWithError("render failed");
        page = (page + 1) % 30;
    }
}
BENCHMARK(BM_RenderPageAtScale3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
