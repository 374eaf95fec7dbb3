// Text layout speed: the canvas lays out every text box of the page on every
// frame, so a page's worth of boxes must cost a small share of a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <variant>

#include "base/utf8.h"
#include "fonts/fonts.h"
#include "layout/layout.h"
#include "platform/font_folders.h"
#include "templates/templates.h"

namespace {

using namespace hm;

// All text boxes of a page with their frames.
std::vector<std::pair<TextBox, R>> text_boxes(const Page& page) {
    std::vector<std::pair<TextBox, R>> out;
    for (const Obj& o : page.objs)
        if (const auto* t = std::get_if<TextBox>(&o.kind)) out.emplace_back(*t, o.rect);
    return out;
}

void BM_SaleFlyerPage(benchmark::State& state) {
    const FontRegistry& reg = font_registry();
    Document doc = make_template(1);
    auto boxes = text_boxes(doc.pages.at(0));
    for (const auto& [b, r] : boxes) benchmark::DoNotOptimize(layout_text_box(b, r, reg));  // warm the cache
    for (auto _ : state)
        for (const auto& [b, r] : boxes) benchmark::DoNotOptimize(layout_text_box(b, r, reg));
    state.counters["boxes"] = static_cast<double>(boxes.size());
}
BENCHMARK(BM_SaleFlyerPage)->Unit(benchmark::kMicrosecond);

// 100 boxes of 200 Japanese characters each, wrapping over several lines
// (or columns).
std::vector<std::pair<TextBox, R>> hundred_japanese_boxes(WritingMode mode) {
    const std::string sample = "本日限りの特別セール開催中！、お買い得な商品を多数ご用意しております。ぜひお越しください";
    std::vector<std::pair<TextBox, R>> boxes;
    for (int i = 0; i < 100; ++i) {
        TextBox b;
        b.font = "Yu Gothic";  // falls back to the default family, as templates do
        b.size = 10.0f + static_cast<float>(i % 5);
        b.writing_mode = mode;
        b.text.clear();
        std::size_t chars = 0;
        // Whole characters, 200 of them.
        for (std::size_t at = 0; chars < 200; ++chars) {
            if (at >= sample.size()) at = 0;
            std::size_t len = (static_cast<unsigned char>(sample[at]) < 0x80) ? 1 : 3;
            b.text += sample.substr(at, len);
            at += len;
        }
        boxes.emplace_back(b, R{0, 0, 180, 200});
    }
    return boxes;
}

void BM_HundredJapaneseBoxes(benchmark::State& state) {
    const FontRegistry& reg = font_registry();
    const auto boxes = hundred_japanese_boxes(WritingMode::Horizontal);
    for (const auto& [b, r] : boxes) benchmark::DoNotOptimize(layout_text_box(b, r, reg));
    for (auto _ : state)
        for (const auto& [b, r] : boxes) benchmark::DoNotOptimize(layout_text_box(b, r, reg));
}
BENCHMARK(BM_HundredJapaneseBoxes)->Unit(benchmark::kMicrosecond);

// The same boxes with their text in 10 runs of 20 characters: every other
// run red, every third one spaced out.
void BM_HundredJapaneseBoxesInTenRuns(benchmark::State& state) {
    const FontRegistry& reg = font_registry();
    auto boxes = hundred_japanese_boxes(WritingMode::Horizontal);
    for (auto& [b, r] : boxes) {
        const std::u32string chars = decode_utf8(b.text);
        for (std::size_t k = 0; k < 10; ++k) {
            TextRun run;
            for (std::size_t i = k * 20; i < (k + 1) * 20 && i < chars.size(); ++i) append_utf8(run.text, chars[i]);
            if (k % 2) run.color = Rgba{255, 0, 0, 255};
            if (k % 3 == 0) run.tracking = 20.0f;
            b.runs.push_back(std::move(run));
        }
    }
    for (const auto& [b, r] : boxes) benchmark::DoNotOptimize(layout_text_box(b, r, reg));
    for (auto _ : state)
        for (const auto& [b, r] : boxes) benchmark::DoNotOptimize(layout_text_box(b, r, reg));
}
BENCHMARK(BM_HundredJapaneseBoxesInTenRuns)->Unit(benchmark::kMicrosecond);

// One box of 100,000 characters of flyer text (prices, times, dates,
// brackets), wrapped over some 2,500 lines: the cost per character of
// breaking a long text.
void BM_HundredThousandCharBox(benchmark::State& state) {
    const FontRegistry& reg = font_registry();
    const std::u32string sample =
        U"「春の大感謝祭」開催！全品¥1,980から、10:00〜18:00まで。詳しくはexample.com/saleへ……30%OFFの商品も多数ご用意しております。";
    std::u32string text;
    while (text.size() < 100000) text += sample;
    text.resize(100000);
    TextBox b;
    b.font = "Yu Gothic";
    b.size = 10.0f;
    for (char32_t c : text) append_utf8(b.text, c);
    const R frame{0, 0, 400, 1e6f};
    benchmark::DoNotOptimize(layout_text_box(b, frame, reg));
    for (auto _ : state) benchmark::DoNotOptimize(layout_text_box(b, frame, reg));
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_HundredThousandCharBox)->Unit(benchmark::kMillisecond);

// 100 boxes whose family is not installed and whose text needs faces beyond
// the default family: a pictograph, a CJK Extension B character and a cup
// from the faces fontconfig names for them (looked up once, then remembered).
void BM_HundredFallbackBoxes(benchmark::State& state) {
    const FontRegistry& reg = font_registry();
    std::vector<std::pair<TextBox, R>> boxes;
    for (int i = 0; i < 100; ++i) {
        TextBox b;
        b.font = "Yu Gothic";
        b.size = 10.0f + static_cast<float>(i % 5);
        for (int k = 0; k < 20; ++k) b.text += "寿司🍣と𠮷野家☕、";
        boxes.emplace_back(b, R{0, 0, 180, 200});
    }
    for (const auto& [b, r] : boxes) benchmark::DoNotOptimize(layout_text_box(b, r, reg));
    for (auto _ : state)
        for (const auto& [b, r] : boxes) benchmark::DoNotOptimize(layout_text_box(b, r, reg));
}
BENCHMARK(BM_HundredFallbackBoxes)->Unit(benchmark::kMicrosecond);

// The same boxes set in columns: vertical alternates, vertical metrics.
void BM_HundredJapaneseBoxesVertical(benchmark::State& state) {
    const FontRegistry& reg = font_registry();
    const auto boxes = hundred_japanese_boxes(WritingMode::Vertical);
    for (const auto& [b, r] : boxes) benchmark::DoNotOptimize(layout_text_box(b, r, reg));
    for (auto _ : state)
        for (const auto& [b, r] : boxes) benchmark::DoNotOptimize(layout_text_box(b, r, reg));
}
BENCHMARK(BM_HundredJapaneseBoxesVertical)->Unit(benchmark::kMicrosecond);

// Building the registry as the first frame does: the font folders from the
// font configuration, the scan, and loading the default family's face to
// check that it can be drawn with.
void BM_FirstRegistryScan(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(scan_font_folders(platform_font_folders()));
}
BENCHMARK(BM_FirstRegistryScan)->Unit(benchmark::kMillisecond)->Iterations(5);

// The scan of the folders with the Debian Japanese fonts, the Noto CJK
// collections among them (their CFF faces were skipped before they could be
// chosen): at most 1.2 times the scan that skipped them.
void BM_ScanWithNotoCjk(benchmark::State& state) {
    const std::vector<std::filesystem::path> folders = {
        "/usr/share/fonts/truetype/bizud-gothic", "/usr/share/fonts/opentype/ipaexfont-gothic",
        "/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/opentype/noto", "/usr/share/fonts/opentype/urw-base35"};
    std::size_t families = 0;
    for (auto _ : state) families = scan_font_folders(folders)->families().size();
    state.counters["families"] = static_cast<double>(families);
}
BENCHMARK(BM_ScanWithNotoCjk)->Unit(benchmark::kMillisecond);

// One line whose characters change face every time ("a" from DejaVu Sans, "あ"
// from the default family): one run per character, each sized to its glyph.
void BM_AlternatingFacesLine(benchmark::State& state) {
    const FontRegistry& reg = font_registry();
    TextBox b;
    b.font = "DejaVu Sans";
    b.size = 10.0f;
    for (std::int64_t i = 0; i < state.range(0) / 2; ++i) b.text += "aあ";
    const R frame{0, 0, 1e9f, 100};
    benchmark::DoNotOptimize(layout_text_box(b, frame, reg));
    for (auto _ : state) benchmark::DoNotOptimize(layout_text_box(b, frame, reg));
}
BENCHMARK(BM_AlternatingFacesLine)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

// Loading one large Japanese face (read, parse, cmap and advances).
void BM_LoadJapaneseFace(benchmark::State& state) {
    const FontRegistry& reg = font_registry();
    const FamilyEntry* e = reg.find_family(reg.default_family());
    if (!e || !e->regular) {
        state.SkipWithError("no default family");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(load_face_uncached(*e->regular));
}
BENCHMARK(BM_LoadJapaneseFace)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
