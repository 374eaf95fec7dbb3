// Text layout today against the layout of the commit before character runs
// (its src/layout built into this program in a namespace of its own by
// layout_before_runs.sh), in one process, the benchmarks interleaved: boxes
// without runs must cost no more than they did; the ten-run boxes are for
// the ratio against the same boxes without runs.
#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "base/utf8.h"
#include "fonts/fonts.h"
#include "layout/layout.h"
#include "templates/templates.h"

namespace hm::before_runs {
// Built from the old sources (layout_before_runs_wrap.cpp).
std::size_t lay_out_lines(const TextBox& b, const R& r, const FontRegistry& reg);
}  // namespace hm::before_runs

namespace {

using namespace hm;

std::size_t now_lines(const TextBox& b, const R& r, const FontRegistry& reg) {
    return layout_text_box(b, r, reg).lines.size();
}

using Boxes = std::vector<std::pair<TextBox, R>>;

Boxes flyer() {
    Boxes out;
    const Document doc = make_template(1);
    for (const Obj& o : doc.pages.at(0).objs)
        if (const auto* t = std::get_if<TextBox>(&o.kind)) out.emplace_back(*t, o.rect);
    return out;
}

// bench/layout_bench.cpp's hundred boxes of 200 characters; with `runs`, in
// 10 runs of 20 characters, every other one red, every third spaced out.
Boxes hundred(WritingMode mode, bool runs) {
    const std::string sample = "本日限りの特別セール開催中！、お買い得な商品を多数ご用意しております。ぜひお越しください";
    Boxes boxes;
    for (int i = 0; i < 100; ++i) {
        TextBox b;
        b.font = "Yu Gothic";
        b.size = 10.0f + static_cast<float>(i % 5);
        b.writing_mode = mode;
        b.text.clear();
        std::size_t chars = 0;
        for (std::size_t at = 0; chars < 200; ++chars) {
            if (at >= sample.size()) at = 0;
            const std::size_t len = static_cast<unsigned char>(sample[at]) < 0x80 ? 1 : 3;
            b.text += sample.substr(at, len);
            at += len;
        }
        if (runs) {
            const std::u32string cs = decode_utf8(b.text);
            for (std::size_t k = 0; k < 10; ++k) {
                TextRun run;
                for (std::size_t j = k * 20; j < (k + 1) * 20 && j < cs.size(); ++j) append_utf8(run.text, cs[j]);
                if (k % 2) run.color = Rgba{255, 0, 0, 255};
                if (k % 3 == 0) run.tracking = 20.0f;
                b.runs.push_back(std::move(run));
            }
        }
        boxes.emplace_back(b, R{0, 0, 180, 200});
    }
    return boxes;
}

template <class Lay>
void run(benchmark::State& state, const Boxes& boxes, Lay lay) {
    const FontRegistry& reg = font_registry();
    for (const auto& [b, r] : boxes) benchmark::DoNotOptimize(lay(b, r, reg));
    for (auto _ : state)
        for (const auto& [b, r] : boxes) benchmark::DoNotOptimize(lay(b, r, reg));
}

void BM_FlyerBefore(benchmark::State& s) { run(s, flyer(), before_runs::lay_out_lines); }
void BM_FlyerNow(benchmark::State& s) { run(s, flyer(), now_lines); }
void BM_HundredBefore(benchmark::State& s) { run(s, hundred(WritingMode::Horizontal, false), before_runs::lay_out_lines); }
void BM_HundredNow(benchmark::State& s) { run(s, hundred(WritingMode::Horizontal, false), now_lines); }
void BM_ColumnsBefore(benchmark::State& s) { run(s, hundred(WritingMode::Vertical, false), before_runs::lay_out_lines); }
void BM_ColumnsNow(benchmark::State& s) { run(s, hundred(WritingMode::Vertical, false), now_lines); }
void BM_HundredInTenRunsNow(benchmark::State& s) { run(s, hundred(WritingMode::Horizontal, true), now_lines); }

}  // namespace

BENCHMARK(BM_FlyerBefore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlyerNow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HundredBefore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HundredNow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColumnsBefore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColumnsNow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HundredInTenRunsNow)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
